// Asking the user for a value on the console: print a prompt, read a line,
// trim it, and run it through validators until every one accepts it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace prompt {

// An error rejects the answer; its message is shown to the user.
using Validator = std::function<base::Error(std::string_view)>;

// Rejects the empty text with "input is blank, please try again".
base::Error NonemptyValidator(std::string_view text);

// The message of the error Read returns when standard input has ended.
extern const char kEndOfInput[];  // "EOF"

// Where answers come from and prompts go.
class Console {
 public:
  virtual ~Console() = default;
  // Reads up to `size` bytes: the count, 0 at end of input, or an error.
  virtual base::ErrorOr<size_t> Read(char* buf, size_t size) = 0;
  virtual void Write(std::string_view text) = 0;
};

// The process's standard input and output.
Console& StdConsole();

// Reads lines through a 4096-byte buffer. Bytes read past the end of one
// answer stay buffered for the next call, so answers piped in one block are
// not lost between prompts.
class LineReader {
 public:
  explicit LineReader(Console& console) : console_(console) {}
  // The next line including its newline. At end of input: the last partial
  // line if there is one, else an error with kEndOfInput.
  base::ErrorOr<std::string> ReadLine();

 private:
  Console& console_;
  char buf_[4096];
  size_t start_ = 0, end_ = 0;
  bool eof_ = false;
};

// Writes `prompt_text` unchanged, reads one line, trims Unicode white space
// and runs the validators in order. The first rejection's message and a
// newline go to the console and the prompt repeats. Returns the accepted
// text, or an error once input has ended or cannot be read (after writing
// "read string failed: <error>").
base::ErrorOr<std::string> Read(std::string_view prompt_text,
                                const std::vector<Validator>& validators);
base::ErrorOr<std::string> Read(std::string_view prompt_text,
                                const std::vector<Validator>& validators, LineReader& reader,
                                Console& console);

}  // namespace prompt
