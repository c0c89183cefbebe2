/*
 * Tests the progress reporter against a sink that collects log lines: it ticks with the current
 * count and stops logging once destroyed.
 */
#include "volrun/reporters.h"

#include <gtest/gtest.h>

namespace volrun {
namespace {

using namespace std::chrono_literals;

class Lines : public opstools::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  }
  void Sync() override {}
  std::mutex mu;
  std::vector<std::string> lines;
};

TEST(ProgressReporter, TicksUntilStopped) {
  auto sink = std::make_shared<Lines>();
  auto log = std::make_shared<opstools::Logger>(opstools::LoggerOptions{
      opstools::Level::kInfo, sink, [] { return std::tm{}; }, nullptr, {}});
  std::atomic<uint64_t> sent{7};
  {
    // With a 40 ms period, ticks near 40 and 80 ms read 7, the count turns 9 at 100 ms, and the
    // tick near 120 ms reads 9 before destruction at about 140 ms.
    ProgressReporter reporter(log, sent, 40ms);
    std::this_thread::sleep_for(100ms);
    sent = 9;
    std::this_thread::sleep_for(40ms);
  }
  size_t n = sink->lines.size();
  std::this_thread::sleep_for(60ms);
  ASSERT_EQ(sink->lines.size(), n) << "no line after the stop notice";
  ASSERT_GE(n, 2u);
  EXPECT_EQ(sink->lines.front(), "00:00:00\t\x1b[34mINFO\x1b[0m\tsent 7 files\n");
  EXPECT_EQ(sink->lines.back(), "00:00:00\t\x1b[34mINFO\x1b[0m\tsent 9 files\n");
}

TEST(ProgressReporter, ShortRunPrintsNothing) {
  auto sink = std::make_shared<Lines>();
  auto log = std::make_shared<opstools::Logger>(
      opstools::LoggerOptions{opstools::Level::kInfo, sink, nullptr, nullptr, {}});
  std::atomic<uint64_t> sent{0};
  { ProgressReporter reporter(log, sent); }
  EXPECT_TRUE(sink->lines.empty());
}

}  // namespace
}  // namespace volrun
