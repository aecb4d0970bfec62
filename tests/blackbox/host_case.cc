#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {

hostCase::hostCase() : hostCase(std::filesystem::path()) {}

hostCase::hostCase(const std::filesystem::path& folders)
    : host(dir.path() / folders / "install"), configDir(dir.path() / folders / "config") {}

void hostCase::SetUp() {
  ASSERT_TRUE(host.ready()) << "cannot install " << hostLaunch::current().executable();
}

bridgeStandin& hostCase::startBridge(boost::json::object scenario, standinOptions options) {
  if (options.configDir.empty()) options.configDir = configDir;
  options.scenario = std::move(scenario);
  // One at a time, each with a folder and a log of its own.
  bridge.reset();
  bridge = std::make_unique<bridgeStandin>(
      dir.path() / ("standin-" + std::to_string(++bridgesStarted)), options);
  EXPECT_TRUE(bridge->running()) << bridge->startProblem();
  return *bridge;
}

childOutcome hostCase::run(const hostCall& call) {
  const hostLaunch& launch = hostLaunch::current();
  std::vector<std::string> env = launch.baseEnvironment();
  const std::vector<std::string> profile =
      call.profile ? *call.profile : launch.profileAt(configDir);
  env.insert(env.end(), profile.begin(), profile.end());
  env.insert(env.end(), call.extraEnv.begin(), call.extraEnv.end());
  childOutcome outcome;
  for (int attempt = 0; attempt < 2; ++attempt) {
    child process(childOptions{
        .Argv = launch.commandLine(
            host.host(),
            call.args ? *call.args : std::vector<std::string>{std::string(allowedOrigin)}),
        .Env = env,
        .Cwd = host.dir(),
        .Input = call.input,
        .CloseInput = call.closeInput,
        .StdoutReaderGone = call.stdoutReaderGone,
        .StdoutReadLimit = call.stdoutReadLimit,
        .AddressSpaceLimit = call.addressSpaceLimit,
        .InputAfter = call.inputAfter,
    });
    EXPECT_TRUE(process.started()) << process.startProblem();
    outcome = process.finish(call.limit);
    if (!launcherFailedToStart(outcome)) break;
  }
  EXPECT_FALSE(outcome.TimedOut) << "the host was still running after " << call.limit.count()
                                 << " ms";
  return outcome;
}

childOutcome hostCase::ask(std::string_view requestBody, hostCall call) {
  call.input = requestFrame(requestBody);
  return run(call);
}

void hostCase::writeDescriptor(std::string_view mode, std::string_view content) const {
  dir.write(configDir.lexically_relative(dir.path()) / "Okomari Brenvale" / "Padlink" /
                (std::string(mode) + ".json"),
            content);
}

std::string hostCase::descriptorText(std::uint16_t port, std::string_view token) {
  return R"({"version":1,"port":)" + std::to_string(port) + R"(,"token":")" + std::string(token) +
         R"("})";
}

std::filesystem::path hostCase::writeFile(const std::filesystem::path& relative,
                                          std::string_view content) const {
  return dir.write(relative, content);
}

namespace {

std::string endedWell(const childOutcome& outcome) {
  if (!outcome.Started) return "the host did not start";
  if (!outcome.Exited) return "the host did not exit by itself";
  if (outcome.ExitStatus != 0) return "exit status " + std::to_string(outcome.ExitStatus);
  if (!outcome.Err.empty()) return "stderr is not empty";
  return {};
}

}  // namespace

::testing::AssertionResult answered(const childOutcome& outcome, std::string_view body) {
  std::string problem = endedWell(outcome);
  if (problem.empty()) {
    auto frame = splitResponse(outcome.Out, &problem);
    if (frame && frame->body != body) problem = "another response";
  }
  if (problem.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << problem << "\n  expected body: " << printable(body) << "\n  " << outcome.describe();
}

::testing::AssertionResult answeredNothing(const childOutcome& outcome) {
  std::string problem = endedWell(outcome);
  if (problem.empty() && !outcome.Out.empty()) problem = "stdout is not empty";
  if (problem.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problem << "\n  " << outcome.describe();
}

::testing::AssertionResult endedNear(
    const childOutcome& outcome, std::chrono::milliseconds deadline,
    std::optional<brenvale::testing::clock::time_point> clockStart) {
  using seconds = std::chrono::duration<double>;
  if (!clockStart) return ::testing::AssertionFailure() << "the bridge never got the request";
  const seconds fromStart = outcome.Elapsed;
  const seconds fromRequest = outcome.StartedAt + outcome.Elapsed - *clockStart;
  const seconds latest = seconds(deadline) + seconds(hostLaunch::current().deadlineSlack());
  if (fromStart >= seconds(deadline) && fromRequest <= latest) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the run took " << fromStart.count() << " s from its start, at least "
         << seconds(deadline).count() << " s expected, and " << fromRequest.count()
         << " s from the request, at most " << latest.count() << " s expected";
}

::testing::AssertionResult endedWellBefore(
    const childOutcome& outcome, std::chrono::milliseconds deadline,
    std::optional<brenvale::testing::clock::time_point> clockStart) {
  using seconds = std::chrono::duration<double>;
  if (!clockStart) return ::testing::AssertionFailure() << "the bridge never got the request";
  const seconds fromRequest = outcome.StartedAt + outcome.Elapsed - *clockStart;
  const seconds latest = seconds(deadline) - std::chrono::seconds(1);
  if (fromRequest <= latest) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the run took " << fromRequest.count() << " s from the request, at most "
         << latest.count() << " s expected";
}

boost::json::object bodyAnswer(std::string_view body, boost::json::object more) {
  more["body"] = body;
  return more;
}

}  // namespace brenvale::blackbox
