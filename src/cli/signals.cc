/*
 * Turns SIGTERM and SIGINT into one callback on a background thread through a pipe. The handler
 * only writes the signal number as one byte; the thread blocks reading it, then calls the callback
 * with "interrupt" or "terminated".
 */
#include "cli/signals.h"

#include <csignal>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace console {
namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int sig) {
  // errno is restored because the write may change it in the middle of the interrupted code.
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  // A full pipe means a signal is already pending: one is all we need.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

void NotifySignals(std::function<void(std::string_view name)> on_signal) {
  // If the pipe cannot be made, no handlers are installed.
  if (::pipe(g_pipe) != 0) return;
  ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
  ::fcntl(g_pipe[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(g_pipe[1], F_SETFD, FD_CLOEXEC);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  std::thread([on_signal = std::move(on_signal)] {
    unsigned char b = 0;
    for (;;) {
      ssize_t n = ::read(g_pipe[0], &b, 1);
      // After the first byte the thread calls back once and ends. End of file or a read error
      // other than EINTR ends it silently.
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    on_signal(b == SIGINT ? "interrupt" : "terminated");
  }).detach();
}

}  // namespace console
