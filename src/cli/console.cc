/*
 * Thin wrappers over POSIX calls for the console streams, standard input, processor count and
 * local time.
 */
#include "cli/console.h"

#include <cerrno>
#include <ctime>

#include <sched.h>
#include <unistd.h>

#include <thread>

namespace console {

bool WriteAll(Stream stream, std::string_view data) {
  int fd = stream == Stream::kStdout ? STDOUT_FILENO : STDERR_FILENO;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // EINTR is retried; partial writes continue from the remainder.
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

long ReadStdin(char* buf, unsigned long size) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

unsigned UsableProcessors() {
  cpu_set_t set;
  // The affinity mask can be narrower than the hardware count; the hardware count, or 1, is the
  // fallback.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

std::tm LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&now, &local);
  return local;
}

}  // namespace console
