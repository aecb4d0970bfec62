// The bridge stand-in: the desktop application's side of the local bridge, for developing and
// testing the host and the extension without the application.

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

int startFailed(const std::string& why) {
  std::fprintf(stderr, "brenvale-bridge-standin: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = parseOptions(args, processEnvironment());
  if (!parsed) {
    std::fprintf(stderr, "brenvale-bridge-standin: %s\n", parsed.error().Text.c_str());
    return 2;
  }
  const options& opts = *parsed;
  if (opts.help) {
    print(usageText());
    return 0;
  }

  std::string statusText(sampleStatus());
  if (opts.statusFile) {
    auto text = readWholeFile(*opts.statusFile);
    if (!text) return startFailed(text.error().Text);
    statusText = std::move(*text);
  }
  auto status = readStatus(std::move(statusText));
  if (!status) return startFailed(status.error().Text);

  scenario faults;
  if (opts.scenarioFile) {
    auto text = readWholeFile(*opts.scenarioFile);
    if (!text) return startFailed(text.error().Text);
    auto read = parseScenario(*text, opts.scenarioFile->parent_path());
    if (!read) return startFailed(opts.scenarioFile->string() + ": " + read.error().Text);
    faults = std::move(*read);
  }

  std::ofstream log;
  if (opts.logFile) {
    log.open(*opts.logFile, std::ios::binary | std::ios::app);
    if (!log) return startFailed("cannot open " + opts.logFile->string());
  }

  // A client that goes away mid-answer must cost a failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);

  answerContext context{&*status, &faults, opts.token.value_or(freshToken()), 0, opts.live};
  std::filesystem::path descriptor;
  std::string descriptorText;

  serverHooks hooks;
  hooks.listening = [&](std::uint16_t port) -> brenvale::result<void> {
    context.port = port;
    if (opts.writeDescriptor) {
      descriptor = descriptorPath(opts.configDir, opts.mode);
      descriptorText = descriptorContent(port, context.token);
      if (auto written = writeDescriptor(descriptor, descriptorText); !written) return written;
    }
    print("Bridge stand-in listening on 127.0.0.1:" + std::to_string(port) + "\n");
    if (!opts.quiet)
      print("Descriptor: " + (opts.writeDescriptor ? descriptor.string() : "none") + "\n");
    return {};
  };
  hooks.answer = [&](const httpRequest& request) {
    answerPlan plan = planAnswer(request, context);
    if (!opts.quiet) print(consoleLines(request, context.token, plan.summary));
    if (log.is_open()) {
      log << logLine(request, context.token) << std::flush;
      if (!log)
        std::fprintf(stderr, "brenvale-bridge-standin: cannot write %s\n", opts.logFile->c_str());
    }
    return plan;
  };
  hooks.unreadable = [&](std::string_view problem, unsigned answered) {
    if (opts.quiet) return;
    std::string line = "unreadable request (" + std::string(problem) + ")";
    line += answered == 0 ? " -> no answer\n" : " -> " + std::to_string(answered) + "\n";
    print(line);
  };
  hooks.stopping = [&] {
    if (!descriptorText.empty()) removeDescriptorIfUnchanged(descriptor, descriptorText);
  };

  if (auto served = serve(opts.port, hooks); !served) return startFailed(served.error().Text);
  return 0;
}
