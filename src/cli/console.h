// The console streams and local time: the operating-system seam of the
// command-line layer.
#pragma once

#include <ctime>
#include <string_view>

namespace console {

enum class Stream { kStdout, kStderr };

// Writes all of `data` with as few system calls as the stream allows (one
// for a line of ordinary length). False when the stream failed.
bool WriteAll(Stream stream, std::string_view data);

// Reads up to `size` bytes from standard input. Returns the number read,
// 0 at end of input, -1 on an error (errno kept).
long ReadStdin(char* buf, unsigned long size);

// The number of logical processors this process may run on.
unsigned UsableProcessors();

// The local wall-clock time now.
std::tm LocalTimeNow();

}  // namespace console
