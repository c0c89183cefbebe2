// The console logger of the operations tools.
//
// One line per entry on standard error:
//   HH:MM:SS <tab> ESC[<colour>m LEVEL ESC[0m <tab> message [<tab> {fields}] \n
// Entries below the threshold are dropped before their message is formatted.
// A fatal entry is written, flushed, and ends the process with status 1.
//
// The printf-style face follows the usual message rules:
//   log.Infof("sent {} files", n);   // format applied to the arguments
//   log.Infof("done");               // no arguments: the format unchanged
//   log.Info(err);                   // values only: their default text forms
#pragma once

#include "base/error.h"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace opstools {

enum class Level : int8_t {
  kDebug = -1,
  kInfo = 0,
  kWarn = 1,
  kError = 2,
  kDPanic = 3,
  kPanic = 4,
  kFatal = 5,
};

// A structured field of an entry, written as a member of one JSON object.
struct Field {
  using Value = std::variant<std::string, bool, int64_t, double>;
  std::string key;
  Value value;
};
Field String(std::string key, std::string value);
Field Bool(std::string key, bool value);
Field Int(std::string key, int64_t value);
Field ErrorField(const base::Error& err);  // key "error"

// Where lines go. Write receives one whole line and must not split it.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view line) = 0;
  virtual void Sync() = 0;
};

// Standard error, one write call per line.
std::shared_ptr<Sink> StderrSink();

struct LoggerOptions {
  Level threshold = Level::kInfo;
  std::shared_ptr<Sink> sink;               // null: silent logger
  std::function<std::tm()> clock;           // null: local wall-clock time
  std::function<void(int)> exit;            // null: end the process at once
  std::vector<Field> fields;                // carried by every entry
};

class Logger {
 public:
  explicit Logger(LoggerOptions options);

  bool Enabled(Level level) const { return sink_ && level >= threshold_; }

  // A logger that adds `fields` to every entry.
  std::shared_ptr<Logger> With(std::vector<Field> fields) const;

  // Writes one entry with an already formatted message. Fatal entries end
  // the process after the line is out.
  void Log(Level level, std::string_view message, const std::vector<Field>& fields = {});

#define VOLRUN_LOGGER_LEVEL(Name, L)                                                   \
  template <class... Args>                                                             \
  void Name##f(fmt::format_string<Args...> format, Args&&... args) {                   \
    Logf(L, format, std::forward<Args>(args)...);                                      \
  }                                                                                    \
  void Name##f(std::string_view message) {                                             \
    if (Enabled(L) || L >= Level::kDPanic) Log(L, message);                            \
  }                                                                                    \
  template <class... Args>                                                             \
  void Name(const Args&... args) {                                                     \
    if (Enabled(L) || L >= Level::kDPanic) Log(L, Sprint(args...));                    \
  }                                                                                    \
  void Name##w(std::string_view message, std::vector<Field> fields) {                  \
    if (Enabled(L) || L >= Level::kDPanic) Log(L, message, fields);                    \
  }
  VOLRUN_LOGGER_LEVEL(Debug, Level::kDebug)
  VOLRUN_LOGGER_LEVEL(Info, Level::kInfo)
  VOLRUN_LOGGER_LEVEL(Warn, Level::kWarn)
  VOLRUN_LOGGER_LEVEL(Error, Level::kError)
  VOLRUN_LOGGER_LEVEL(Fatal, Level::kFatal)
#undef VOLRUN_LOGGER_LEVEL

  // The default text forms of the values, joined with a space between two
  // operands when neither is a text.
  template <class... Args>
  static std::string Sprint(const Args&... args) {
    std::string out;
    [[maybe_unused]] bool prev_text = true;
    [[maybe_unused]] bool first = true;
    (AppendOperand(out, args, first, prev_text), ...);
    return out;
  }

 private:
  template <class... Args>
  void Logf(Level level, fmt::format_string<Args...> format, Args&&... args) {
    if (!Enabled(level) && level < Level::kDPanic) return;
    Log(level, fmt::format(format, std::forward<Args>(args)...));
  }

  template <class T>
  static void AppendOperand(std::string& out, const T& v, bool& first, bool& prev_text) {
    constexpr bool is_text = std::is_convertible_v<const T&, std::string_view>;
    if (!first && !is_text && !prev_text) out.push_back(' ');
    fmt::format_to(std::back_inserter(out), "{}", v);
    first = false;
    prev_text = is_text;
  }

  Level threshold_;
  std::shared_ptr<Sink> sink_;
  std::function<std::tm()> clock_;
  std::function<void(int)> exit_;
  std::vector<Field> fields_;
};

// The console logger of a run: threshold debug when `debug`, else info.
std::shared_ptr<Logger> MustBuildLogger(bool debug);

// The process-wide default logger: silent for the whole run.
std::shared_ptr<Logger> DefaultLogger();

// Formats one line (without writing it); exposed for tests and benchmarks.
std::string FormatLine(const std::tm& local_time, Level level, std::string_view message,
                       const std::vector<Field>& fields);

}  // namespace opstools
