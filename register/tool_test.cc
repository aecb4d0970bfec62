// The built tool, run as a child process against a home and configuration folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "register/browsers/locations.h"
#include "register/browsers/manifest.h"
#include "register/tool_fixture.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST_F(Tool, InstallsForEveryBrowserAndUninstallsAgainLeavingNothing) {
  const auto before = snapshot();
  const auto installed = run(command("install"));
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  EXPECT_EQ(installed.Err, "");
  const std::string expected =
      R"({"name":"com.okomari.brenvale","description":"Brenvale stream control","path":")" +
      dir.path().string() + R"(/Jürgen Ω/Stream \u0026 Co/brenvale-host","type":"stdio",)" +
      R"("allowed_origins":[")" + origin + "\"]}\n";
  EXPECT_EQ(slurp(manifest), expected);
  EXPECT_EQ(lineStarting(installed.Out, "Host manifest"),
            "Host manifest " + manifest.string() + ": written, for " + origin);
  for (const browser b : allBrowsers) {
    SCOPED_TRACE(std::string(browserName(b)));
    EXPECT_EQ(slurp(copyOf(b)), expected);
    EXPECT_EQ(fs::status(copyOf(b)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(lineStarting(installed.Out, std::string(browserName(b)) + ": "),
              std::string(browserName(b)) + ": registered at " + copyOf(b).string());
  }

  const auto status = run(command("status"));
  EXPECT_EQ(status.ExitStatus, 0) << status.Out;
  EXPECT_EQ(lineStarting(status.Out, "Host program"),
            "Host program " + hostFile.string() + ": can be run");
  EXPECT_EQ(lineStarting(status.Out, "Host manifest"),
            "Host manifest " + manifest.string() + ": admits " + origin);
  for (const browser b : allBrowsers) {
    const std::string name(browserName(b));
    EXPECT_EQ(lineStarting(status.Out, name + ": "),
              name + ": admits " + origin + " (the registration for you)");
  }
  EXPECT_EQ(lineStarting(status.Out, "  for you: registered at " + copyOf(browser::edge).string()),
            "  for you: registered at " + copyOf(browser::edge).string() + ", for " + origin +
                "; leads to the host " + hostFile.string());

  // The copies go, and with them every folder that install created for them.
  const auto removed = run(command("uninstall"));
  ASSERT_EQ(removed.ExitStatus, 0) << removed.Out << removed.Err;
  EXPECT_EQ(lineStarting(removed.Out, "Host manifest"),
            "Host manifest " + manifest.string() + ": removed");
  for (const browser b : allBrowsers)
    EXPECT_EQ(lineStarting(removed.Out, std::string(browserName(b)) + ": "),
              std::string(browserName(b)) + ": removed " + copyOf(b).string());
  EXPECT_EQ(snapshot(), before);

  const auto after = run(command("status"));
  EXPECT_EQ(after.ExitStatus, 1);
  EXPECT_EQ(lineStarting(after.Out, "Host manifest"), "Host manifest " + manifest.string() +
                                                          ": there is no manifest " +
                                                          manifest.string() + " beside it");
  EXPECT_EQ(lineStarting(after.Out, "chrome: "), "chrome: not registered");

  const auto again = run(command("uninstall"));
  EXPECT_EQ(again.ExitStatus, 0) << again.Err;
  EXPECT_EQ(lineStarting(again.Out, "edge: "),
            "edge: not registered (nothing at " + copyOf(browser::edge).string() +
                " and /etc/opt/edge/native-messaging-hosts/com.okomari.brenvale.json)");
  EXPECT_EQ(lineStarting(again.Out, "Host manifest"),
            "Host manifest " + manifest.string() + ": not there");
}

TEST_F(Tool, UninstallKeepsTheFoldersThatWereThereBefore) {
  dir.write("config/google-chrome/Preferences", "the browser's own");
  fs::create_directories(copyOf(browser::edge).parent_path());
  const auto before = snapshot();
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  EXPECT_TRUE(fs::exists(copyOf(browser::chrome)));
  ASSERT_EQ(run(command("uninstall")).ExitStatus, 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Tool, InstallAgainReplacesTheRegistrations) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  const auto again = run({"install", "--host", hostFile.string(), "--extension-id", otherID});
  ASSERT_EQ(again.ExitStatus, 0) << again.Err;
  EXPECT_EQ(decodeManifest(slurp(copyOf(browser::vivaldi)), manifestReader::browser)->Allowed,
            std::vector<std::string>{otherOrigin});
  EXPECT_EQ(slurp(manifest), slurp(copyOf(browser::vivaldi)));
  EXPECT_FALSE(fs::exists(hostFolder / otherID)) << "no copy is needed when all browsers change";
}

TEST_F(Tool, InstallAfterTheFolderMovedNamesTheHostWhereItIsNow) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  const fs::path moved = dir.path() / "moved";
  fs::rename(hostFolder, moved);
  const fs::path movedHost = moved / "brenvale-host";
  const auto status = run({"status", "--host", movedHost.string(), "--browser", "chrome"});
  EXPECT_EQ(status.ExitStatus, 1);
  EXPECT_TRUE(contains(status.Out, "does not exist")) << status.Out;

  const auto again = run({"install", "--host", movedHost.string(), "--extension-id", id});
  ASSERT_EQ(again.ExitStatus, 0) << again.Err;
  EXPECT_EQ(lineStarting(again.Out, "Host manifest"),
            "Host manifest " + (moved / "com.okomari.brenvale.json").string() + ": written, for " +
                origin);
  EXPECT_EQ(slurp(moved / "com.okomari.brenvale.json"), manifestText(movedHost.string(), id));
  EXPECT_EQ(run({"status", "--host", movedHost.string()}).ExitStatus, 0);
}

