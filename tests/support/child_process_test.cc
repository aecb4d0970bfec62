// The launcher that the black-box, registration and stand-in tests trust to report what a
// child did: a fault here would hide a fault of the program under test.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

childOptions shell(const std::string& script) {
  return {.Argv = {"sh", "-c", script}, .Env = {"PATH=" + pathVariable()}};
}

TEST(ChildProcess, RunChildGivesTheStatusAndEachOutputApartInExactlyTheEnvironmentGiven) {
  const childOutcome ran =
      runChild("sh", {"-c", "printf out; printf err >&2; env >&2; exit 3"}, {"PATH=/bin:/usr/bin"});
  EXPECT_TRUE(ran.Exited);
  EXPECT_EQ(ran.ExitStatus, 3);
  EXPECT_EQ(ran.Out, "out");
  // `env` lists the shell's own variables too; the test's environment must not be there.
  EXPECT_TRUE(ran.Err.starts_with("err")) << ran.Err;
  EXPECT_NE(ran.Err.find("PATH=/bin:/usr/bin\n"), std::string::npos) << ran.Err;
  EXPECT_EQ(ran.Err.find("HOME="), std::string::npos) << ran.Err;

  const childOutcome missing = runChild("/nonexistent/program", {}, {});
  EXPECT_FALSE(missing.Started);
  EXPECT_EQ(missing.ExitStatus, -1);
}

TEST(ChildProcess, EnvironmentWithReplacesOnlyTheNamedVariables) {
  ::setenv("BRENVALE_SUPPORT_TEST", "old", 1);
  ::setenv("BRENVALE_SUPPORT_TEST_LONGER", "kept", 1);
  ::setenv("BRENVALE_SUPPORT", "kept", 1);
  const std::vector<std::string> env =
      environmentWith({"BRENVALE_SUPPORT_TEST=new", "BRENVALE_SUPPORT_ADDED=1"});
  const auto count = [&](const std::string& entry) { return std::ranges::count(env, entry); };
  EXPECT_EQ(count("BRENVALE_SUPPORT_TEST=new"), 1);
  EXPECT_EQ(count("BRENVALE_SUPPORT_TEST=old"), 0);
  EXPECT_EQ(count("BRENVALE_SUPPORT_TEST_LONGER=kept"), 1);
  EXPECT_EQ(count("BRENVALE_SUPPORT=kept"), 1);
  EXPECT_EQ(count("BRENVALE_SUPPORT_ADDED=1"), 1);
  EXPECT_EQ(count("PATH=" + pathVariable()), 1);
  ::unsetenv("BRENVALE_SUPPORT_TEST");
  ::unsetenv("BRENVALE_SUPPORT_TEST_LONGER");
  ::unsetenv("BRENVALE_SUPPORT");
}

TEST(ChildProcess, TellsWhatWasLeftOfStdin) {
  struct stdinCase {
    const char* name;
    std::string script;
    bool closeInput;
    std::string unread;
  };
  const std::vector<stdinCase> cases = {
      {"three bytes read", "dd bs=1 count=3 of=/dev/null 2>/dev/null", true, "def"},
      {"nothing read", "exit 0", true, "abcdef"},
      {"nothing read, stdin kept open", "exit 0", false, "abcdef"},
      {"all read", "cat >/dev/null", true, ""},
  };
  for (const stdinCase& c : cases) {
    SCOPED_TRACE(c.name);
    childOptions options = shell(c.script);
    options.Input = "abcdef";
    options.CloseInput = c.closeInput;
    child process(options);
    const childOutcome outcome = process.finish(5s);
    EXPECT_TRUE(outcome.Exited && outcome.ExitStatus == 0) << outcome.describe();
    EXPECT_EQ(outcome.Unread, c.unread);
  }
}

