#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/blackbox/bridge_standin.h"
#include "tests/blackbox/expected.h"
#include "tests/blackbox/frames.h"
#include "tests/blackbox/host_launch.h"
#include "tests/blackbox/installation.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

// One case: a temporary folder with the installed host, a configuration folder, and at most
// one bridge stand-in; the host started as the browser starts it.
namespace brenvale::blackbox {

using namespace std::chrono_literals;

// The launcher, which every case uses.
using brenvale::testing::child;
using brenvale::testing::childOptions;
using brenvale::testing::childOutcome;
using brenvale::testing::pathVariable;
using brenvale::testing::printable;

// One start of the host, as the browser makes it.
struct hostCall {
  std::string input{};  // the bytes on stdin
  std::optional<std::vector<std::string>>
      args{};              // after the host's path; none: the allowed origin
  bool closeInput = true;  // false: stdin stays open after the input
  // The input is written only this long after the start, as a browser writes its message, into
  // a pipe that the host alone reads from (the outcome's InputRefused: that write failed).
  std::optional<std::chrono::milliseconds> inputAfter{};
  std::optional<std::vector<std::string>> profile{};  // none: the case's configuration folder
  std::vector<std::string> extraEnv{};                // NAME=value, beyond the minimal environment
  bool stdoutReaderGone = false;
  std::optional<std::size_t> stdoutReadLimit{};    // the browser stops reading after so many bytes
  std::optional<std::size_t> addressSpaceLimit{};  // bytes of address space the host may use
  std::chrono::milliseconds limit = 30s;
};

class hostCase : public ::testing::Test {
 protected:
  hostCase();
  // The host and the configuration folder below `folders` inside the case's folder.
  explicit hostCase(const std::filesystem::path& folders);
  void SetUp() override;

  // Starts the stand-in; its descriptor goes into configDir unless the options say otherwise.
  bridgeStandin& startBridge(boost::json::object scenario = {}, standinOptions options = {});

  // Starts the host: argv = [host, args...], working directory = the host's folder, a minimal
  // environment, stdin = call.input.
  childOutcome run(const hostCall& call);
  // The same with one framed request from the allowed origin.
  childOutcome ask(std::string_view requestBody, hostCall call = {});

  void writeDescriptor(std::string_view mode, std::string_view content) const;
  static std::string descriptorText(std::uint16_t port, std::string_view token = bridgeToken);
  // A file below the case's folder, for a scenario's bodyFile.
  std::filesystem::path writeFile(const std::filesystem::path& relative,
                                  std::string_view content) const;

  brenvale::testing::tempDir dir;  // first, so that it goes last
  installation host;
  std::filesystem::path configDir;
  std::unique_ptr<bridgeStandin> bridge;
  int bridgesStarted = 0;
};

// The host ended by itself with status 0 and an empty stderr, and stdout holds exactly one
// frame whose body is `body`.
::testing::AssertionResult answered(const childOutcome& outcome, std::string_view body);
// The host ended by itself with status 0, an empty stderr and nothing at all on stdout.
::testing::AssertionResult answeredNothing(const childOutcome& outcome);
// Timed against the deadline itself: the run ended no sooner than `deadline` after the host's
// start, and no later than the launch's slack past `deadline` counted from `clockStart`, when the
// bridge had read the request whose deadline it is, so that a slow start (Wine, a loaded
// machine) counts for nothing.
::testing::AssertionResult endedNear(
    const childOutcome& outcome, std::chrono::milliseconds deadline,
    std::optional<brenvale::testing::clock::time_point> clockStart);
// The run ended at least a second before `deadline`, counted from `clockStart` as above, would
// have ended it.
::testing::AssertionResult endedWellBefore(
    const childOutcome& outcome, std::chrono::milliseconds deadline,
    std::optional<brenvale::testing::clock::time_point> clockStart);

// A scenario behaviour with a fixed body: {"body": text}, plus `more` members.
boost::json::object bodyAnswer(std::string_view body, boost::json::object more = {});

}  // namespace brenvale::blackbox
