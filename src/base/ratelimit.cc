/*
 * Implements the token bucket declared in the header: each Wait refills by elapsed time under the
 * lock, takes a token even into debt, and sleeps outside the lock until that debt would be repaid.
 */
#include "base/ratelimit.h"

#include <algorithm>

namespace base {

RateLimiter::RateLimiter(double rate, double burst)
    : rate_(rate), burst_(burst), tokens_(burst), last_(Clock::now()) {}

Error RateLimiter::Wait(const Context& ctx) {
  if (Error err = ctx.Err()) return err;
  Clock::time_point ready;
  {
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    if (now > last_) {
      double elapsed = std::chrono::duration<double>(now - last_).count();
      tokens_ = std::min(burst_, tokens_ + elapsed * rate_);
      last_ = now;
    }
    tokens_ -= 1;
    if (tokens_ >= 0) return Error();
    // Debt divided by rate gives the wait; with rate 100, tokens at -2 means ready 20 ms after
    // last_.
    double wait_seconds = rate_ > 0 ? -tokens_ / rate_ : 1e9;
    auto wait = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(wait_seconds, 1e9)));
    ready = last_ + wait;
  }
  if (ctx.WaitUntil(ready)) {
    std::lock_guard lock(mu_);
    tokens_ = std::min(burst_, tokens_ + 1);
    return ctx.Err();
  }
  return Error();
}

}  // namespace base