TEST_F(Tool, TakesAPastedIDOrOriginWithBlanksAround) {
  for (const std::string& pasted : {"  " + id + "\t", origin + "\n",
                                    "\xC2\xA0"
                                    "chrome-extension://" +
                                        id + " "}) {
    const auto installed = run({"install", "--host", hostFile.string(), "--extension-id", pasted,
                                "--browser", "chromium"});
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
    EXPECT_EQ(decodeManifest(slurp(copyOf(browser::chromium)), manifestReader::browser)->Allowed,
              std::vector<std::string>{origin});
  }
}

TEST_F(Tool, GivesEachExtensionIDItsOwnCopyOfTheHost) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  const fs::path copyFolder = hostFolder / otherID;
  const fs::path copyHost = copyFolder / "brenvale-host";
  const fs::path copyManifest = copyFolder / "com.okomari.brenvale.json";

  // Edge gets another extension: the manifest beside the host stays Chrome's and the others'.
  const auto edge =
      run({"install", "--host", hostFile.string(), "--extension-id", otherID, "--browser", "edge"});
  ASSERT_EQ(edge.ExitStatus, 0) << edge.Err;
  EXPECT_EQ(lineStarting(edge.Out, "Host copy"),
            "Host copy for " + otherOrigin + " " + copyHost.string() +
                ": written, with its manifest " + copyManifest.string() +
                " (the manifest beside the host admits " + origin +
                ", and Google Chrome's registration for you, Chromium's registration for you, "
                "Brave's registration for you and Vivaldi's registration for you use it)");
  EXPECT_EQ(slurp(copyHost), slurp(hostFile));
  EXPECT_EQ(fs::status(copyHost).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(slurp(copyManifest), manifestText(copyHost.string(), otherID));
  EXPECT_EQ(slurp(copyOf(browser::edge)), slurp(copyManifest));
  EXPECT_EQ(decodeManifest(slurp(manifest), manifestReader::browser)->Allowed,
            std::vector<std::string>{origin});
  EXPECT_EQ(slurp(copyOf(browser::chrome)), slurp(manifest));

  const auto status = run(command("status"));
  EXPECT_EQ(status.ExitStatus, 0) << status.Out;
  EXPECT_EQ(lineStarting(status.Out, "Host copy"),
            "Host copy for " + otherOrigin + " " + copyHost.string() + ": admits " + otherOrigin);
  EXPECT_EQ(lineStarting(status.Out, "chrome: "),
            "chrome: admits " + origin + " (the registration for you)");
  EXPECT_EQ(lineStarting(status.Out, "edge: "),
            "edge: admits " + otherOrigin + " (the registration for you)");
  EXPECT_TRUE(
      contains(status.Out, "; leads to the copy for " + otherOrigin + " " + copyHost.string()))
      << status.Out;

  // Back to the first extension: the copy is used no more and goes.
  const auto back = run(command("install", {"--browser", "edge"}));
  ASSERT_EQ(back.ExitStatus, 0) << back.Err;
  EXPECT_EQ(lineStarting(back.Out, "Host manifest"),
            "Host manifest " + manifest.string() + ": kept, for " + origin);
  EXPECT_EQ(lineStarting(back.Out, "Host copy"), "Host copy for " + otherOrigin + " " +
                                                     copyHost.string() +
                                                     ": removed, no registration uses it any more");
  EXPECT_FALSE(fs::exists(copyFolder));
  EXPECT_EQ(slurp(copyOf(browser::edge)), slurp(manifest));
}

