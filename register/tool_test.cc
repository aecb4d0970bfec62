// The built tool, run as a child process against a home and configuration folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "register/locations.h"
#include "register/manifest.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The line of the output that starts with start; empty when there is none.
std::string lineStarting(const std::string& text, std::string_view start) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.starts_with(start)) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    hostFile = dir.write("Jürgen Ω/Stream & Co/brenvale-host", "#!/bin/sh\nexit 0\n");
    fs::permissions(hostFile, fs::perms::owner_all);
  }

  testing::childOutcome run(const std::vector<std::string>& args) const {
    return runWith(args, environment());
  }

  testing::childOutcome runWith(const std::vector<std::string>& args,
                                const std::vector<std::string>& env,
                                const std::string& program = BRENVALE_REGISTER_PATH) const {
    return testing::runChild(program, args, env);
  }

  std::vector<std::string> environment() const {
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(), "PATH=/usr/bin:/bin"};
  }

  // install/status/uninstall for this test's host, with more arguments.
  std::vector<std::string> command(std::string name, std::vector<std::string> more = {}) const {
    std::vector<std::string> args{std::move(name), "--host", hostFile.string()};
    if (args[0] == "install") more.insert(more.begin(), {"--extension-id", id});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  fs::path copyOf(browser b) const {
    return hostsFolder(osFamily::gnuLinux, scope::user, b, config) / "com.okomari.brenvale.json";
  }

  // Every entry below the test's folder with its mode, the files' content and where links
  // lead: two snapshots are equal when a run has left nothing behind.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      const fs::file_status status = entry.symlink_status();
      std::string& seen = all[entry.path().string()];
      if (fs::is_symlink(status))
        seen = "<link to " + fs::read_symlink(entry.path()).string() + ">";
      else if (fs::is_regular_file(status))
        seen = slurp(entry.path());
      else
        seen = fs::is_directory(status) ? "<folder>" : "<other>";
      seen += " " + std::to_string(static_cast<unsigned>(status.permissions()));
    }
    return all;
  }

  testing::tempDir dir;
  fs::path home = dir.path() / "home";
  fs::path config = dir.path() / "config";
  fs::path hostFolder = dir.path() / "Jürgen Ω" / "Stream & Co";
  fs::path manifest = hostFolder / "com.okomari.brenvale.json";
  fs::path hostFile;
};

TEST_F(Tool, InstallsForEveryBrowserAndUninstallsAgain) {
  const auto installed = run(command("install"));
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  EXPECT_EQ(installed.Err, "");
  const std::string expected =
      R"({"name":"com.okomari.brenvale","description":"Brenvale stream control","path":")" +
      dir.path().string() + R"(/Jürgen Ω/Stream \u0026 Co/brenvale-host","type":"stdio",)" +
      R"("allowed_origins":[")" + origin + "\"]}\n";
  EXPECT_EQ(slurp(manifest), expected);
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
  ASSERT_EQ(status.ExitStatus, 0) << status.Err;
  EXPECT_EQ(lineStarting(status.Out, "Host manifest"),
            "Host manifest " + manifest.string() + ": present, for " + origin);
  for (const browser b : allBrowsers)
    EXPECT_EQ(lineStarting(status.Out, std::string(browserName(b)) + ": "),
              std::string(browserName(b)) + ": registered at " + copyOf(b).string() + ", for " +
                  origin + "; the manifest of this host");

  const auto removed = run(command("uninstall"));
  ASSERT_EQ(removed.ExitStatus, 0) << removed.Err;
  EXPECT_TRUE(contains(removed.Out, "Host manifest " + manifest.string() + ": removed"));
  EXPECT_FALSE(fs::exists(manifest));
  for (const browser b : allBrowsers) {
    EXPECT_FALSE(fs::exists(copyOf(b)));
    EXPECT_TRUE(fs::is_directory(copyOf(b).parent_path())) << "a folder went with the file";
    EXPECT_EQ(lineStarting(removed.Out, std::string(browserName(b)) + ": "),
              std::string(browserName(b)) + ": removed " + copyOf(b).string());
  }
  EXPECT_TRUE(fs::exists(hostFile));

  const auto after = run(command("status"));
  EXPECT_EQ(after.ExitStatus, 0);
  EXPECT_TRUE(contains(after.Out, manifest.string() + ": not there"));
  EXPECT_EQ(lineStarting(after.Out, "chrome: "),
            "chrome: not registered (nothing at " + copyOf(browser::chrome).string() + ")");

  const auto again = run(command("uninstall"));
  EXPECT_EQ(again.ExitStatus, 0) << again.Err;
  EXPECT_TRUE(contains(again.Out, "edge: not registered"));
  EXPECT_TRUE(contains(again.Out, ": not there"));
}

