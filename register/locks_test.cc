// The locks against another user: one who plants a named pipe, a link or a file where a lock
// goes, or holds a lock of theirs there, must never make a run wait, and is named when a run
// refuses. The second user is a uid of its own (setpriv); the machine's lock and registrations
// are in a mount namespace with /run, /run/lock and /etc/opt of its own, so that nothing of
// this machine changes. Needs root; skipped without.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "register/system/lock.h"
#include "register/tool_fixture.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

// Another user, with no entry in the password file.
const std::string asStranger = "setpriv --reuid=4242 --regid=4242 --clear-groups ";
// Less than a wait for another run, by a second.
constexpr auto lockWaitLess = lockWait - 1s;

class Locks : public Tool {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root to be made";
    Tool::SetUp();
    // The other user may pass through the test's folders and run the host.
    for (const fs::path& p : {dir.path(), hostFolder.parent_path(), hostFolder, hostFile})
      fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }

  // before, then the tool ("$0") with args, run by sh as root; a program that before starts
  // in the background and names in $holder is ended after. Ended after 30 seconds if it has
  // not ended: a run that waits for ever ends with 124.
  childOutcome runScript(const std::string& before, const std::string& args) const {
    return runTimed(composeScript(before, args));
  }

  // The same in a mount namespace whose /run, /run/lock and /etc/opt are its own.
  childOutcome runIsolated(const std::string& before, const std::string& args) const {
    return runTimed("exec unshare -m --propagation private /bin/sh -c 'mount -t tmpfs -o "
                    "mode=755 tmpfs /run && mkdir -m 1777 /run/lock && mount -t tmpfs -o "
                    "mode=755 tmpfs /etc/opt || exit 99; eval \"$1\"' \"$0\" " +
                    quoteForShell(composeScript(before, args)));
  }

  static std::string composeScript(const std::string& before, const std::string& args) {
    return before + "; " + args + "; e=$?; [ -z \"$holder\" ] || kill $holder; exit $e";
  }

  childOutcome runTimed(const std::string& script) const {
    return runWith({"30", "/bin/sh", "-c", script, BRENVALE_REGISTER_PATH}, environment(),
                   "/usr/bin/timeout");
  }

  static std::string quoteForShell(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
};