// What a package runs after an upgrade: each browser keeps the extension chosen for it, the
// copies become the new host, and only a browser without a registration gets the given id.
TEST_F(Tool, KeepRegisteredKeepsEachBrowsersExtensionAndRefreshesTheCopies) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  ASSERT_EQ(
      run({"install", "--host", hostFile.string(), "--extension-id", otherID, "--browser", "edge"})
          .ExitStatus,
      0);
  const fs::path copyHost = hostFolder / otherID / "brenvale-host";
  dir.write(copyHost.lexically_relative(dir.path()), "#!/bin/sh\n# the version before\n");
  fs::remove(copyOf(browser::chromium));
  const std::string edgeBefore = slurp(copyOf(browser::edge));

  const auto kept = run(command("install", {"--keep-registered"}));
  ASSERT_EQ(kept.ExitStatus, 0) << kept.Err;
  EXPECT_EQ(kept.Err, "");
  EXPECT_EQ(slurp(copyHost), slurp(hostFile));
  EXPECT_EQ(lineStarting(kept.Out, "Host copy"), "Host copy for " + otherOrigin + " " +
                                                     copyHost.string() +
                                                     ": brought up to date with the host");
  EXPECT_EQ(slurp(copyOf(browser::edge)), edgeBefore);
  EXPECT_EQ(lineStarting(kept.Out, "edge: "),
            "edge: kept " + copyOf(browser::edge).string() + ", for " + otherOrigin);
  EXPECT_EQ(lineStarting(kept.Out, "chrome: "),
            "chrome: kept " + copyOf(browser::chrome).string() + ", for " + origin);
  EXPECT_EQ(slurp(copyOf(browser::chromium)), slurp(manifest));
  EXPECT_EQ(lineStarting(kept.Out, "chromium: "),
            "chromium: registered at " + copyOf(browser::chromium).string());
  EXPECT_EQ(run(command("status")).ExitStatus, 0);

  // Every browser on the other extension through the manifest beside the host: nothing to do,
  // and no copy is made for an id that no browser is to admit.
  ASSERT_EQ(run({"install", "--host", hostFile.string(), "--extension-id", otherID}).ExitStatus, 0);
  const auto before = snapshot();
  const auto nothing = run(command("install", {"--keep-registered"}));
  ASSERT_EQ(nothing.ExitStatus, 0) << nothing.Err;
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(lineStarting(nothing.Out, "vivaldi: "),
            "vivaldi: kept " + copyOf(browser::vivaldi).string() + ", for " + otherOrigin);
}

// The manifest beside the host, used by registrations that this run cannot see (another home's,
// another user's): install leaves it as it is and gives the new extension a copy, as for another
// browser, and uninstall leaves it where it is another user's.
TEST_F(Tool, AManifestBesideTheHostThatNoRegistrationHereUsesIsKept) {
  ASSERT_EQ(run(command("install", {"--browser", "chrome"})).ExitStatus, 0);
  const std::string theirs = slurp(manifest);
  const fs::path otherHome = dir.path() / "home2";
  fs::create_directories(otherHome);
  const std::vector<std::string> elsewhere{"HOME=" + otherHome.string(),
                                           "XDG_CONFIG_HOME=" + (otherHome / ".config").string(),
                                           "PATH=/usr/bin:/bin"};
  const fs::path copyHost = hostFolder / otherID / "brenvale-host";
  const auto installed = runWith(
      {"install", "--host", hostFile.string(), "--extension-id", otherID, "--browser", "edge"},
      elsewhere);
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  EXPECT_EQ(lineStarting(installed.Out, "Host copy"),
            "Host copy for " + otherOrigin + " " + copyHost.string() +
                ": written, with its manifest " +
                (copyHost.parent_path() / "com.okomari.brenvale.json").string() +
                " (the manifest beside the host admits " + origin +
                ", and no registration that this run can see uses it: another user's may)");
  EXPECT_EQ(slurp(manifest), theirs);
  EXPECT_EQ(run(command("status", {"--browser", "chrome"})).ExitStatus, 0);

  if (::geteuid() != 0) return;  // another user's file needs root to be made
  ASSERT_EQ(::chown(manifest.c_str(), 4242, 4242), 0);
  const auto removed = runWith({"uninstall", "--host", hostFile.string()}, elsewhere);
  EXPECT_EQ(removed.ExitStatus, 0) << removed.Err;
  EXPECT_EQ(lineStarting(removed.Out, "Host manifest"),
            "Host manifest " + manifest.string() +
                ": kept: it belongs to uid 4242, whose registrations this run cannot see");
  EXPECT_EQ(slurp(manifest), theirs);
  EXPECT_FALSE(fs::exists(copyHost));
  ASSERT_EQ(::chown(manifest.c_str(), 0, 0), 0);
}

