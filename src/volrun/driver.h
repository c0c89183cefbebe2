// The volrun command: flags, prompts, validation, and the run itself.
#pragma once

#include <span>
#include <string>

namespace volrun {

// Exit statuses of the command.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInvalid = -2;

inline constexpr char kDescription[] =
    "lists s3 objects and posts s3 notifications to log processor sns topic";

// Runs the command; `args` holds the program path first. Returns the exit
// status (fatal log lines end the process themselves with status 1).
int Main(std::span<const std::string> args);

}  // namespace volrun
