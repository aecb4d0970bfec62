#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "register/commands.h"
#include "register/system/steps.h"

namespace {

// For the tests of a run that is killed between two of its steps, or that another run meets
// there: with BRENVALE_REGISTER_PAUSE_AT=N in its environment the tool stops after its Nth step,
// says so in a line "paused after step N: ..." on standard output and waits until it is killed,
// or goes on when it is sent SIGUSR1.
long pauseAt = 0;
long stepsDone = 0;
volatile std::sig_atomic_t resumed = 0;

void resume(int) { resumed = 1; }

void pauseAtStep(std::string_view done) {
  if (++stepsDone != pauseAt) return;
  sigset_t usr1, before;
  ::sigemptyset(&usr1);
  ::sigaddset(&usr1, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &usr1, &before);
  std::cout << "paused after step " << stepsDone << ": " << done << std::endl;
  while (resumed == 0) ::sigsuspend(&before);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file size limit (ulimit -f) fails with EFBIG and is undone like any
  // other failed write, instead of ending the run half-way.
  ::signal(SIGXFSZ, SIG_IGN);
  if (const char* at = std::getenv("BRENVALE_REGISTER_PAUSE_AT"); at != nullptr) {
    pauseAt = std::strtol(at, nullptr, 10);
    if (pauseAt > 0) {
      ::signal(SIGUSR1, resume);
      brenvale::registration::watchSteps(pauseAtStep);
    }
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return brenvale::registration::registerMain(args, std::cout, std::cerr);
}
