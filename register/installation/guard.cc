/*
 * Gathers a run's locks in one fixed order, machine, user, host folder, and clears leftovers only
 * once it holds them.
 */
#include "register/installation/guard.h"

namespace brenvale::registration {

result<guarded> guardRun(const options& chosen, const installation& here) {
  guarded run;
  // One deadline for all the locks: the waits share lockWait instead of each starting it anew.
  const auto until = std::chrono::steady_clock::now() + lockWait;
  if (chosen.Where == scope::system) {
    auto machine = takeLock(scope::system, lockUse::change, until);
    if (!machine) return machine.error();
    run.Locks.push_back(std::move(*machine));
  }
  auto user = takeLock(scope::user, lockUse::change, until);
  if (user) {
    run.Locks.push_back(std::move(*user));
  } else if (user.error().Kind != failure::notFound || chosen.What != command::install ||
             chosen.Where != scope::system) {
    // Reached by every failure here except notFound in a machine-wide install.
    return user.error();
  }
  // What is written beside the host: its manifest and the copies in its folder.
  auto folder = takeFolderLock(here.Folder, lockUse::change, until);
  if (!folder) return folder.error();
  run.Locks.push_back(std::move(*folder));
  run.Cleared = clearLeftovers(here, chosen.Where);
  return run;
}

}  // namespace brenvale::registration
