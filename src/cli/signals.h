// Interrupt and termination signals as notifications: once subscribed, the
// signals no longer end the process by themselves; the first one is handed
// to a callback on a thread of its own.
#pragma once

#include <functional>
#include <string_view>

namespace console {

// Subscribes to termination and interrupt, then calls `on_signal` with the
// signal's name ("terminated" or "interrupt") for the first one received.
// Call once per process.
void NotifySignals(std::function<void(std::string_view name)> on_signal);

}  // namespace console
