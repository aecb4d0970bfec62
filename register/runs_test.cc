// Runs that meet or end early: two at once, one killed between two of its steps, one stopped by
// the file size limit, one that waits in vain for another, and a host whose folder's name no
// manifest can carry.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <ranges>
#include <regex>
#include <string>
#include <vector>

#include "register/tool_fixture.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

using commandLine = std::vector<std::string>;

// Everything a run may leave for a while: the temporary files of its writes, the former entries
// it keeps for an undo, the folders it makes before they take their place, its lock file.
std::vector<std::string> findScratch(const fs::path& root) {
  static const std::regex scratch(
      R"(\..+\.[0-9]+-[0-9]+\.(tmp|kept)|\.com\.okomari\.brenvale\.lock)");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (std::regex_match(entry.path().filename().string(), scratch))
      found.push_back(entry.path().string());
  return found;
}

// Two runs started at once, each in an environment of its own (empty: the test's).
struct race {
  std::string Name;
  std::vector<commandLine> Setup;
  commandLine First, Second;
  std::vector<std::string> FirstEnv = {}, SecondEnv = {};
};

class Runs : public Tool {
 protected:
  commandLine installOther(commandLine more = {}) const {
    commandLine args{"install", "--host", hostFile.string(), "--extension-id", otherID};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Back to the host alone, then setup run in turn.
  void reset(const std::vector<commandLine>& setup) {
    for (const fs::path& folder : {home, config, dir.path() / "home2", dir.path() / "config2"})
      fs::remove_all(folder);
    for (const auto& entry : fs::directory_iterator(hostFolder))
      if (entry.path() != hostFile) fs::remove_all(entry.path());
    fs::create_directories(home);
    fs::create_directories(dir.path() / "home2");
    for (const commandLine& args : setup) {
      const auto done = run(args);
      ASSERT_EQ(done.ExitStatus, 0) << done.Err;
    }
  }

  std::unique_ptr<brenvale::testing::child> start(const commandLine& args,
                                                  const std::vector<std::string>& more = {},
                                                  std::vector<std::string> env = {}) const {
    brenvale::testing::childOptions options;
    options.Argv = {BRENVALE_REGISTER_PATH};
    options.Argv.insert(options.Argv.end(), args.begin(), args.end());
    options.Env = env.empty() ? environment() : std::move(env);
    options.Env.insert(options.Env.end(), more.begin(), more.end());
    return std::make_unique<brenvale::testing::child>(options);
  }

  // 20 rounds of the race, each compared with the four ways the two end one after the other.
  void runRace(const race& r) {
    SCOPED_TRACE(r.Name);
    using step = std::pair<const commandLine*, const std::vector<std::string>*>;
    const step one{&r.First, &r.FirstEnv}, two{&r.Second, &r.SecondEnv};
    std::vector<std::map<std::string, std::string>> alone;  // first then second, the reverse,
    for (const std::vector<step>& order :                   // first alone, second alone
         {std::vector{one, two}, std::vector{two, one}, std::vector{one},
          std::vector{two}}) {
      reset(r.Setup);
      for (const auto& [args, env] : order)
        ASSERT_EQ(runWith(*args, env->empty() ? environment() : *env).ExitStatus, 0);
      alone.push_back(snapshot());
    }
    int consistent = 0;
    for (int round = 0; round < 20; ++round) {
      reset(r.Setup);
      auto first = start(r.First, {}, r.FirstEnv);
      auto second = start(r.Second, {}, r.SecondEnv);
      const auto a = first->finish(60s);
      const auto b = second->finish(60s);
      const auto state = snapshot();
      const bool both = a.ExitStatus == 0 && b.ExitStatus == 0;
      if ((both && (state == alone[0] || state == alone[1])) ||
          (a.ExitStatus == 0 && b.ExitStatus == 3 && state == alone[2]) ||
          (a.ExitStatus == 3 && b.ExitStatus == 0 && state == alone[3]))
        ++consistent;
      else
        ADD_FAILURE() << "round " << round << ": " << a.Err << b.Err;
    }
    std::cout << r.Name << ": " << consistent << " of 20 consistent\n";
  }

  // A run that stops after its step'th step, or nullptr when it ends before: it has fewer.
  std::unique_ptr<brenvale::testing::child> startPaused(const commandLine& args, int step) const {
    auto paused = start(args, {"BRENVALE_REGISTER_PAUSE_AT=" + std::to_string(step)});
    while (const auto line = paused->readLine(30s))
      if (line->starts_with("paused after step ")) return paused;
    const auto ended = paused->finish(30s);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Err;
    return nullptr;
  }

  void replaceHost(std::string_view bytes) const {
    dir.write(hostFile.lexically_relative(dir.path()), bytes);
    fs::permissions(hostFile, fs::perms::owner_all);
  }
};

// Whichever takes the lock first, the state is that of the two run one after the other, or, when
// one gave up waiting, of the other alone.
TEST_F(Runs, TwoAtOnceEndAsOneAfterTheOther) {
  const race races[] = {
      {"install with different ids", {}, command("install"), installOther()},
      {"install with uninstall", {installOther()}, command("install"), command("uninstall")},
      {"--browser chrome with --browser edge",
       {},
       command("install", {"--browser", "chrome"}),
       installOther({"--browser", "edge"})},
  };
  for (const race& r : races) runRace(r);
}

// Runs with another home, or another configuration folder too, over the same registrations or
// the same host: they meet in the locks of what they write, and end as one after the other.
TEST_F(Runs, TwoHomesOverOneFolderEndAsOneAfterTheOther) {
  const std::vector<std::string> otherHome{"HOME=" + (dir.path() / "home2").string(),
                                           "XDG_CONFIG_HOME=" + config.string(),
                                           "PATH=/usr/bin:/bin"};
  const std::vector<std::string> otherUser{"HOME=" + (dir.path() / "home2").string(),
                                           "XDG_CONFIG_HOME=" + (dir.path() / "config2").string(),
                                           "PATH=/usr/bin:/bin"};
  const race races[] = {
      {"another home, the same configuration folder", {}, command("install"), installOther(), {},
       otherHome},
      {"another home and configuration folder, the same host",
       {},
       command("install"),
       installOther(),
       {},
       otherUser},
      {"uninstall from another home, the same configuration folder",
       {installOther()},
       command("install"),
       command("uninstall"),
       {},
       otherHome},
  };
  for (const race& r : races) runRace(r);
}

// Killed after any of its steps, a run leaves nothing that the next one does not clear: run
// again to its end, then uninstalled, it leaves the host alone, as before any run.
TEST_F(Runs, AKilledRunLeavesNothingTheNextDoesNotClear) {
  const struct {
    std::string Name;
    std::vector<commandLine> Setup;
    commandLine Killed;
    bool NewHost = false;  // the host is a new version before the killed run
  } killed[] = {
      {"a first install", {}, command("install")},
      {"a copy for another id", {command("install")}, installOther({"--browser", "edge"})},
      {"an upgrade",
       {command("install"), installOther({"--browser", "edge"})},
       command("install", {"--keep-registered"}),
       true},
      {"an uninstall",
       {command("install"), installOther({"--browser", "edge"})},
       command("uninstall")},
  };
  reset({});
  const auto hostAlone = snapshot();
  const std::string oldHost = slurp(hostFile);
  for (const auto& k : killed) {
    int steps = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE(k.Name + ", killed after step " + std::to_string(step));
      replaceHost(oldHost);
      reset(k.Setup);
      if (k.NewHost) replaceHost("#!/bin/sh\n# the new version\nexit 0\n");
      auto paused = startPaused(k.Killed, step);
      if (!paused) break;
      steps = step;
      paused->sendSignal(SIGKILL);
      paused->finish(30s);

      const auto again = run(k.Killed);
      ASSERT_EQ(again.ExitStatus, 0) << again.Out << again.Err;
      EXPECT_EQ(findScratch(dir.path()), std::vector<std::string>{});
      if (k.Killed[0] == "install") {
        EXPECT_EQ(run(command("status")).ExitStatus, 0);
      }
      if (k.NewHost) {
        EXPECT_EQ(slurp(hostFolder / otherID / "brenvale-host"), slurp(hostFile));
      }
      const auto removed = run(command("uninstall"));
      EXPECT_EQ(removed.ExitStatus, 0) << removed.Out << removed.Err;
      replaceHost(oldHost);
      EXPECT_EQ(snapshot(), hostAlone);
    }
    EXPECT_GE(steps, 2) << k.Name;
    std::cout << k.Name << ": killed after each of its " << steps << " steps\n";
  }
}

