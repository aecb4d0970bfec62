#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// How the host under test is started: the one place that knows whether it runs natively or
// through a launcher (for instance Wine for the Windows build). Two environment variables,
// read when the tests run, choose:
//   BRENVALE_HOST_EXE       the host binary to test (default: the Linux build of this tree)
//   BRENVALE_HOST_LAUNCHER  a command to run it with, split at blanks, e.g. "wine" (default: none)
namespace brenvale::blackbox {

// A way of starting the host without a usable configuration directory.
struct noProfile {
  std::string name;              // for failure messages
  std::vector<std::string> env;  // NAME=value
};

class hostLaunch {
 public:
  static const hostLaunch& current();

  const std::filesystem::path& executable() const { return executable_; }
  bool viaLauncher() const { return !launcher_.empty(); }

  // Puts the host into `dir` under its own file name: a hard link natively (falling back to
  // a copy), always a copy under a launcher. Gives the installed path, or empty on failure.
  std::filesystem::path install(const std::filesystem::path& dir) const;

  // The command line: the launcher's words, the installed host's path, then `args`.
  std::vector<std::string> commandLine(const std::filesystem::path& installedHost,
                                       const std::vector<std::string>& args) const;

  // The variables every start gets: PATH, and under a launcher what it needs to run.
  std::vector<std::string> baseEnvironment() const;

  // The variables that make `configDir` the host's configuration directory: natively
  // XDG_CONFIG_HOME; under a launcher AppData, as the Windows path Z:\... of the same folder.
  std::vector<std::string> profileAt(const std::filesystem::path& configDir) const;

  // The ways of having no configuration directory. Natively some of them name the folder
  // `relativeConfigFolder` (relative to the host's working directory), which must not count.
  std::vector<noProfile> noProfiles() const;
  static constexpr std::string_view relativeConfigFolder = "config-relative";

  // What a timed case allows beyond a deadline for the host to answer and end, counted from
  // when the bridge had the request.
  std::chrono::milliseconds deadlineSlack() const;

 private:
  hostLaunch();
  std::filesystem::path executable_;
  std::vector<std::string> launcher_;
};

// Whether outcome is a start that the launcher (Wine) failed, so that the host never ran; such
// a start is made again once.
bool launcherFailedToStart(const brenvale::testing::childOutcome& outcome);

}  // namespace brenvale::blackbox