// The machine's lock, as postinst and prerm take it through install and uninstall --system.
TEST_F(Locks, NoUserCanMakeAMachineWideRunWaitOrFail) {
  if (!fs::is_directory("/etc/opt")) GTEST_SKIP() << "no /etc/opt to cover";
  const std::string install = "\"$0\" install --system --browser chrome --browser edge --host '" +
                              hostFile.string() + "' --extension-id " + id;
  const std::string old = "/run/lock/com.okomari.brenvale.lock";
  const struct {
    std::string Name;
    std::string Before;  // as root in the namespace, before the install
    int Exit;
    std::string Says;
  } cases[] = {
      {"a named pipe where the lock used to be", asStranger + "mkfifo " + old, 0, ""},
      {"a lock held where the lock used to be",
       asStranger + "flock " + old + " sleep 25 >/dev/null 2>&1 & holder=$!; while [ ! -e " +
           old + " ]; do sleep 0.05; done",
       0, ""},
      {"the lock's folder another user's",
       "mkdir /run/com.okomari.brenvale && chown 4242 /run/com.okomari.brenvale", 1,
       "cannot use the folder for the machine's lock /run/com.okomari.brenvale: it belongs to uid "
       "4242; only root's own folder will do: remove it as root, then try again"},
      {"a link in place of the lock's folder",
       "mkdir -m 777 /run/lock/x && ln -s /run/lock/x /run/com.okomari.brenvale", 1,
       "cannot use the folder for the machine's lock /run/com.okomari.brenvale: it is a symbolic "
       "link of root's"},
      {"a named pipe in place of the lock",
       "mkdir /run/com.okomari.brenvale && mkfifo /run/com.okomari.brenvale/.com.okomari.brenvale.lock",
       1,
       "cannot use the lock file /run/com.okomari.brenvale/.com.okomari.brenvale.lock: it is a "
       "named pipe of root's, not a lock file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto done = runIsolated(c.Before, install);
    ASSERT_NE(done.ExitStatus, 99) << done.Err;
    EXPECT_EQ(done.ExitStatus, c.Exit) << done.Out << done.Err;
    // Not the 10 seconds of a wait for another run.
    EXPECT_LT(done.Elapsed, lockWaitLess) << done.Err;
    if (c.Exit == 0) {
      EXPECT_TRUE(contains(done.Out, "chrome: registered at /etc/opt/chrome/")) << done.Out;
    } else {
      EXPECT_TRUE(contains(done.Err, c.Says)) << done.Err;
      EXPECT_FALSE(contains(done.Out, "chrome")) << "nothing written: " << done.Out;
    }
  }
}

// This user's lock: refused at once, saying whose it is and what to do.
TEST_F(Locks, AUsersLockIsRefusedAtOnceWhenItIsNotTheirs) {
  const fs::path lock = home / ".com.okomari.brenvale.lock";
  const std::string uninstall = "\"$0\" uninstall --host '" + hostFile.string() + "'";
  // The other user's own configuration folder, in the home that is theirs.
  const std::string theirs = "XDG_CONFIG_HOME='" + (home / ".config").string() + "' " + asStranger;
  const std::string own = "chown 4242:4242 '" + home.string() + "'";
  const struct {
    std::string Name;
    std::string Before;
    std::string Args;
    std::string Says;
  } cases[] = {
      {"a lock that a run as root left in the user's home",
       own + " && touch '" + lock.string() + "'", theirs + uninstall,
       "cannot use the lock file " + lock.string() +
           ": it belongs to root, not to you, and a run never waits on another's lock; a run as "
           "root with your home folder left it: remove it, then try again"},
      {"root with the home of a user whose run holds its lock",
       own + " && " + asStranger + "flock '" + lock.string() +
           "' sleep 25 >/dev/null 2>&1 & holder=$!; while [ ! -e '" + lock.string() +
           "' ]; do sleep 0.05; done",
       uninstall,
       "cannot use the lock file " + lock.string() +
           ": it belongs to uid 4242, not to root, and a run never waits on another's lock; "
           "root's runs keep to root's own home folder: run as root with su - or sudo -H"},
      {"a named pipe that another user put into a home that everyone may write",
       own + " && chmod 1777 '" + home.string() +
           "' && setpriv --reuid=4243 --regid=4243 --clear-groups mkfifo '" + lock.string() + "'",
       theirs + uninstall,
       "cannot use the lock file " + lock.string() +
           ": it is a named pipe of uid 4243's, not a lock file"},
      {"a link where the lock goes", own + " && ln -s /dev/null '" + lock.string() + "'",
       theirs + uninstall,
       "cannot use the lock file " + lock.string() + ": it is a symbolic link of root's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(home);
    fs::create_directories(home);
    const auto done = runScript(c.Before, c.Args);
    EXPECT_EQ(done.ExitStatus, 1) << done.Out << done.Err;
    EXPECT_LT(done.Elapsed, lockWaitLess) << done.Err;
    EXPECT_EQ(done.Out, "");
    EXPECT_TRUE(contains(done.Err, c.Says)) << done.Err;
  }
}

// In a host folder that several users may write into, another user's run holds the lock
// file it made, which this user may not even open: the run is refused at once, naming them,
// and never goes on without the lock.
TEST_F(Locks, AnotherUsersLockInASharedHostFolderIsNeverPassedOver) {
  const fs::path lock = hostFolder / ".com.okomari.brenvale.lock";
  const std::string before =
      "chmod 1777 '" + hostFolder.string() + "' && chown 4243:4243 '" + home.string() + "' && " +
      asStranger + "sh -c 'umask 077; exec flock \"$0\" sleep 25' '" + lock.string() +
      "' >/dev/null 2>&1 & holder=$!; while [ ! -e '" + lock.string() + "' ]; do sleep 0.05; done";
  const std::string install = "XDG_CONFIG_HOME='" + (home / ".config").string() +
                              "' setpriv --reuid=4243 --regid=4243 --clear-groups \"$0\" install "
                              "--host '" + hostFile.string() + "' --extension-id " + id +
                              " --browser chromium";
  const auto done = runScript(before, install);
  EXPECT_EQ(done.ExitStatus, 1) << done.Out << done.Err;
  EXPECT_LT(done.Elapsed, lockWaitLess) << done.Err;
  EXPECT_TRUE(contains(done.Err, "cannot use the lock file " + lock.string() +
                                     ": it belongs to uid 4242, not to you, and a run never "
                                     "waits on another's lock; a run of theirs may be under way"))
      << done.Err;
  EXPECT_FALSE(fs::exists(manifest));
}

}  // namespace
}  // namespace brenvale::registration