TEST_F(Tool, InstallAgainReplacesTheRegistrations) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  const std::string other = std::string(32, 'p');
  const auto again = run({"install", "--host", hostFile.string(), "--extension-id", other});
  ASSERT_EQ(again.ExitStatus, 0) << again.Err;
  EXPECT_EQ(readManifest(slurp(copyOf(browser::vivaldi)))->Allowed,
            std::vector<std::string>{originFor(other)});
  EXPECT_EQ(slurp(manifest), slurp(copyOf(browser::vivaldi)));
}

TEST_F(Tool, WorksOnlyWithTheNamedBrowsers) {
  const auto installed = run(command("install", {"--browser", "edge", "--browser", "BRAVE"}));
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Err;
  for (const browser b : allBrowsers)
    EXPECT_EQ(fs::exists(copyOf(b)), b == browser::edge || b == browser::brave) << browserName(b);
  EXPECT_EQ(lineStarting(installed.Out, "chrome: "), "");

  const auto status = run(command("status", {"--browser", "chrome"}));
  EXPECT_EQ(status.ExitStatus, 0);
  EXPECT_TRUE(contains(status.Out, "chrome: not registered"));
  EXPECT_EQ(lineStarting(status.Out, "edge: "), "");

  const auto removed = run(command("uninstall", {"--browser=edge"}));
  ASSERT_EQ(removed.ExitStatus, 0) << removed.Err;
  EXPECT_FALSE(fs::exists(copyOf(browser::edge)));
  EXPECT_TRUE(fs::exists(copyOf(browser::brave)));
  EXPECT_TRUE(fs::exists(manifest));
  EXPECT_TRUE(contains(removed.Out, ": kept (it is removed only when no --browser is named)"));
}