TEST(ChildProcess, StdoutReaderGoneOrLimitedAsTheBrowserMayLeaveIt) {
  // Even when this process ignores SIGPIPE, the child starts with it at its default.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  childOptions gone = shell("echo lost");
  gone.StdoutReaderGone = true;
  const childOutcome wrote = child(gone).finish(5s);
  ::signal(SIGPIPE, previous);
  EXPECT_FALSE(wrote.Exited);
  EXPECT_EQ(wrote.Signal, SIGPIPE) << wrote.describe();

  childOptions limited = shell("head -c 200000 /dev/zero");
  limited.StdoutReadLimit = 1000;
  const childOutcome read = child(limited).finish(5s);
  EXPECT_EQ(read.Out, std::string(1000, '\0'));
}

TEST(ChildProcess, AnAddressSpaceLimitIsTheChildsAloneAndAllElseStaysAsWithout) {
  childOptions limited = shell("ulimit -v; pwd; cat; exit 4");
  limited.AddressSpaceLimit = 64 << 20;
  limited.Cwd = "/";
  limited.Input = "in";
  const childOutcome ran = child(limited).finish(10s);
  EXPECT_TRUE(ran.Exited && ran.ExitStatus == 4) << ran.describe();
  EXPECT_EQ(ran.Out, "65536\n/\nin");  // ulimit -v counts in KiB
  EXPECT_EQ(child(shell("ulimit -v")).finish(10s).Out, "unlimited\n");

  // Signals start at their defaults here too.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  childOptions gone = shell("echo lost");
  gone.AddressSpaceLimit = 64 << 20;
  gone.StdoutReaderGone = true;
  const childOutcome wrote = child(gone).finish(10s);
  ::signal(SIGPIPE, previous);
  EXPECT_EQ(wrote.Signal, SIGPIPE) << wrote.describe();

  childOptions missing{.Argv = {"no-such-program-anywhere"}, .AddressSpaceLimit = 64 << 20};
  child notStarted(missing);
  EXPECT_FALSE(notStarted.started());
  EXPECT_NE(notStarted.startProblem().find("No such file"), std::string::npos)
      << notStarted.startProblem();
}

TEST(ChildProcess, KilledAtTheLimitCountedFromTheStartOrAtAPointInTime) {
  const childOutcome killed = child(shell("exec sleep 30")).finish(300ms);
  EXPECT_TRUE(killed.TimedOut);
  EXPECT_FALSE(killed.Exited);
  EXPECT_EQ(killed.Signal, SIGKILL);
  EXPECT_GE(killed.Elapsed, 300ms);
  EXPECT_LT(killed.Elapsed, 1300ms);

  // Past the limit already when asked: killed at once, not after the limit once more, which
  // would take 2 s longer.
  child late(shell("exec sleep 30"));
  std::this_thread::sleep_for(2100ms);
  const auto asked = clock::now();
  const childOutcome lateKilled = late.finish(2s);
  EXPECT_TRUE(lateKilled.TimedOut);
  EXPECT_LT(clock::now() - asked, 1s);

  // With a point in time nothing counts from the start: 0.3 s in, the child still has 5 s.
  child process(shell("echo ready; exec sleep 0.6"));
  EXPECT_EQ(process.readLine(5s), "ready");
  std::this_thread::sleep_for(300ms);
  const childOutcome ended = process.finishBy(clock::now() + 5s);
  EXPECT_FALSE(ended.TimedOut) << ended.describe();
  EXPECT_TRUE(ended.Exited && ended.ExitStatus == 0) << ended.describe();
  EXPECT_FALSE(process.sendSignal(SIGTERM)) << "reaped already";
}

TEST(ChildProcess, ReadLineWaitsNoLongerThanItsLimit) {
  child process(shell("echo one; echo two; exec sleep 30"));
  EXPECT_EQ(process.readLine(5s), "one");
  EXPECT_EQ(process.readLine(5s), "two");
  const auto before = clock::now();
  EXPECT_EQ(process.readLine(200ms), std::nullopt);
  EXPECT_LT(clock::now() - before, 2s);
  EXPECT_TRUE(process.sendSignal(SIGTERM));
  EXPECT_EQ(process.finish(5s).Signal, SIGTERM);
}

}  // namespace
}  // namespace brenvale::testing
