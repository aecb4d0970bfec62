#include "register/commands.h"

#include <filesystem>
#include <vector>

#include "base/platform.h"
#include "register/check/check.h"
#include "register/installation/install.h"
#include "register/installation/installation.h"
#include "register/installation/leftovers.h"
#include "register/system/lock.h"
#include "register/options/options.h"
#include "register/options/table.h"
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

// The locks a run that writes holds for the whole of its work: the machine's for machine-wide
// registrations, the machine's first, and this user's. A machine-wide install needs no user's
// (a package manager may run it without a home folder), but takes it where there is one.
result<std::vector<runLock>> takeLocks(const options& chosen) {
  std::vector<runLock> held;
  if (chosen.Where == scope::system) {
    auto machine = takeLock(scope::system, lockWait);
    if (!machine) return machine.error();
    held.push_back(std::move(*machine));
  }
  auto user = takeLock(scope::user, lockWait);
  if (user) {
    held.push_back(std::move(*user));
  } else if (user.error().Kind != failure::notFound || chosen.What != command::install ||
             chosen.Where != scope::system) {
    return user.error();
  }
  return held;
}

// The exit status for a run that could not take its locks.
int refuseUnlocked(const error& e, std::ostream& err) {
  if (e.Kind != failure::busy) {
    complain(err, e.Text);
    return 1;
  }
  complain(err,
           "another run of brenvale-register (or an installer or package using it) is "
           "under way; nothing was changed: try again once it has ended");
  return 3;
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
  std::vector<runLock> locks;
  if (changesRegistrations(chosen->What)) {
    auto taken = takeLocks(*chosen);
    if (!taken) return refuseUnlocked(taken.error(), err);
    locks = std::move(*taken);
    clearLeftovers(*here, chosen->Where, out);
  }
  switch (chosen->What) {
    case command::install:
      return install(*chosen, *here, out, err);
    case command::uninstall:
      return uninstall(*chosen, *here, out, err);
    case command::status:
      return reportStatus(*chosen, *here, out);
    case command::check:
      return check(*chosen, *here, out);
    case command::help:
    case command::version:
      break;
  }
  return 0;
}

}  // namespace brenvale::registration
