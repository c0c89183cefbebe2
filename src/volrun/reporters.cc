/*
 * Runs the driver's side reporters: a fatal summary line on a signal, and a thread that logs the
 * sent count each period until destroyed.
 */
#include "volrun/reporters.h"

#include "base/text.h"
#include "cli/signals.h"

namespace volrun {

void StartSignalReporter(std::shared_ptr<opstools::Logger> log,
                         const std::atomic<uint64_t>& files_sent, std::string topic,
                         Clock::time_point start) {
  console::NotifySignals([log = std::move(log), &files_sent, topic = std::move(topic),
                          start](std::string_view signal) {
    log->Fatalf("caught {}, sent {} files to {} in {}", signal, files_sent.load(), topic,
                base::Elapsed(Clock::now() - start));
  });
}

ProgressReporter::ProgressReporter(std::shared_ptr<opstools::Logger> log,
                                   const std::atomic<uint64_t>& files_sent,
                                   Clock::duration period) {
  auto [stopped, stop] = base::Context::Background().WithCancel();
  stop_ = std::move(stop);
  thread_ = std::thread([log = std::move(log), &files_sent, period, stopped = stopped] {
    auto next = Clock::now() + period;
    while (!stopped.WaitUntil(next)) {
      log->Infof("sent {} files", files_sent.load());
      // Advancing from the previous deadline, not from now, keeps ticks on a fixed schedule
      // whatever logging costs.
      next += period;
    }
  });
}

ProgressReporter::~ProgressReporter() {
  // Cancel before join: the thread's WaitUntil then returns true and the loop ends without another
  // line.
  stop_();
  thread_.join();
}

}  // namespace volrun
