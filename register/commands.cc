#include "register/commands.h"

#include <filesystem>

#include "base/platform.h"
#include "register/check/check.h"
#include "register/installation/install.h"
#include "register/installation/installation.h"
#include "register/options/options.h"
#include "register/installation/report.h"
#include "register/installation/status.h"
#include "register/system/system.h"
#include "register/installation/uninstall.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// The installation whose host is --host, or by default the host beside this program.
result<installation> locateInstallation(const options& chosen) {
  fs::path given;
  if (chosen.Host) {
    given = platform::pathFromUtf8(*chosen.Host);
  } else {
    auto self = platform::executablePath();
    if (!self) return addContext(self.error(), "cannot find this program's own folder");
    given = self->parent_path() / platform::pathFromUtf8(hostProgramName);
  }
  auto host = resolveHostPath(given);
  if (!host) return host.error();
  return describeInstallation(*host);
}

}  // namespace

int registerMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto chosen = parseOptions(args);
  if (!chosen) {
    complain(err, chosen.error().Text);
    err << "Run brenvale-register --help for the commands and options.\n";
    return 2;
  }
  if (chosen->What == command::help) {
    out << composeHelp(thisFamily);
    return 0;
  }
  if (chosen->What == command::version) {
    out << "brenvale-register " << programVersion << "\n";
    return 0;
  }
  auto here = locateInstallation(*chosen);
  if (!here) {
    complain(err, here.error().Text);
    return 1;
  }
  switch (chosen->What) {
    case command::install:
      return install(*chosen, *here, out, err);
    case command::uninstall:
      return uninstall(*chosen, *here, out, err);
    case command::status:
      return reportStatus(*chosen, *here, out, err);
    case command::check:
      return check(*chosen, *here, out);
    case command::help:
    case command::version:
      break;
  }
  return 0;
}

}  // namespace brenvale::registration
