// What the driver reports beside the running pipeline: progress every 30
// seconds, and a fatal line when the user interrupts or terminates the run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "cli/logger.h"

namespace volrun {

using Clock = std::chrono::steady_clock;

// At the first interrupt or termination signal logs
// "caught <signal>, sent <n> files to <topic> in <elapsed>" at fatal level,
// which ends the process with status 1. Nothing is cancelled or flushed
// before. Never stopped.
void StartSignalReporter(std::shared_ptr<opstools::Logger> log,
                         const std::atomic<uint64_t>& files_sent, std::string topic,
                         Clock::time_point start);

// Logs "sent <n> files" every `period` until destroyed (the stop notice).
class ProgressReporter {
 public:
  ProgressReporter(std::shared_ptr<opstools::Logger> log, const std::atomic<uint64_t>& files_sent,
                   Clock::duration period = std::chrono::seconds(30));
  ~ProgressReporter();
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

 private:
  base::Context::CancelFunc stop_;
  std::thread thread_;
};

}  // namespace volrun
