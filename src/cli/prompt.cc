/*
 * Reads validated answers from a console. ReadLine pulls bytes through the reader's buffer and
 * returns one line at a time, keeping bytes after the newline for the next call. Read loops
 * through prompt, read, trim and validate until an answer passes or input fails. The two-argument
 * Read binds one static reader to standard input, so bytes buffered for one prompt serve the next.
 */
#include "cli/prompt.h"

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "cli/console.h"

namespace prompt {

const char kEndOfInput[] = "EOF";

base::Error NonemptyValidator(std::string_view text) {
  if (text.empty()) return base::Error("input is blank, please try again");
  // An empty Error means acceptance; Read treats it as false.
  return base::Error();
}

namespace {

class Std : public Console {
 public:
  base::ErrorOr<size_t> Read(char* buf, size_t size) override {
    long n = console::ReadStdin(buf, size);
    // A negative count becomes an error carrying the errno text.
    if (n < 0) return base::Errorf("read /dev/stdin: {}", std::strerror(errno));
    return static_cast<size_t>(n);
  }
  void Write(std::string_view text) override {
    console::WriteAll(console::Stream::kStdout, text);
  }
};

}  // namespace

Console& StdConsole() {
  static Std console;
  return console;
}

base::ErrorOr<std::string> LineReader::ReadLine() {
  std::string line;
  for (;;) {
    std::string_view pending(buf_ + start_, end_ - start_);
    if (size_t nl = pending.find('\n'); nl != std::string_view::npos) {
      line.append(pending.substr(0, nl + 1));
      // With "a\nb" buffered this returns "a\n" and leaves start_ at 2, so "b" begins the next
      // line.
      start_ += nl + 1;
      return line;
    }
    line.append(pending);
    start_ = end_ = 0;
    // End of input is sticky: once a read has returned 0, later calls use only buffered bytes and
    // never read again.
    if (eof_) break;
    auto n = console_.Read(buf_, sizeof buf_);
    if (!n.ok()) return n.error();
    if (*n == 0) {
      eof_ = true;
      break;
    }
    end_ = *n;
  }
  if (!line.empty()) return line;
  return base::Error(kEndOfInput);
}

base::ErrorOr<std::string> Read(std::string_view prompt_text,
                                const std::vector<Validator>& validators, LineReader& reader,
                                Console& console) {
  for (;;) {
    console.Write(prompt_text);
    auto line = reader.ReadLine();
    if (!line.ok()) {
      // Neither the end of input nor a failing stream gets better by asking
      // again: report it once and give up.
      console.Write(fmt::format("read string failed: {}\n", line.error()));
      return line.error();
    }
    std::string answer(base::TrimSpace(*line));
    base::Error rejected;
    for (const auto& validate : validators) {
      // The first validator to return an error stops the loop; later ones are not called.
      if ((rejected = validate(answer))) break;
    }
    if (!rejected) return answer;
    console.Write(rejected.message() + "\n");
  }
}

base::ErrorOr<std::string> Read(std::string_view prompt_text,
                                const std::vector<Validator>& validators) {
  static LineReader stdin_reader(StdConsole());
  return Read(prompt_text, validators, stdin_reader, StdConsole());
}

}  // namespace prompt
