#include "host/host_main.h"

#include "base/platform.h"
#include "host/run.h"

namespace brenvale {
namespace {

// The browser writes the message at once; this only bounds a caller that never does.
constexpr int callerMessageWait = 1000;

}  // namespace

int hostMain(std::optional<std::string> (*origin)(void* context), void* context) {
  platform::prepareProgram();
  const runInputs inputs{
      .executablePath = [] { return platform::executablePath(); },
      .origin = [origin, context] { return origin(context); },
      .input = platform::standardInput(),
      .output = platform::standardOutput(),
      .configurationDirectory = [] { return platform::configurationDirectory(); },
  };
  static progress underWay;
  runGuarded(inputs, underWay);
  // A refused caller's message is never read, but the browser must have written it before the
  // host ends, or it reports a broken pipe instead of the refusal.
  if (underWay.Stage == stage::caller) platform::awaitStandardInput(callerMessageWait);
  return 0;
}

}  // namespace brenvale
