// Command-line flags in the usual single- or double-dash forms:
//   -name value, -name=value, --name value; a boolean flag alone means true
//   and -name=false switches it off. Parsing stops at the first argument
//   that is not a flag, or after "--".
//
// Errors and help requests are reported by the parser itself on its output
// (standard error by default): one line naming the problem, then the usage.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

class FlagSet {
 public:
  enum class Result { kOk, kHelp, kError };

  // `program` is the path the program was started by (argv[0]).
  explicit FlagSet(std::string program);

  // Declares a flag; the returned pointer holds its value (the default until
  // parsing sets it) for the life of the set.
  uint64_t* Uint64(std::string name, uint64_t value, std::string usage);
  std::string* String(std::string name, std::string value, std::string usage);
  bool* Bool(std::string name, bool value, std::string usage);

  // Parses the arguments after the program name. On an error the problem and
  // the usage are written to the output; on -h, -help or --help (unless
  // declared) the usage alone.
  Result Parse(std::span<const std::string> args);
  // Arguments left after the flags.
  const std::vector<std::string>& Args() const { return rest_; }

  // Where the parser writes its messages and the usage.
  void SetOutput(std::function<void(std::string_view)> output) { output_ = std::move(output); }
  void Write(std::string_view text) const { output_(text); }
  // Replaces the usage printer (the default prints "Usage of <program>:"
  // and the defaults).
  void SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }
  void PrintUsage() const { usage_(); }
  // One entry per flag, in ascending order of name.
  void PrintDefaults() const;

  const std::string& program() const { return program_; }

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::variant<uint64_t, std::string, bool> def;
    std::variant<uint64_t*, std::string*, bool*> value;
  };
  enum class Step { kFlag, kStop, kHelp, kError };
  Step ParseOne(std::span<const std::string>& args);
  void Fail(std::string_view message);
  template <class T>
  T* Declare(std::string name, T value, std::string usage);

  std::string program_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::unique_ptr<uint64_t>> uints_;
  std::vector<std::unique_ptr<std::string>> strings_;
  std::vector<std::unique_ptr<bool>> bools_;
  std::vector<std::string> rest_;
  std::function<void(std::string_view)> output_;
  std::function<void()> usage_;
};

// Reads an unsigned integer as Go-style literals allow: decimal, 0x/0o/0b
// prefixes, a leading 0 for octal, "_" between digits. Sets `out` and
// returns "" on success, else "parse error" or "value out of range".
std::string_view ParseUint64(std::string_view text, uint64_t& out);
// Accepts 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
bool ParseBool(std::string_view text, bool& out);

}  // namespace cli

namespace opstools {

// Installs the usage printer of an operations tool: the base name of the
// program path, one space, the banner, a line "Usage:", then the flags.
void SetUsage(cli::FlagSet& flags, std::string banner);

}  // namespace opstools