// A machine-wide registration for another extension, where the host's folder cannot be written
// (a package's): its copy goes into the machine's folder, which every user may run from
// whatever root's umask, never into root's own. Needs root; skipped without.
TEST_F(Tool, AMachineWideCopyGoesWhereEveryUserCanRunIt) {
  if (::geteuid() != 0 || !fs::is_directory("/etc/opt") || !fs::is_directory("/var/lib"))
    GTEST_SKIP() << "a machine-wide run needs root, and an /etc/opt and /var/lib to cover";
  fs::create_directories(machineFolder);
  const auto machine = [&](std::vector<std::string> args, bool readOnlyHost) {
    return runWith(isolated(args, readOnlyHost), environment(), "/usr/bin/unshare");
  };
  ASSERT_EQ(machine({"install", "--system", "--host", hostFile.string(), "--extension-id", id,
                     "--browser", "chrome"},
                    false)
                .ExitStatus,
            0);
  const auto installed = machine({"install", "--system", "--host", hostFile.string(),
                                  "--extension-id", otherID, "--browser", "edge"},
                                 true);
  ASSERT_NE(installed.ExitStatus, 99) << installed.Err;
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  const fs::path copies = machineData / "com.okomari.brenvale";
  const std::string shown = "/var/lib/com.okomari.brenvale/" + otherID;
  EXPECT_EQ(lineStarting(installed.Out, "Host copy"),
            "Host copy for " + otherOrigin + " " + shown +
                "/brenvale-host: written, with its manifest " + shown +
                "/com.okomari.brenvale.json (you cannot write into the host's folder " +
                hostFolder.string() + ")");
  for (const fs::path& folder : {copies, copies / otherID})
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0755)) << folder;
  EXPECT_EQ(fs::status(copies / otherID / "brenvale-host").permissions() & fs::perms::others_exec,
            fs::perms::others_exec);
  EXPECT_TRUE(contains(slurp(machineFolder / "edge/native-messaging-hosts/com.okomari.brenvale.json"),
                       shown + "/brenvale-host"));
  EXPECT_FALSE(fs::exists(home / ".local")) << "nothing in root's own folder";

  const auto status = machine({"status", "--host", hostFile.string(), "--browser", "edge"}, true);
  EXPECT_EQ(status.ExitStatus, 0) << status.Out;
  const auto removed = machine({"uninstall", "--system", "--host", hostFile.string()}, false);
  EXPECT_EQ(removed.ExitStatus, 0) << removed.Out << removed.Err;
  EXPECT_TRUE(fs::is_empty(machineData)) << "the machine's folder goes with its last copy";
}

// What install says is what it did: a copy whose program it brought up to date is not "kept";
// a path that holds a line feed is shown quoted, on its one line.
TEST_F(Tool, SaysOnlyWhatItDid) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  ASSERT_EQ(run({"install", "--host", hostFile.string(), "--extension-id", otherID, "--browser",
                 "edge"})
                .ExitStatus,
            0);
  const fs::path copyHost = hostFolder / otherID / "brenvale-host";
  dir.write(copyHost.lexically_relative(dir.path()), "#!/bin/sh\n# the version before\n");
  const auto again = run({"install", "--host", hostFile.string(), "--extension-id", otherID,
                          "--browser", "edge"});
  ASSERT_EQ(again.ExitStatus, 0) << again.Err;
  EXPECT_EQ(lineStarting(again.Out, "Host copy"),
            "Host copy for " + otherOrigin + " " + copyHost.string() +
                ": brought up to date with the host, with its manifest " +
                (copyHost.parent_path() / "com.okomari.brenvale.json").string());
  EXPECT_EQ(slurp(copyHost), slurp(hostFile));
  const auto kept = run({"install", "--host", hostFile.string(), "--extension-id", otherID,
                         "--browser", "edge"});
  EXPECT_TRUE(contains(lineStarting(kept.Out, "Host copy"), ": kept, with its manifest "))
      << kept.Out;

  const fs::path odd = dir.write("new\nline/brenvale-host", "#!/bin/sh\nexit 0\n");
  fs::permissions(odd, fs::perms::owner_all);
  const auto installed =
      run({"install", "--host", odd.string(), "--extension-id", id, "--browser", "chrome"});
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  EXPECT_EQ(installed.Out, "Host manifest \"" + dir.path().string() +
                               "/new\\nline/com.okomari.brenvale.json\": written, for " + origin +
                               "\nchrome: registered at " + copyOf(browser::chrome).string() +
                               "\n");
}

// An installation in another folder takes over the registrations of this one, each browser on
// the extension it admits, as an installer that is given another folder does; uninstalling the
// first then keeps them, as another installation's.
TEST_F(Tool, InstallMovesTheRegistrationsOfAnotherInstallationKeepingEachExtension) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  ASSERT_EQ(run({"install", "--host", hostFile.string(), "--extension-id", otherID, "--browser",
                 "edge"})
                .ExitStatus,
            0);
  const fs::path newHost = dir.write("elsewhere/brenvale-host", "#!/bin/sh\nexit 0\n");
  fs::permissions(newHost, fs::perms::owner_all);
  const fs::path newCopy = newHost.parent_path() / otherID / "brenvale-host";
  const auto moved = run({"install", "--host", newHost.string(), "--move-from", hostFile.string(),
                          "--keep-registered", "--extension-id", id});
  ASSERT_EQ(moved.ExitStatus, 0) << moved.Err;
  EXPECT_EQ(lineStarting(moved.Out, "edge: "),
            "edge: registered at " + copyOf(browser::edge).string());
  EXPECT_EQ(decodeManifest(slurp(copyOf(browser::edge)), manifestReader::browser)->Path,
            newCopy.string());
  EXPECT_EQ(decodeManifest(slurp(copyOf(browser::chrome)), manifestReader::browser)->Path,
            newHost.string());
  const auto status = run({"status", "--host", newHost.string()});
  EXPECT_EQ(status.ExitStatus, 0) << status.Out;
  EXPECT_EQ(lineStarting(status.Out, "edge: "),
            "edge: admits " + otherOrigin + " (the registration for you)");

  const auto removed = run(command("uninstall"));
  EXPECT_EQ(removed.ExitStatus, 0) << removed.Out << removed.Err;
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_FALSE(fs::exists(hostFolder / otherID));
  EXPECT_EQ(run({"status", "--host", newHost.string()}).ExitStatus, 0);
}

