// The bridge stand-in: the desktop application's side of the local bridge, for developing and
// testing the host and the extension without the application.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bridge-standin/answer.h"
#include "tools/bridge-standin/catalogue.h"
#include "tools/bridge-standin/descriptor.h"
#include "tools/bridge-standin/files.h"
#include "tools/bridge-standin/options.h"
#include "tools/bridge-standin/request_log.h"
#include "tools/bridge-standin/scenario.h"
#include "tools/bridge-standin/server.h"
#include "tools/bridge-standin/token.h"

namespace {

using namespace brenvale::standin;

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int reportStartFailure(const std::string& why) {
  std::fprintf(stderr, "brenvale-bridge-standin: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = parseOptions(args, readEnvironment());
  if (!parsed) {
    std::fprintf(stderr, "brenvale-bridge-standin: %s\n", parsed.error().Text.c_str());
    return 2;
  }
  const options& opts = *parsed;
  if (opts.Help) {
    print(describeUsage());
    return 0;
  }

  std::string statusText(sampleStatus());
  if (opts.StatusFile) {
    auto text = readWholeFile(*opts.StatusFile);
    if (!text) return reportStartFailure(text.error().Text);
    statusText = std::move(*text);
  }
  auto status = readStatus(std::move(statusText));
  if (!status)
    return reportStartFailure(
        (opts.StatusFile ? addContext(status.error(), opts.StatusFile->string()) : status.error())
            .Text);

  scenario faults;
  if (opts.ScenarioFile) {
    auto text = readWholeFile(*opts.ScenarioFile);
    if (!text) return reportStartFailure(text.error().Text);
    auto read = parseScenario(*text, opts.ScenarioFile->parent_path());
    if (!read)
      return reportStartFailure(addContext(read.error(), opts.ScenarioFile->string()).Text);
    faults = std::move(*read);
  }

  std::ofstream log;
  if (opts.LogFile) {
    log.open(*opts.LogFile, std::ios::binary | std::ios::app);
    if (!log) return reportStartFailure("cannot open " + opts.LogFile->string());
  }

  // A client that goes away mid-answer must cost a failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);

  answerContext context{&*status, &faults, opts.Token.value_or(makeToken()), 0, opts.Live};
  std::filesystem::path descriptor;
  std::string descriptorText;

  serverHooks hooks;
  hooks.Listening = [&](std::uint16_t port) -> brenvale::result<void> {
    context.Port = port;
    if (opts.WriteDescriptor) {
      descriptor = locateDescriptor(opts.ConfigDir, opts.Mode);
      descriptorText = descriptorContent(port, context.Token);
      if (auto written = writeDescriptor(descriptor, descriptorText); !written) return written;
    }
    print("Bridge stand-in listening on 127.0.0.1:" + std::to_string(port) + "\n");
    if (!opts.Quiet)
      print("Descriptor: " + (opts.WriteDescriptor ? descriptor.string() : "none") + "\n");
    return {};
  };
  hooks.Answer = [&](const httpRequest& request) {
    const auto receivedAt = std::chrono::steady_clock::now();
    answerPlan plan = planAnswer(request, context);
    if (!opts.Quiet) print(formatConsoleLines(request, context.Token, plan.Summary));
    if (log.is_open()) {
      log << formatLogLine(request, context.Token, receivedAt) << std::flush;
      if (!log)
        std::fprintf(stderr, "brenvale-bridge-standin: cannot write %s\n", opts.LogFile->c_str());
    }
    return plan;
  };
  hooks.Unreadable = [&](std::string_view problem, unsigned answered) {
    if (opts.Quiet) return;
    std::string line = "unreadable request (" + std::string(problem) + ")";
    line += answered == 0 ? " -> no answer\n" : " -> " + std::to_string(answered) + "\n";
    print(line);
  };
  hooks.Stopping = [&] {
    if (!descriptorText.empty()) removeDescriptorIfUnchanged(descriptor, descriptorText);
  };

  if (auto served = serve(opts.Port, hooks); !served)
    return reportStartFailure(served.error().Text);
  return 0;
}
