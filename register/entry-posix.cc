#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "register/commands.h"
#include "register/system/steps.h"

namespace {

// For the tests of a run that is killed between two of its steps: with
// BRENVALE_REGISTER_PAUSE_AT=N in its environment the tool stops after its Nth step, says so in
// a line "paused after step N: ..." on standard output and waits until it is killed.
long pauseAt = 0;
long stepsDone = 0;

void pauseAtStep(std::string_view done) {
  if (++stepsDone != pauseAt) return;
  std::cout << "paused after step " << stepsDone << ": " << done << std::endl;
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file size limit (ulimit -f) fails with EFBIG and is undone like any
  // other failed write, instead of ending the run half-way.
  ::signal(SIGXFSZ, SIG_IGN);
  if (const char* at = std::getenv("BRENVALE_REGISTER_PAUSE_AT"); at != nullptr) {
    pauseAt = std::strtol(at, nullptr, 10);
    if (pauseAt > 0) brenvale::registration::watchSteps(pauseAtStep);
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return brenvale::registration::registerMain(args, std::cout, std::cerr);
}
