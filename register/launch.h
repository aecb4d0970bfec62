#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

// Starting the host the way a browser starts a native-messaging host, for check. One
// implementation per system family: launch-posix.cc, launch-win32.cc.
namespace brenvale::registration {

// The most of each stream that is kept: a whole answer frame and a little more, so that what
// follows it shows; the start of what went to standard error.
inline constexpr std::size_t outputKept = (std::size_t{1} << 20) + 4 + 64;
inline constexpr std::size_t errorsKept = 4096;

// What the browser gives the host: the program named by the registered manifest, the caller's
// origin as its argument, and one framed message on standard input.
struct hostStart {
  std::filesystem::path Program;
  std::string Origin;
  std::string Input;
  std::chrono::milliseconds Limit{0};  // from the start; then the host is ended
};

// How a started host ended, and what it wrote.
struct hostEnd {
  bool TimedOut = false;      // it was ended at the limit
  std::optional<int> Exit;    // its exit status, when it ended by itself
  std::string Ending;         // how it ended otherwise, e.g. "ended by signal 11"
  std::string Output;         // standard output (beyond a little over 1 MiB, only the first part)
  std::string Errors;         // standard error, its first 4 KiB
  bool ErrorsShared = false;  // the program that started the host (cmd.exe) wrote there too
  std::chrono::milliseconds Took{0};
};

// Starts the host as the browser does and waits for it to end, or ends it at the limit with
// everything it started. On Linux and macOS: the program itself, with the origin as its one
// argument. On Windows: through cmd.exe /d /s /c with the origin and --parent-window=0, its
// standard streams redirected by cmd.exe to named pipes. Both in the program's folder, with
// standard input left open until the host has ended, as the browser leaves it. Fails, with the
// system's reason (failure::refused), when the host could not be started at all.
//
// The steps, the same on each system: openStreams, startHost, exchangeMessage (the message in,
// the output kept), awaitEnd (its exit, or its end at the limit).
[[nodiscard]] result<hostEnd> startLikeBrowser(const hostStart& start);

// The command line that startLikeBrowser runs, as the user would type it, for messages.
std::string describeStart(const hostStart& start);

// True when the system would start file as a program: on Linux and macOS a regular file that
// this user may execute, on Windows a file that is not a folder.
bool runnable(const std::filesystem::path& file);

}  // namespace brenvale::registration
