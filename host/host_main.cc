#include "host/host_main.h"

#include "base/platform.h"
#include "host/run.h"

namespace brenvale {

int hostMain(std::optional<std::string> (*origin)(void* context), void* context) {
  platform::prepareProcess();
  const runInputs inputs{
      .executablePath = [] { return platform::executablePath(); },
      .origin = [origin, context] { return origin(context); },
      .input = platform::standardInput(),
      .output = platform::standardOutput(),
      .configurationDirectory = [] { return platform::configurationDirectory(); },
  };
  static progress underWay;
  runGuarded(inputs, underWay);
  return 0;
}

}  // namespace brenvale
