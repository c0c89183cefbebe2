/*
 * Tests the logger against an in-memory sink with a fixed clock. The exit hook records the status
 * instead of ending the process, so lines can be compared byte for byte and fatal entries
 * observed. Cases cover line layout per level, flush and exit on fatal, skipped formatting below
 * the threshold, message rules, structured fields, and logger lookup through a context.
 */
#include "cli/logger.h"

#include <gtest/gtest.h>

#include "cli/zapsentry.h"

// Counts how often a Counted value is formatted, which shows that dropped entries cost no
// formatting.
struct Counted {
  static inline int formatted = 0;
};
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const Counted&, Ctx& ctx) const {
    ++Counted::formatted;
    return fmt::formatter<std::string_view>::format("x", ctx);
  }
};

namespace opstools {
namespace {

class MemorySink : public Sink {
 public:
  void Write(std::string_view line) override { lines.emplace_back(line); }
  // Counts flushes; the fatal test expects exactly one.
  void Sync() override { ++syncs; }
  std::vector<std::string> lines;
  int syncs = 0;
};

std::tm At(int h, int m, int s) {
  std::tm t{};
  t.tm_hour = h, t.tm_min = m, t.tm_sec = s;
  return t;
}

struct Harness {
  explicit Harness(Level threshold) {
    logger = std::make_shared<Logger>(LoggerOptions{
        threshold, sink, [] { return At(9, 5, 3); }, [this](int status) { exit_status = status; }, {}});
  }
  std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
  std::shared_ptr<Logger> logger;
  // -1 means the exit hook was never called.
  int exit_status = -1;
};

TEST(Logger, LineFormatPerLevel) {
  Harness h(Level::kDebug);
  h.logger->Debugf("listed {} files ...", 5000);
  h.logger->Infof("sent {} files", 120);
  h.logger->Warnf("w");
  h.logger->Errorf("e");
  ASSERT_EQ(h.sink->lines.size(), 4u);
  EXPECT_EQ(h.sink->lines[0], "09:05:03\t\x1b[35mDEBUG\x1b[0m\tlisted 5000 files ...\n");
  EXPECT_EQ(h.sink->lines[1], "09:05:03\t\x1b[34mINFO\x1b[0m\tsent 120 files\n");
  EXPECT_EQ(h.sink->lines[2], "09:05:03\t\x1b[33mWARN\x1b[0m\tw\n");
  EXPECT_EQ(h.sink->lines[3], "09:05:03\t\x1b[31mERROR\x1b[0m\te\n");
  EXPECT_EQ(h.exit_status, -1);
}

TEST(Logger, FatalWritesFlushesAndExits) {
  Harness h(Level::kInfo);
  // The newline in the error message is not escaped, because the message part of a line is written
  // as given.
  h.logger->Fatalf("failed to get caller identity: {}", base::Error("denied\nline two"));
  ASSERT_EQ(h.sink->lines.size(), 1u);
  EXPECT_EQ(h.sink->lines[0],
            "09:05:03\t\x1b[31mFATAL\x1b[0m\tfailed to get caller identity: denied\nline two\n");
  EXPECT_EQ(h.sink->syncs, 1);
  EXPECT_EQ(h.exit_status, 1);
}

TEST(Logger, ThresholdDropsBeforeFormatting) {
  Harness h(Level::kInfo);
  Counted value;
  // Both the format form and the value-only form must skip formatting while debug is below the
  // threshold.
  h.logger->Debugf("sending {}", value);
  h.logger->Debug(value);
  EXPECT_TRUE(h.sink->lines.empty());
  EXPECT_EQ(Counted::formatted, 0) << "a dropped entry is never formatted";
  h.logger->Infof("sending {}", value);
  EXPECT_EQ(Counted::formatted, 1);
  EXPECT_FALSE(h.logger->Enabled(Level::kDebug));
  EXPECT_TRUE(h.logger->Enabled(Level::kInfo));
}

TEST(Logger, MessageRules) {
  Harness h(Level::kInfo);
  h.logger->Infof("100% {done}");           // no arguments: unchanged
  h.logger->Info("text");                   // one text
  h.logger->Info(base::Error("an error"));  // one error: its message
  h.logger->Info(1, 2, "a", 3, "b", "c");   // spaces only between two non-texts
  ASSERT_EQ(h.sink->lines.size(), 4u);
  auto msg = [&](int i) {
    const std::string& l = h.sink->lines[i];
    // The first tab is at index 8, right after HH:MM:SS, so searching from 9 finds the tab before
    // the message. The substring then drops the trailing newline.
    size_t tab = l.find('\t', 9);
    return l.substr(tab + 1, l.size() - tab - 2);
  };
  EXPECT_EQ(msg(0), "100% {done}");
  EXPECT_EQ(msg(1), "text");
  EXPECT_EQ(msg(2), "an error");
  // 1 and 2 are both non-texts, so a space goes between them. Every later pair has a text on one
  // side, so no further spaces appear.
  EXPECT_EQ(msg(3), "1 2a3bc");
}

TEST(Logger, StructuredFields) {
  Harness h(Level::kDebug);
  auto named = h.logger->With({String("o11y_debug", "awsv1_trace_injector")});
  // The With field comes before the call's field, and the quotes inside the error message are
  // escaped.
  named->Warnw("could not inject span into context", {ErrorField(base::Error("bad \"x\""))});
  ASSERT_EQ(h.sink->lines.size(), 1u);
  EXPECT_EQ(h.sink->lines[0],
            "09:05:03\t\x1b[33mWARN\x1b[0m\tcould not inject span into context\t"
            "{\"o11y_debug\": \"awsv1_trace_injector\", \"error\": \"bad \\\"x\\\"\"}\n");
}

TEST(Logger, DefaultLoggerIsSilentAndContextLookup) {
  EXPECT_FALSE(DefaultLogger()->Enabled(Level::kError));
  EXPECT_EQ(zapsentry::LoggerFromContext(base::Context::Background()), DefaultLogger());
  Harness h(Level::kInfo);
  auto ctx = zapsentry::WithLogger(base::Context::Background(), h.logger);
  EXPECT_EQ(zapsentry::LoggerFromContext(ctx), h.logger);
  EXPECT_EQ(zapsentry::NoSentry().key, "__NO_SENTRY");
}

}  // namespace
}  // namespace opstools