TEST_F(Tool, RefusesABadExtensionIdWritingNothing) {
  const auto before = snapshot();
  for (const std::string& bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'A'),
                                 std::string(31, 'a') + "q", std::string("")}) {
    const auto refused = run({"install", "--host", hostFile.string(), "--extension-id", bad});
    EXPECT_EQ(refused.ExitStatus, 2) << bad;
    EXPECT_TRUE(contains(refused.Err, "extension id")) << refused.Err;
    EXPECT_EQ(refused.Out, "");
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Tool, RefusesAMissingHostWritingNothing) {
  const auto before = snapshot();
  const fs::path missing = hostFolder / "gone" / "brenvale-host";
  const auto refused = run({"install", "--extension-id", id, "--host", missing.string()});
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_EQ(refused.Err,
            "brenvale-register: the host program " + missing.string() + " does not exist\n");
  const auto folder = run({"install", "--extension-id", id, "--host", hostFolder.string()});
  EXPECT_EQ(folder.ExitStatus, 1);
  EXPECT_TRUE(contains(folder.Err, hostFolder.string() + " is not a file")) << folder.Err;
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Tool, UndoesEverythingWhenARegistrationCannotBeWritten) {
  // An earlier registration for Chrome, and a file where Vivaldi's folder must go (which stops
  // root as well as anyone): the run writes the others first, then must take them all back.
  dir.write(manifest.lexically_relative(dir.path()), "earlier manifest\n");
  dir.write(copyOf(browser::chrome).lexically_relative(dir.path()), "earlier copy\n");
  dir.write(config.lexically_relative(dir.path()) / "vivaldi", "not a folder");
  const auto before = snapshot();

  const auto failed = run(command("install"));
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_EQ(failed.Out, "");
  EXPECT_TRUE(contains(failed.Err, "cannot create the folder " +
                                       copyOf(browser::vivaldi).parent_path().string() + ": " +
                                       (config / "vivaldi").string() + " is a file, not a folder"))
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

  const auto failed = run(command("install"));
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_TRUE(contains(failed.Err, "nothing was changed")) << failed.Err;
  EXPECT_EQ(snapshot(), before);

  // Where nothing fails, the link and the pipe are replaced themselves by the manifest.
  fs::remove(config / "vivaldi");
  const auto installed = run(command("install"));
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

TEST_F(Tool, UndoesTheHostManifestWhenNoRegistrationCanBeWritten) {
  dir.write(config.lexically_relative(dir.path()), "config is a file");
  const auto before = snapshot();
  const auto failed = run(command("install", {"--browser", "chromium"}));
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_TRUE(contains(failed.Err, config.string() + " is a file, not a folder")) << failed.Err;
  EXPECT_EQ(snapshot(), before);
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

TEST_F(Tool, StatusTellsWhoseManifestEachBrowserHas) {
  ASSERT_EQ(run(command("install")).ExitStatus, 0);
  const std::string otherId = std::string(32, 'b');
  dir.write(copyOf(browser::chrome).lexically_relative(dir.path()),
            manifestText("/opt/elsewhere/brenvale-host", id));
  dir.write(copyOf(browser::edge).lexically_relative(dir.path()),
            manifestText(hostFile.string(), otherId));
  dir.write(copyOf(browser::chromium).lexically_relative(dir.path()), "{broken");
  fs::remove(copyOf(browser::vivaldi));

  const auto status = run(command("status"));
  ASSERT_EQ(status.ExitStatus, 0) << status.Err;
  EXPECT_TRUE(contains(lineStarting(status.Out, "chrome: "),
                       "another host's: it names /opt/elsewhere/brenvale-host"));
  EXPECT_TRUE(contains(lineStarting(status.Out, "edge: "),
                       "for " + originFor(otherId) +
                           "; names this host but differs from the manifest beside it"));
  EXPECT_TRUE(contains(lineStarting(status.Out, "chromium: "), "is not a valid host manifest"));
  EXPECT_TRUE(contains(lineStarting(status.Out, "brave: "), "; the manifest of this host"));
  EXPECT_TRUE(contains(lineStarting(status.Out, "vivaldi: "), "vivaldi: not registered"));

  fs::remove(manifest);
  const auto noManifest = run(command("status", {"--browser", "brave"}));
  EXPECT_EQ(noManifest.ExitStatus, 0);
  EXPECT_TRUE(contains(noManifest.Out, ": not there"));
  EXPECT_TRUE(contains(lineStarting(noManifest.Out, "brave: "),
                       "names this host, but there is no manifest beside it"));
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
  auto content = readManifest(slurp(manifest));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->Path, hostFile.string());
  EXPECT_EQ(slurp(copyOf(browser::edge)), slurp(manifest));
}

TEST_F(Tool, MachineWideStatusNamesTheMachineFolders) {
  const auto status = run(command("status", {"--system"}));
  ASSERT_EQ(status.ExitStatus, 0) << status.Err;
  const std::string chrome = "/etc/opt/chrome/native-messaging-hosts/com.okomari.brenvale.json";
  EXPECT_TRUE(contains(lineStarting(status.Out, "chrome: "), chrome));
  EXPECT_TRUE(contains(lineStarting(status.Out, "brave: "), chrome));
  EXPECT_TRUE(
      contains(lineStarting(status.Out, "brave: "), "; Brave reads Google Chrome's registration"));
  EXPECT_TRUE(
      contains(lineStarting(status.Out, "edge: "), "/etc/opt/edge/native-messaging-hosts/"));
}

TEST_F(Tool, UsageErrorsExitWithTwo) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{},
                                             {"register"},
                                             {"status", "--browser", "firefox"},
                                             {"uninstall", "--extension-id", id}}) {
    const auto refused = run(args);
    EXPECT_EQ(refused.ExitStatus, 2);
    EXPECT_EQ(refused.Out, "");
    EXPECT_TRUE(contains(refused.Err, "Run brenvale-register --help")) << refused.Err;
  }
  const auto help = run({"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_TRUE(help.Out.starts_with("brenvale-register: ")) << help.Out;
}

}  // namespace
}  // namespace brenvale::registration
