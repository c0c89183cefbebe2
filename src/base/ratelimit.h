// A token bucket: tokens refill continuously at `rate` per second up to
// `burst`; the bucket starts full. Waiters reserve their slot at once, so
// the schedule holds whatever the sleeping precision.
#pragma once

#include <chrono>
#include <mutex>

#include "base/context.h"

namespace base {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double rate, double burst);

  // Takes one token, waiting as long as needed. A cancelled context ends the
  // wait with its error and gives the reserved token back.
  Error Wait(const Context& ctx);

 private:
  const double rate_;
  const double burst_;
  std::mutex mu_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace base