TEST_F(Tool, UninstallRemovesTheCopiesAndOnlyWhatIsUnused) {
  ASSERT_EQ(run(command("install", {"--browser", "chrome", "--browser", "edge"})).ExitStatus, 0);
  ASSERT_EQ(run({"install", "--host", hostFile.string(), "--extension-id", otherID, "--browser",
                 "chromium"})
                .ExitStatus,
            0);
  ASSERT_TRUE(fs::exists(hostFolder / otherID));

  const auto chromeOnly = run(command("uninstall", {"--browser", "chrome"}));
  ASSERT_EQ(chromeOnly.ExitStatus, 0) << chromeOnly.Err;
  EXPECT_EQ(lineStarting(chromeOnly.Out, "Host manifest"),
            "Host manifest " + manifest.string() +
                ": kept, Microsoft Edge's registration for you uses it");
  EXPECT_TRUE(fs::exists(manifest));
  EXPECT_TRUE(fs::exists(hostFolder / otherID));

  const auto rest = run(command("uninstall"));
  ASSERT_EQ(rest.ExitStatus, 0) << rest.Err;
  EXPECT_EQ(lineStarting(rest.Out, "Host copy"),
            "Host copy for " + otherOrigin + " " + (hostFolder / otherID).string() + ": removed");
  EXPECT_FALSE(fs::exists(hostFolder / otherID));
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_TRUE(fs::exists(hostFile));
}

TEST_F(Tool, WorksOnlyWithTheNamedBrowsers) {
  const auto installed = run(command("install", {"--browser", "edge", "--browser", "BRAVE"}));
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  for (const browser b : allBrowsers)
    EXPECT_EQ(fs::exists(copyOf(b)), b == browser::edge || b == browser::brave) << browserName(b);
  EXPECT_EQ(lineStarting(installed.Out, "chrome: "), "");

  const auto chrome = run(command("status", {"--browser", "chrome"}));
  EXPECT_EQ(chrome.ExitStatus, 1);
  EXPECT_EQ(lineStarting(chrome.Out, "chrome: "), "chrome: not registered");
  EXPECT_EQ(lineStarting(chrome.Out, "edge: "), "");
  const auto both = run(command("status", {"--browser", "edge", "--browser", "brave"}));
  EXPECT_EQ(both.ExitStatus, 0) << both.Out;

  const auto removed = run(command("uninstall", {"--browser=edge"}));
  ASSERT_EQ(removed.ExitStatus, 0) << removed.Err;
  EXPECT_FALSE(fs::exists(copyOf(browser::edge)));
  EXPECT_TRUE(fs::exists(copyOf(browser::brave)));
  EXPECT_TRUE(fs::exists(manifest));
  EXPECT_EQ(lineStarting(removed.Out, "Host manifest"),
            "Host manifest " + manifest.string() + ": kept, Brave's registration for you uses it");
}

TEST_F(Tool, UninstallRemovesOnlyThisInstallationsRegistrations) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  const std::string theirs = manifestText("/opt/elsewhere/brenvale-host", id);
  replaceCopy(browser::chrome, theirs);

  const auto removed = run(command("uninstall"));
  ASSERT_EQ(removed.ExitStatus, 0) << removed.Err;
  EXPECT_EQ(lineStarting(removed.Out, "chrome: "),
            "chrome: kept " + copyOf(browser::chrome).string() +
                ": it leads to another installation, /opt/elsewhere/brenvale-host "
                "(--any-installation removes it too)");
  EXPECT_EQ(slurp(copyOf(browser::chrome)), theirs);
  EXPECT_FALSE(fs::exists(copyOf(browser::edge)));
  EXPECT_FALSE(fs::exists(manifest));

  const auto any = run(command("uninstall", {"--any-installation"}));
  ASSERT_EQ(any.ExitStatus, 0) << any.Err;
  EXPECT_EQ(lineStarting(any.Out, "chrome: "),
            "chrome: removed " + copyOf(browser::chrome).string());
  EXPECT_FALSE(fs::exists(copyOf(browser::chrome)));
}

