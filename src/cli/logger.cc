/*
 * Builds and formats console log entries. Log drops entries below the threshold or with no sink.
 * Otherwise it prepends the logger's own fields to the call's fields, formats with FormatLine and
 * hands the sink one whole line. With makes a child sharing the sink, clock and exit hook.
 * StderrSink is one process-wide sink that serialises writes; DefaultLogger is a shared logger
 * with no sink.
 */
#include "cli/logger.h"

#include <cstdio>
#include <cstdlib>

#include "cli/console.h"

namespace opstools {

Field String(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
Field Bool(std::string key, bool value) { return {std::move(key), value}; }
Field Int(std::string key, int64_t value) { return {std::move(key), value}; }
// The error's message becomes a string field, so it is JSON-escaped like any other text.
Field ErrorField(const base::Error& err) { return {"error", err.message()}; }

namespace {

constexpr std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug: return "DEBUG";
    case Level::kInfo: return "INFO";
    case Level::kWarn: return "WARN";
    case Level::kError: return "ERROR";
    case Level::kDPanic: return "DPANIC";
    case Level::kPanic: return "PANIC";
    case Level::kFatal: return "FATAL";
  }
  // Reached only for a value outside the named levels, e.g. a Level cast from another integer.
  return "LEVEL";
}

constexpr std::string_view LevelColour(Level level) {
  switch (level) {
    case Level::kDebug: return "35";
    case Level::kInfo: return "34";
    case Level::kWarn: return "33";
    default: return "31";
  }
}

void AppendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}


}  // namespace

std::string FormatLine(const std::tm& t, Level level, std::string_view message,
                       const std::vector<Field>& fields) {
  std::string line;
  line.reserve(32 + message.size());
  // The time is zero-padded, so 9:05:03 prints as 09:05:03. The message after it is appended raw,
  // so a newline inside it stays in the line.
  fmt::format_to(std::back_inserter(line), "{:02d}:{:02d}:{:02d}\t\x1b[{}m{}\x1b[0m\t", t.tm_hour,
                 t.tm_min, t.tm_sec, LevelColour(level), LevelName(level));
  line.append(message);
  if (!fields.empty()) {
    line.append("\t{");
    bool first = true;
    for (const auto& f : fields) {
      if (!first) line.append(", ");
      first = false;
      AppendJSONString(line, f.key);
      line.append(": ");
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
              AppendJSONString(line, v);
            } else if constexpr (std::is_same_v<T, bool>) {
              line.append(v ? "true" : "false");
            } else {
              fmt::format_to(std::back_inserter(line), "{}", v);
            }
          },
          f.value);
    }
    line.push_back('}');
  }
  line.push_back('\n');
  return line;
}

Logger::Logger(LoggerOptions options)
    : threshold_(options.threshold),
      sink_(std::move(options.sink)),
      clock_(std::move(options.clock)),
      exit_(std::move(options.exit)),
      fields_(std::move(options.fields)) {
  // Defaults here let Log call the clock and exit hook without checking them.
  if (!clock_) clock_ = console::LocalTimeNow;
  if (!exit_) exit_ = [](int status) { std::_Exit(status); };
}

std::shared_ptr<Logger> Logger::With(std::vector<Field> fields) const {
  // The parent's fields are copied first, so they come before the new ones in every entry.
  LoggerOptions options{threshold_, sink_, clock_, exit_, fields_};
  for (auto& f : fields) options.fields.push_back(std::move(f));
  return std::make_shared<Logger>(std::move(options));
}

void Logger::Log(Level level, std::string_view message, const std::vector<Field>& fields) {
  if (Enabled(level)) {
    std::string line;
    if (fields_.empty()) {
      line = FormatLine(clock_(), level, message, fields);
    } else {
      // The copy is made only when the logger carries fields; otherwise the caller's vector is
      // formatted directly.
      std::vector<Field> all = fields_;
      all.insert(all.end(), fields.begin(), fields.end());
      line = FormatLine(clock_(), level, message, all);
    }
    sink_->Write(line);
    // Levels above Error (DPanic, Panic, Fatal) are flushed at once; for Fatal the process ends
    // next.
    if (level > Level::kError) sink_->Sync();
  }
  // This is outside the Enabled check: a fatal entry ends the process even when nothing is
  // written, as with a logger that has no sink.
  if (level == Level::kFatal) exit_(1);
}

std::shared_ptr<Sink> StderrSink() {
  class Stderr : public Sink {
   public:
    void Write(std::string_view line) override {
      // The lock keeps lines from concurrent callers from interleaving.
      std::lock_guard lock(mu_);
      if (!console::WriteAll(console::Stream::kStderr, line)) {
        // The logger's own error output is standard error too: one try.
        static constexpr std::string_view kMsg = "logger: failed to write log line\n";
        console::WriteAll(console::Stream::kStderr, kMsg);
      }
    }
    void Sync() override {}  // unbuffered

   private:
    std::mutex mu_;
  };
  static const auto sink = std::make_shared<Stderr>();
  return sink;
}

std::shared_ptr<Logger> MustBuildLogger(bool debug) {
  // Building cannot fail with this fixed configuration: standard error is
  // always there to write to.
  return std::make_shared<Logger>(
      LoggerOptions{debug ? Level::kDebug : Level::kInfo, StderrSink(), nullptr, nullptr, {}});
}

std::shared_ptr<Logger> DefaultLogger() {
  // There is no sink, so Enabled is false at every level.
  static const auto silent = std::make_shared<Logger>(LoggerOptions{});
  return silent;
}

}  // namespace opstools
