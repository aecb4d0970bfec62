#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Starting the host the way a browser starts a native-messaging host, for check. One
// implementation per system family: launch-posix.cc, launch-win32.cc.
namespace brenvale::registration {

// The most of each stream that is kept: a whole answer frame and a little more, so that what
// follows it shows; the start of what went to standard error.
inline constexpr std::size_t outputKept = (std::size_t{1} << 20) + 4 + 64;
inline constexpr std::size_t errorsKept = 4096;

// Once the host has answered, its standard input is closed, as the browser closes it, and it
// has this long to end by itself; then it is ended, with everything it started.
inline constexpr std::chrono::milliseconds endingGrace{500};

// What the browser gives the host: the program named by the registered manifest, the caller's
// origin as its argument, and one framed message on standard input.
struct hostStart {
  std::filesystem::path Program;
  std::string Origin;
  std::string Input;
  std::chrono::milliseconds Limit{0};  // from the start, for its answer; then it is ended
};

// How a started host ended, and what it wrote.
struct hostEnd {
  bool TimedOut = false;    // no answer by the limit: it was ended then
  std::optional<int> Exit;  // its exit status, when it ended by itself
  std::string Ending;       // how it ended otherwise, e.g. "ended by signal 11"; empty when it
                            // was still running after its answer and was ended
  std::string Output;       // standard output: its first frame and what came with it
  std::string Errors;       // the host's standard error, its first 4 KiB
  // Windows: what cmd.exe itself wrote to its own standard error (Wine's, for one, remarks on
  // every redirection to a pipe), apart from the host's.
  std::string StarterErrors;
  std::chrono::milliseconds Took{0};  // until its answer, or until its output ended
  // After it and its process group or job were ended: something it started outside them still
  // held its output, and was ended afterwards (Outlived), or was still running when check was
  // done (Survived).
  bool Outlived = false;
  bool Survived = false;
};

// Starts each host as the browser does, all at the same time, and takes the first whole frame
// of each as its answer, as the browser takes it, without waiting for the end of its output.
// Then, or at the limit without an answer, each host and everything it started is ended: on
// POSIX its process group, and on Linux what left the group, through this process as child
// subreaper; on Windows its job. How each was started: on Linux and macOS the program itself,
// with the origin as its one argument; on Windows through cmd.exe /d /s /c with the origin and
// --parent-window=0, its standard streams redirected by cmd.exe to named pipes. Both in the
// program's folder, with standard input left open until the answer, as the browser leaves it.
// Each result fails, with the system's reason (failure::refused), when that host could not be
// started at all.
//
// The steps, the same on each system: openStreams, startHost, exchangeMessage (the message in,
// the output kept until the answer), awaitEnd (its exit, or its end), endEverything.
[[nodiscard]] std::vector<result<hostEnd>> startLikeBrowser(std::span<const hostStart> starts);

// The command line that startLikeBrowser runs, as the user would type it, for messages.
std::string describeStart(const hostStart& start);

// True when the system would start file as a program: on Linux and macOS a regular file that
// this user may execute, on Windows a file that is not a folder.
bool runnable(const std::filesystem::path& file);

}  // namespace brenvale::registration
