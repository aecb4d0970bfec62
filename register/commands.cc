/*
 * Turns a command line into one run of the tool and its exit status. registerMain parses the
 * arguments, answers help and version itself and hands the rest to runCommand, which finds the
 * installation and calls the command's function. registerMainInConsole leads to the same code but
 * collects the output first, to wrap it. With check --fix, control passes through repairThenCheck,
 * which calls registerMain again for each repair that is a command of its own and ends with a
 * check.
 */
#include "register/commands.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/platform.h"
#include "register/check/check.h"
#include "register/check/findings.h"
#include "register/installation/install.h"
#include "register/installation/installation.h"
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

// Gives program the run bit wherever it may be read, as a program installed so has it.
result<void> giveRunBit(const fs::path& program) {
  std::error_code failed;
  const fs::perms now = fs::status(program, failed).permissions();
  if (failed) return fail(failure::unreadable, showPath(program) + ": " + failed.message());
  // Each read bit brings its run bit: mode 0644 becomes 0755, and 0640 becomes 0750. The owner
  // gets the run bit without a look at the owner's read bit.
  fs::perms run = fs::perms::owner_exec;
  if ((now & fs::perms::group_read) != fs::perms::none) run |= fs::perms::group_exec;
  if ((now & fs::perms::others_read) != fs::perms::none) run |= fs::perms::others_exec;
  // Without perm_options::add the call would replace the whole mode, and the read and write bits
  // would be lost.
  fs::permissions(program, run, fs::perm_options::add, failed);
  if (failed) return fail(failure::refused, showPath(program) + ": " + failed.message());
  return {};
}

// check --fix: each fix that check finds and can run, said and run in turn, then check again.
int repairThenCheck(const options& chosen, const installation& here, std::ostream& out,
                    std::ostream& err, textLayout layout) {
  // Planned once, before the first repair runs; what the repairs changed shows only in the check
  // at the end.
  const std::vector<repair> planned = planRepairs(chosen, here);
  if (planned.empty())
    out << "check found nothing that it can mend by itself; what it found, and what to do:\n\n";
  for (const repair& r : planned) {
    out << "Running: " << describeRepair(r) << "\n";
    // A repair that fails does not stop the ones after it, and its status is not kept: the exit
    // status is that of the last check.
    if (r.Kind == repair::kind::runBit) {
      if (auto given = giveRunBit(r.Program); !given) complain(err, given.error().Text);
    } else {
      registerMain(repairArguments(r), out, err);
    }
    out << "\n";
  }
  if (!planned.empty()) out << "Checked again:\n";
  options again = chosen;
  again.Fix = false;
  return check(again, here, out, layout);
}

// The work of a run, its options parsed; layout for check's text.
int runCommand(const options& chosen, std::ostream& out, std::ostream& err, textLayout layout,
               bool* repairable);

}  // namespace

int registerMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto chosen = parseOptions(args);
  if (!chosen) {
    complain(err, chosen.error().Text);
    err << "Run brenvale-register --help for the commands and options.\n";
    return 2;
  }
  // help and version are answered before any installation is looked for, so they work where no
  // host can be found.
  if (chosen->What == command::help) {
    out << composeHelp(thisFamily);
    return 0;
  }
  if (chosen->What == command::version) {
    out << "brenvale-register " << programVersion << "\n";
    return 0;
  }
  return runCommand(*chosen, out, err, textLayout::plain, nullptr);
}

int registerMainInConsole(std::span<const std::string> args, std::size_t width, std::ostream& out,
                          std::ostream& err, bool& repairable) {
  repairable = false;
  std::ostringstream text;
  int status = 0;
  auto chosen = parseOptions(args);
  // Only a check that prints its full text gets the console layout. Everything else goes through
  // registerMain, which parses args a second time and so reports a usage error itself.
  if (!chosen || chosen->What != command::check || chosen->Json || chosen->Summary)
    status = registerMain(args, text, err);
  else
    status = runCommand(*chosen, text, err, textLayout::console, &repairable);
  // Nothing reaches out before the command has ended, since the text is wrapped as a whole; errors
  // go to err directly and may therefore show first.
  out << wrapText(text.str(), width) << std::flush;
  return status;
}

namespace {

// Declared above and defined here because the calls form a ring: registerMain calls runCommand,
// which can come back to registerMain through repairThenCheck.
int runCommand(const options& chosenOptions, std::ostream& out, std::ostream& err,
               textLayout layout, bool* repairable) {
  const options* chosen = &chosenOptions;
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
      // repairable is not handed on, so after a run with --fix the console's caller finds the
      // false that registerMainInConsole set at its start.
      if (chosen->Fix) return repairThenCheck(*chosen, *here, out, err, layout);
      return check(*chosen, *here, out, layout, repairable);
    // Not reached: registerMain answers both before it calls runCommand, and registerMainInConsole
    // passes it only check.
    case command::help:
    case command::version:
      break;
  }
  return 0;
}

}  // namespace

}  // namespace brenvale::registration