// The same for a machine-wide uninstall, as prerm runs it, in a mount namespace with /etc/opt
// of the test's own: every folder that install made goes, whichever step the first was killed
// after. Needs root; skipped without.
TEST_F(Runs, AKilledMachineWideUninstallIsFinishedByTheNext) {
  if (::geteuid() != 0 || !fs::is_directory("/etc/opt"))
    GTEST_SKIP() << "a machine-wide run needs root and an /etc/opt to cover";
  const commandLine install{"install",  "--system", "--browser",     "chrome", "--browser", "edge",
                            "--host",   hostFile.string(),  "--extension-id", id};
  const commandLine uninstall{"uninstall", "--system", "--host", hostFile.string()};
  int steps = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    fs::remove_all(machineFolder);
    fs::create_directories(machineFolder);
    ASSERT_EQ(runWith(isolated(install), environment(), "/usr/bin/unshare").ExitStatus, 0);
    brenvale::testing::childOptions options;
    options.Argv = {"/usr/bin/unshare"};
    const commandLine args = isolated(uninstall);
    options.Argv.insert(options.Argv.end(), args.begin(), args.end());
    options.Env = environment();
    options.Env.push_back("BRENVALE_REGISTER_PAUSE_AT=" + std::to_string(step));
    brenvale::testing::child paused(options);
    bool stopped = false;
    while (const auto line = paused.readLine(30s))
      if ((stopped = line->starts_with("paused after step "))) break;
    if (!stopped) {
      EXPECT_EQ(paused.finish(30s).ExitStatus, 0);
      break;
    }
    steps = step;
    paused.sendSignal(SIGKILL);
    paused.finish(30s);
    const auto again = runWith(isolated(uninstall), environment(), "/usr/bin/unshare");
    EXPECT_EQ(again.ExitStatus, 0) << again.Out << again.Err;
    EXPECT_TRUE(fs::is_empty(machineFolder)) << "left in /etc/opt: " << again.Out;
  }
  EXPECT_GE(steps, 4);
  std::cout << "a machine-wide uninstall: killed after each of its " << steps << " steps\n";
}