TEST_F(Tool, NothingToRemoveOnAReadOnlyFileSystemIsSuccess) {
  // Read-only bind mounts in a mount namespace of the test's own, where the system allows one.
  const std::vector<std::string> env = environment();
  if (runWith({"-rm", "true"}, env, "/usr/bin/unshare").ExitStatus != 0)
    GTEST_SKIP() << "no mount namespace for this user";
  fs::create_directories(config);
  const std::string script =
      "for d in \"$HOSTS\" \"$CONFIG\"; do mount --bind \"$d\" \"$d\" && "
      "mount -o remount,ro,bind \"$d\" \"$d\" || exit 99; done; exec \"$@\"";
  std::vector<std::string> withMounts = env;
  withMounts.push_back("HOSTS=" + hostFolder.string());
  withMounts.push_back("CONFIG=" + config.string());
  const auto removed = runWith({"-rm", "/bin/sh", "-c", script, "sh", BRENVALE_REGISTER_PATH,
                                "uninstall", "--host", hostFile.string()},
                               withMounts, "/usr/bin/unshare");
  ASSERT_NE(removed.ExitStatus, 99) << "the bind mounts failed: " << removed.Err;
  EXPECT_EQ(removed.ExitStatus, 0) << removed.Out << removed.Err;
  EXPECT_EQ(removed.Err, "");
  EXPECT_TRUE(contains(removed.Out, "Host manifest " + manifest.string() + ": not there"));
}

// A registration that cannot be removed (its folder read-only, in a mount namespace of the
// test's own) brings back those removed before it: a removal that fails loses nothing that was
// chosen, and says so.
TEST_F(Tool, AnUninstallThatCannotRemoveEveryRegistrationChangesNothing) {
  if (runWith({"-rm", "true"}, environment(), "/usr/bin/unshare").ExitStatus != 0)
    GTEST_SKIP() << "no mount namespace for this user";
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  ASSERT_EQ(run({"install", "--host", hostFile.string(), "--extension-id", otherID, "--browser",
                 "edge"})
                .ExitStatus,
            0);
  const auto before = snapshot();
  std::vector<std::string> env = environment();
  env.push_back("FOLDER=" + copyOf(browser::vivaldi).parent_path().string());
  const auto failed = runWith(
      {"-rm", "/bin/sh", "-c",
       "mount --bind \"$FOLDER\" \"$FOLDER\" && mount -o remount,ro,bind \"$FOLDER\" "
       "\"$FOLDER\" || exit 99; exec \"$@\"",
       "sh", BRENVALE_REGISTER_PATH, "uninstall", "--host", hostFile.string()},
      env, "/usr/bin/unshare");
  ASSERT_NE(failed.ExitStatus, 99) << failed.Err;
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_EQ(failed.Out, "");
  EXPECT_TRUE(contains(failed.Err, "cannot remove " + copyOf(browser::vivaldi).string() +
                                       ": Read-only file system"))
      << failed.Err;
  EXPECT_TRUE(contains(failed.Err, "nothing was changed: the changes of this run are undone"))
      << failed.Err;
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(run(command("status")).ExitStatus, 0);
}

TEST_F(Tool, RefusesABadExtensionIDWritingNothing) {
  const auto before = snapshot();
  for (const std::string& bad :
       {std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'A'),
        std::string(31, 'a') + "q", std::string(""), "chrome-extension://" + id + "/x",
        std::string("chrome-extension://")}) {
    const auto refused = run({"install", "--host", hostFile.string(), "--extension-id", bad});
    EXPECT_EQ(refused.ExitStatus, 2) << bad;
    EXPECT_TRUE(contains(refused.Err, "extension id")) << refused.Err;
    EXPECT_EQ(refused.Out, "");
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Tool, RefusesAHostThatIsMissingOrCannotRunWritingNothing) {
  fs::permissions(hostFile, fs::perms::owner_read | fs::perms::owner_write);
  const auto before = snapshot();
  const struct {
    fs::path host;
    std::string says;
  } cases[] = {
      {hostFolder / "gone" / "brenvale-host", " does not exist"},
      {hostFolder, " is not a file"},
      {hostFile, " cannot be run: it is not marked as a program (chmod +x)"},
  };
  for (const auto& c : cases) {
    const auto refused = run({"install", "--extension-id", id, "--host", c.host.string()});
    EXPECT_EQ(refused.ExitStatus, 1) << c.host;
    EXPECT_EQ(refused.Err,
              "brenvale-register: the host program " + c.host.string() + c.says + "\n");
  }
  EXPECT_EQ(snapshot(), before);

  const auto status = run(command("status"));
  EXPECT_EQ(status.ExitStatus, 1);
  EXPECT_EQ(lineStarting(status.Out, "Host program"),
            "Host program " + hostFile.string() + ": cannot be run");
}

TEST_F(Tool, LeavesOutABrowserThatCannotBeRegisteredWhenNoneIsNamed) {
  // A file where Vivaldi's folder must go, which stops root as well as anyone.
  dir.write(config.lexically_relative(dir.path()) / "vivaldi", "not a folder");
  const auto installed = run(command("install"));
  EXPECT_EQ(installed.ExitStatus, 0) << installed.Err;
  EXPECT_TRUE(contains(
      installed.Err, "cannot create the folder " + copyOf(browser::vivaldi).parent_path().string() +
                         ": " + (config / "vivaldi").string() + " is a file, not a folder"))
      << installed.Err;
  EXPECT_FALSE(contains(installed.Err, "nothing was changed"));
  EXPECT_EQ(lineStarting(installed.Out, "vivaldi: "),
            "vivaldi: not registered: " + copyOf(browser::vivaldi).string() +
                " could not be written (see above)");
  for (const browser b : {browser::chrome, browser::edge, browser::chromium, browser::brave})
    EXPECT_EQ(slurp(copyOf(b)), slurp(manifest)) << browserName(b);

  const auto status = run(command("status"));
  EXPECT_EQ(status.ExitStatus, 1);
  EXPECT_EQ(lineStarting(status.Out, "vivaldi: "), "vivaldi: not registered");
}