// Under `ulimit -f`, where a write beyond the limit would end the run with SIGXFSZ: the write
// fails, the run undoes all it did, and the next run does what it is asked.
TEST_F(Runs, AWriteBeyondTheFileSizeLimitIsUndone) {
  // Larger than 1 MiB, so that its copy cannot be written with a limit of 1024 blocks.
  const std::string bigHost = "#!/bin/sh\nexit 0\n#" + std::string(2 << 20, 'x') + "\n";
  const struct {
    std::string Limit;
    std::vector<commandLine> Setup;
    commandLine Limited;
  } cases[] = {
      {"0", {}, command("install")},
      {"1024", {command("install")}, installOther({"--browser", "edge"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ulimit -f " + c.Limit);
    replaceHost(bigHost);
    reset({});
    const auto hostAlone = snapshot();
    reset(c.Setup);
    const auto before = snapshot();
    commandLine limited{"-c", "ulimit -f " + c.Limit + " && exec \"$0\" \"$@\"",
                        BRENVALE_REGISTER_PATH};
    limited.insert(limited.end(), c.Limited.begin(), c.Limited.end());
    const auto refused = runWith(limited, environment(), "/bin/sh");
    EXPECT_EQ(refused.ExitStatus, 1) << refused.Err;
    EXPECT_TRUE(contains(refused.Err, "File too large")) << refused.Err;
    EXPECT_TRUE(contains(refused.Err, "nothing was changed")) << refused.Err;
    EXPECT_EQ(snapshot(), before);

    ASSERT_EQ(run(c.Limited).ExitStatus, 0);
    ASSERT_EQ(run(command("uninstall")).ExitStatus, 0);
    EXPECT_EQ(snapshot(), hostAlone);
  }
}

// A folder whose name is not UTF-8: the browser would read the manifest's path as another name.
TEST_F(Runs, RefusesAHostWhoseFolderNameIsNotUtf8) {
  for (const std::string name : {"caf\xE9", "cut \xC3", "\xED\xA0\x80 surrogate", "\xC0\xAF"}) {
    SCOPED_TRACE(brenvale::testing::printable(name));
    const fs::path host = dir.write(fs::path(name) / "brenvale-host", "#!/bin/sh\n");
    fs::permissions(host, fs::perms::owner_all);
    const auto before = snapshot();
    const auto refused = run({"install", "--host", host.string(), "--extension-id", id});
    EXPECT_EQ(refused.ExitStatus, 2);
    EXPECT_EQ(refused.Out, "");
    EXPECT_TRUE(contains(refused.Err, "is not valid UTF-8, and browsers read the host's path"))
        << refused.Err;
    EXPECT_TRUE(contains(refused.Err, "nothing was changed")) << refused.Err;
    EXPECT_EQ(snapshot(), before);
  }
}

// A host folder that this user cannot write, as a package's in /usr/lib: the copy for another
// extension goes into the user's own data folder, status counts it as this installation's, and
// uninstall takes it away with the folders made for it.
TEST_F(Runs, CopiesForAHostFolderThatCannotBeWrittenGoIntoTheUsersOwnFolder) {
  const std::vector<std::string> env = environment();
  if (runWith({"-rm", "true"}, env, "/usr/bin/unshare").ExitStatus != 0)
    GTEST_SKIP() << "no mount namespace for this user";
  const auto hostAlone = snapshot();
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  // The host's folder read-only, in a mount namespace of the run's own.
  const auto readOnly = [&](commandLine args) {
    args.insert(args.begin(),
                {"-rm", "/bin/sh", "-c",
                 "mount --bind \"$HOSTS\" \"$HOSTS\" && mount -o remount,ro,bind \"$HOSTS\" "
                 "\"$HOSTS\" || exit 99; exec \"$@\"",
                 "sh", BRENVALE_REGISTER_PATH});
    std::vector<std::string> withMount = env;
    withMount.push_back("HOSTS=" + hostFolder.string());
    const auto done = runWith(args, withMount, "/usr/bin/unshare");
    EXPECT_NE(done.ExitStatus, 99) << "the bind mount failed: " << done.Err;
    return done;
  };
  const fs::path own = home / ".local" / "share" / "com.okomari.brenvale" / otherID;

  const auto installed = readOnly(installOther({"--browser", "edge"}));
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Out << installed.Err;
  EXPECT_EQ(lineStarting(installed.Out, "Host copy"),
            "Host copy for " + otherOrigin + " " + (own / "brenvale-host").string() +
                ": written, with its manifest " + (own / "com.okomari.brenvale.json").string() +
                " (you cannot write into the host's folder " + hostFolder.string() + ")");
  EXPECT_EQ(slurp(own / "brenvale-host"), slurp(hostFile));
  EXPECT_EQ(slurp(copyOf(browser::edge)), slurp(own / "com.okomari.brenvale.json"));
  EXPECT_FALSE(fs::exists(hostFolder / otherID));

  const auto status = readOnly(command("status"));
  EXPECT_EQ(status.ExitStatus, 0) << status.Out;
  EXPECT_EQ(lineStarting(status.Out, "Host copy"), "Host copy for " + otherOrigin + " " +
                                                       (own / "brenvale-host").string() +
                                                       ": admits " + otherOrigin);
  EXPECT_EQ(lineStarting(status.Out, "edge: "),
            "edge: admits " + otherOrigin + " (the registration for you)");
  // check follows Edge to the same copy, as this installation's.
  const auto checked = readOnly(command("check", {"--browser", "edge"}));
  const bool leadsHere =
      std::ranges::any_of(std::views::split(checked.Out, '\n'), [&](const auto& line) {
        const std::string text(line.begin(), line.end());
        return contains(text, "this installation") &&
               contains(text, (own / "brenvale-host").string());
      });
  EXPECT_TRUE(leadsHere) << checked.Out;

  // An upgrade of the host brings the user's copy up to date too.
  replaceHost("#!/bin/sh\n# the new version\nexit 0\n");
  const auto kept = readOnly(command("install", {"--keep-registered"}));
  ASSERT_EQ(kept.ExitStatus, 0) << kept.Err;
  EXPECT_EQ(slurp(own / "brenvale-host"), slurp(hostFile));

  const auto removed = readOnly(command("uninstall", {"--browser", "edge"}));
  ASSERT_EQ(removed.ExitStatus, 0) << removed.Out << removed.Err;
  EXPECT_FALSE(fs::exists(home / ".local")) << "made by install, taken away by uninstall";
  ASSERT_EQ(run(command("uninstall")).ExitStatus, 0);
  replaceHost("#!/bin/sh\nexit 0\n");
  EXPECT_EQ(snapshot(), hostAlone);
}

// status beside a run that is making a copy: it waits until the run has ended, and never tells
// of a copy half made.
TEST_F(Runs, StatusWaitsForARunThatIsChangingWhatItLooksAt) {
  const fs::path copyHost = hostFolder / otherID / "brenvale-host";
  std::unique_ptr<brenvale::testing::child> paused;
  for (int step = 1; !paused; ++step) {
    reset({command("install")});
    auto run = start(installOther({"--browser", "edge"}),
                     {"BRENVALE_REGISTER_PAUSE_AT=" + std::to_string(step)});
    const auto line = run->readLine(30s);
    ASSERT_TRUE(line) << "no step writes the copy's program";
    // Its program written, its manifest not yet.
    if (contains(*line, "done, undone by: remove " + copyHost.string())) paused = std::move(run);
  }
  auto status = start(command("status"));
  EXPECT_FALSE(status->readLine(1s)) << "status did not wait for the run";
  ASSERT_TRUE(paused->sendSignal(SIGUSR1));
  EXPECT_EQ(paused->finish(30s).ExitStatus, 0);
  const auto looked = status->finish(30s);
  EXPECT_EQ(looked.ExitStatus, 0) << looked.Out << looked.Err;
  EXPECT_EQ(lineStarting(looked.Out, "Host copy"),
            "Host copy for " + otherOrigin + " " + copyHost.string() + ": admits " + otherOrigin);
}

// A second run waits for the first, then gives up, saying so, and changes nothing. Waits out
// the lock's 10 seconds: labelled slow.
class LockWait : public Runs {};

TEST_F(LockWait, EndsWithoutChangingAnything) {
  auto first = startPaused(command("install"), 1);
  ASSERT_TRUE(first);
  const auto before = snapshot();
  const auto second = run(installOther());
  EXPECT_EQ(second.ExitStatus, 3);
  EXPECT_GE(second.Elapsed, 10s);
  EXPECT_LT(second.Elapsed, 15s);
  EXPECT_TRUE(contains(second.Err, "is under way; nothing was changed")) << second.Err;
  EXPECT_EQ(snapshot(), before);
  first->sendSignal(SIGKILL);
}

}  // namespace
}  // namespace brenvale::registration