TEST_F(Tool, UndoesEverythingWhenANamedBrowserCannotBeRegistered) {
  // An earlier registration for Chrome: it must come back as it was.
  dir.write(manifest.lexically_relative(dir.path()), "earlier manifest\n");
  dir.write(copyOf(browser::chrome).lexically_relative(dir.path()), "earlier copy\n");
  dir.write(config.lexically_relative(dir.path()) / "vivaldi", "not a folder");
  const auto before = snapshot();

  const auto failed = run(command("install", {"--browser", "chrome", "--browser", "vivaldi"}));
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_EQ(failed.Out, "");
  EXPECT_TRUE(contains(failed.Err, (config / "vivaldi").string() + " is a file, not a folder"))
      << failed.Err;
  EXPECT_TRUE(contains(failed.Err, "nothing was changed")) << failed.Err;
  EXPECT_EQ(snapshot(), before);
}

// A link at a registration path to another's file of mode 0600, a named pipe at another: the
// undo puts the link and the pipe back themselves, and the file they lead to is never touched.
TEST_F(Tool, UndoesALinkOrAPipeAtARegistrationPathAsItself) {
  const fs::path secret = dir.write("elsewhere/secret.json", "another's secret");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(copyOf(browser::chrome).parent_path());
  fs::create_symlink(secret, copyOf(browser::chrome));
  fs::create_directories(copyOf(browser::edge).parent_path());
  ASSERT_EQ(::mkfifo(copyOf(browser::edge).c_str(), 0600), 0);
  dir.write(config.lexically_relative(dir.path()) / "vivaldi", "not a folder");
  const auto before = snapshot();

  // Named browsers are all or nothing.
  const std::vector<std::string> named{"--browser", "chrome",    "--browser",
                                       "edge",      "--browser", "vivaldi"};
  const auto failed = run(command("install", named));
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_TRUE(contains(failed.Err, "nothing was changed")) << failed.Err;
  EXPECT_EQ(snapshot(), before);

  // Where nothing fails, the link and the pipe are replaced themselves by the manifest.
  fs::remove(config / "vivaldi");
  const auto installed = run(command("install", named));
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  EXPECT_FALSE(fs::is_symlink(copyOf(browser::chrome)));
  EXPECT_EQ(slurp(copyOf(browser::chrome)), slurp(manifest));
  EXPECT_EQ(slurp(copyOf(browser::edge)), slurp(manifest));
  EXPECT_EQ(slurp(secret), "another's secret");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(copyOf(browser::chrome).parent_path()),
                          fs::directory_iterator()),
            1);
}

TEST_F(Tool, UndoesEverythingWhenNoBrowserCanBeRegistered) {
  dir.write(config.lexically_relative(dir.path()), "config is a file");
  const auto before = snapshot();
  for (const auto& more :
       {std::vector<std::string>{"--browser", "chromium"}, std::vector<std::string>{}}) {
    const auto failed = run(command("install", more));
    EXPECT_EQ(failed.ExitStatus, 1);
    EXPECT_TRUE(contains(failed.Err, config.string() + " is a file, not a folder")) << failed.Err;
    EXPECT_TRUE(contains(failed.Err, "nothing was changed")) << failed.Err;
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(Tool, UninstallLeavesEverythingElseAlone) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  std::vector<fs::path> others{hostFolder / "notes.txt",
                               hostFolder / "com.okomari.brenvale.json.bak"};
  for (const browser b : allBrowsers)
    others.push_back(copyOf(b).parent_path() / "com.other.host.json");
  for (const fs::path& other : others) dir.write(other.lexically_relative(dir.path()), "theirs");

  ASSERT_EQ(run(command("uninstall")).ExitStatus, 0);
  for (const fs::path& other : others) EXPECT_EQ(slurp(other), "theirs") << other;
  EXPECT_FALSE(fs::exists(manifest));
}

TEST_F(Tool, StatusTellsWhatEachBrowserAdmitsAndThroughWhat) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  const fs::path elsewhere = dir.write("elsewhere/brenvale-host", "#!/bin/sh\n");
  fs::permissions(elsewhere, fs::perms::owner_all);
  dir.write("elsewhere/com.okomari.brenvale.json", manifestText(elsewhere.string(), id));
  replaceCopy(browser::chrome, manifestText(elsewhere.string(), id));
  replaceCopy(browser::edge, manifestText(hostFile.string(), otherID));
  replaceCopy(browser::chromium, "{broken");
  fs::remove(copyOf(browser::vivaldi));

  const auto status = run(command("status"));
  EXPECT_EQ(status.ExitStatus, 1);
  EXPECT_EQ(lineStarting(status.Out, "chrome: "),
            "chrome: admits " + origin + ", but through another installation's host " +
                elsewhere.string() + " (the registration for you)");
  EXPECT_EQ(lineStarting(status.Out, "edge: "), "edge: broken: the host it starts refuses " +
                                                    otherOrigin + ": its manifest admits " +
                                                    origin);
  EXPECT_TRUE(lineStarting(status.Out, "chromium: ")
                  .starts_with("chromium: broken: the registration for you: it is not a valid "
                               "host manifest ("))
      << status.Out;
  EXPECT_EQ(lineStarting(status.Out, "brave: "),
            "brave: admits " + origin + " (the registration for you)");
  EXPECT_EQ(lineStarting(status.Out, "vivaldi: "), "vivaldi: not registered");

  fs::remove(manifest);
  const auto noManifest = run(command("status", {"--browser", "brave"}));
  EXPECT_EQ(noManifest.ExitStatus, 1);
  EXPECT_EQ(lineStarting(noManifest.Out, "brave: "), "brave: broken: the host it starts refuses " +
                                                         origin + ": there is no manifest " +
                                                         manifest.string() + " beside it");
}

TEST_F(Tool, StatusShowsBothPlacesOfEachBrowser) {
  ASSERT_EQ(run(command("install", {"--browser", "brave"})).ExitStatus, 0);
  const auto status = run(command("status", {"--browser", "brave"}));
  const std::string chromeMachine =
      "/etc/opt/chrome/native-messaging-hosts/com.okomari.brenvale.json";
  EXPECT_TRUE(contains(status.Out, "brave: admits " + origin + " (the registration for you)\n" +
                                       "  for you: registered at " +
                                       copyOf(browser::brave).string()))
      << status.Out;
  EXPECT_TRUE(contains(status.Out, "  machine-wide: not registered (nothing at " + chromeMachine +
                                       "); Brave reads Google Chrome's registration\n"))
      << status.Out;
}

TEST_F(Tool, FindsTheUserFoldersWhereTheBrowsersDo) {
  // A relative $XDG_CONFIG_HOME does not count; neither does an empty one.
  for (const std::string_view xdg :
       {"XDG_CONFIG_HOME=relative/config", "XDG_CONFIG_HOME=", "PATH=/bin"}) {
    SCOPED_TRACE(xdg);
    const std::vector<std::string> env{"HOME=" + home.string(), std::string(xdg),
                                       "PATH=/usr/bin:/bin"};
    ASSERT_EQ(runWith(command("install", {"--browser", "chrome"}), env).ExitStatus, 0);
    EXPECT_TRUE(
        fs::exists(home / ".config/google-chrome/NativeMessagingHosts/com.okomari.brenvale.json"));
    ASSERT_EQ(runWith(command("uninstall"), env).ExitStatus, 0);
    EXPECT_FALSE(fs::exists(home / ".config")) << "install created it, uninstall removes it";
  }
  EXPECT_FALSE(fs::exists(config));
}

TEST_F(Tool, WithoutAHomeNothingIsWritten) {
  const auto before = snapshot();
  const auto failed = runWith(command("install"), {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_TRUE(contains(failed.Err, "cannot find your configuration folder")) << failed.Err;
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Tool, TheDefaultHostIsTheOneBesideTheTool) {
  const fs::path tool = hostFolder / "brenvale-register";
  fs::copy_file(BRENVALE_REGISTER_PATH, tool);
  const auto installed = runWith({"install", "--extension-id", id}, environment(), tool.string());
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  auto content = decodeManifest(slurp(manifest), manifestReader::browser);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->Path, hostFile.string());
  EXPECT_EQ(slurp(copyOf(browser::edge)), slurp(manifest));
  EXPECT_EQ(runWith({"status"}, environment(), tool.string()).ExitStatus, 0);
}

TEST_F(Tool, UsageErrorsExitWithTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"register"},
           {"status", "--browser", "firefox"},
           {"uninstall", "--extension-id", id},
           {"status", "--system"},
           {"check", "--mode", "staging"},
           {"status", "--summary"},
           {"install", "--extension-id", id, "--any-installation"},
           {"uninstall", "--keep-registered"}}) {
    const auto refused = run(args);
    EXPECT_EQ(refused.ExitStatus, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(refused.Out, "");
    EXPECT_TRUE(contains(refused.Err, "Run brenvale-register --help")) << refused.Err;
  }
  const auto help = run({"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_TRUE(help.Out.starts_with("brenvale-register: ")) << help.Out;
  const auto version = run({"--version"});
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_EQ(version.Out, "brenvale-register " BRENVALE_VERSION "\n");
  EXPECT_EQ(version.Err, "");
}

}  // namespace
}  // namespace brenvale::registration
