// The Windows build of the tool, run under Wine against the registry of the Wine prefix in use
// (WINEPREFIX, or the user's default), which must have been started once already. Skipped
// unless BRENVALE_REGISTER_EXE names the cross-built brenvale-register.exe.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "register/browsers/manifest.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_path.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;
using testing::windowsPath;

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
const std::string chromeHosts = "HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts";
const std::string edgeHosts = "HKCU\\Software\\Microsoft\\Edge\\NativeMessagingHosts";
const std::string chromiumHosts = "HKCU\\Software\\Chromium\\NativeMessagingHosts";
const std::string ours = "\\com.okomari.brenvale";
const std::string otherHost = chromeHosts + "\\com.example.other_host";

const char* windowsTool() {
  const char* exe = std::getenv("BRENVALE_REGISTER_EXE");
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

testing::childOutcome wine(const std::vector<std::string>& args) {
  // A UTF-8 locale, so that Wine passes names with letters beyond ASCII on unchanged.
  return testing::runUnderWine(args,
                               testing::environmentWith({"WINEDEBUG=-all", "LC_ALL=C.UTF-8"}));
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

bool keyExists(const std::string& key) { return wine({"reg", "query", key}).ExitStatus == 0; }

bool hasDefaultValue(const std::string& key) {
  const auto query = wine({"reg", "query", key, "/ve"});
  return query.ExitStatus == 0 && contains(query.Out, "REG_SZ");
}

std::string utf8FromUtf16le(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = static_cast<unsigned char>(bytes[i]) |
                 static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                           static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The default value of a key as UTF-8. `reg query` prints in the console's code page, which
// loses letters; an export is UTF-16 and keeps them.
std::optional<std::string> defaultValue(const std::string& key, const fs::path& scratch) {
  const fs::path exported = scratch / "export.reg";
  fs::remove(exported);
  if (wine({"reg", "export", key, windowsPath(exported), "/y"}).ExitStatus != 0)
    return std::nullopt;
  const std::string text = utf8FromUtf16le(slurp(exported));
  const std::size_t at = text.find("\n@=\"");
  if (at == std::string::npos) return std::nullopt;
  std::string value;
  for (std::size_t i = at + 4; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value += text[i];
  }
  return value;
}

class Wine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (windowsTool() == nullptr)
      GTEST_SKIP() << "BRENVALE_REGISTER_EXE does not name the Windows build";
    removeKeys();
    fs::create_directories(folder);
    fs::copy_file(windowsTool(), tool);
    dir.write(host.lexically_relative(dir.path()), "not really a program");
  }

  void TearDown() override {
    if (windowsTool() != nullptr) removeKeys();
  }

  static void removeKeys() {
    for (const std::string& hosts : {chromeHosts, edgeHosts, chromiumHosts}) {
      wine({"reg", "delete", hosts + ours, "/f"});
      std::string machine = hosts;
      machine.replace(0, 4, "HKLM");
      wine({"reg", "delete", machine + ours, "/f"});
    }
    wine({"reg", "delete", otherHost, "/f"});
  }

  testing::childOutcome run(std::vector<std::string> args) const {
    args.insert(args.begin(), tool.string());
    return wine(args);
  }

  testing::tempDir dir;
  fs::path folder = dir.path() / "Jürgen Ω" / "Stream & Co";
  fs::path tool = folder / "brenvale-register.exe";
  fs::path host = folder / "brenvale-host.exe";
  fs::path manifest = folder / "com.okomari.brenvale.json";
};

TEST_F(Wine, InstallsStatusAndUninstallsBesideTheTool) {
  // Chromium's keys are made by install here and must go with uninstall; Edge's are as before.
  wine({"reg", "delete", "HKCU\\Software\\Chromium", "/f"});
  const bool edgeKeysBefore = keyExists(edgeHosts);
  const auto installed = run({"install", "--extension-id", id});
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Out << installed.Err;
  for (const std::string& hosts : {chromeHosts, edgeHosts, chromiumHosts}) {
    SCOPED_TRACE(hosts);
    EXPECT_TRUE(hasDefaultValue(hosts + ours));
    EXPECT_EQ(defaultValue(hosts + ours, dir.path()), windowsPath(manifest));
  }
  EXPECT_TRUE(contains(installed.Out,
                       "brave: registered at HKEY_CURRENT_USER\\Software\\Google\\Chrome"
                       "\\NativeMessagingHosts\\com.okomari.brenvale; Brave reads "
                       "Google Chrome's registration"))
      << installed.Out;

  auto written = decodeManifest(slurp(manifest), manifestReader::browser);
  ASSERT_TRUE(written) << written.error().Text;
  EXPECT_EQ(written->Name, "com.okomari.brenvale");
  EXPECT_EQ(written->Path, windowsPath(host));
  EXPECT_EQ(written->Allowed, std::vector<std::string>{origin});
  EXPECT_FALSE(slurp(manifest).starts_with("\xEF\xBB\xBF"));

  // Again over the manifest in place: the former one, kept aside for the undo, is gone after.
  const auto reinstalled = run({"install", "--extension-id", id});
  ASSERT_EQ(reinstalled.ExitStatus, 0) << reinstalled.Out << reinstalled.Err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"brenvale-host.exe", "brenvale-register.exe",
                                             "com.okomari.brenvale.json"}));

  const auto status = run({"status"});
  EXPECT_EQ(status.ExitStatus, 0) << status.Out;
  for (const std::string_view name : {"chrome: ", "edge: ", "chromium: ", "brave: ", "vivaldi: "})
    EXPECT_TRUE(contains(status.Out, std::string(name) + "admits " + origin +
                                         " (the registration "
                                         "for you"))
        << name << status.Out;
  EXPECT_TRUE(contains(status.Out,
                       "  for you: registered at HKEY_CURRENT_USER\\" + chromiumHosts.substr(5)))
      << status.Out;
  EXPECT_TRUE(contains(status.Out, "\\com.okomari.brenvale = " + windowsPath(manifest) + ", for " +
                                       origin + "; leads to the host " + windowsPath(host)))
      << status.Out;
  EXPECT_TRUE(contains(status.Out,
                       "  machine-wide: not registered (nothing at "
                       "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Edge"))
      << status.Out;

  ASSERT_EQ(wine({"reg", "add", otherHost, "/ve", "/d", "C:\\other.json", "/f"}).ExitStatus, 0);
  const auto removed = run({"uninstall"});
  ASSERT_EQ(removed.ExitStatus, 0) << removed.Out << removed.Err;
  for (const std::string& hosts : {chromeHosts, edgeHosts, chromiumHosts})
    EXPECT_FALSE(keyExists(hosts + ours)) << hosts;
  EXPECT_TRUE(hasDefaultValue(otherHost));
  EXPECT_EQ(keyExists(edgeHosts), edgeKeysBefore);
  EXPECT_FALSE(keyExists("HKCU\\Software\\Chromium")) << "install made it, uninstall takes it";
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_TRUE(fs::exists(host));

  const auto again = run({"uninstall"});
  EXPECT_EQ(again.ExitStatus, 0) << again.Err;
  EXPECT_TRUE(contains(again.Out, "chrome: not registered (nothing at HKEY_CURRENT_USER\\"))
      << again.Out;
}

TEST_F(Wine, BraveAloneUsesChromesKey) {
  // The original build, pointed at the host by a path with spaces and letters beyond ASCII.
  const std::string hostPath = windowsPath(host);
  const auto installed = wine(
      {windowsTool(), "install", "--extension-id", id, "--browser", "brave", "--host", hostPath});
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Out << installed.Err;
  EXPECT_TRUE(contains(installed.Out, "Brave reads Google Chrome's registration")) << installed.Out;
  EXPECT_EQ(defaultValue(chromeHosts + ours, dir.path()), windowsPath(manifest));
  EXPECT_FALSE(keyExists(edgeHosts + ours));
  EXPECT_FALSE(keyExists(chromiumHosts + ours));
  EXPECT_EQ(decodeManifest(slurp(manifest), manifestReader::browser)->Path, hostPath);

  const auto removed = wine({windowsTool(), "uninstall", "--browser", "brave", "--host", hostPath});
  ASSERT_EQ(removed.ExitStatus, 0) << removed.Err;
  EXPECT_FALSE(keyExists(chromeHosts + ours));
  EXPECT_FALSE(fs::exists(manifest)) << "no registration uses it any more";
  EXPECT_TRUE(contains(removed.Out, "Host manifest " + windowsPath(manifest) + ": removed"))
      << removed.Out;
}

TEST_F(Wine, MachineWideRegistrationsStayUntilUninstallIsToldSystem) {
  const std::string machineEdge = "HKLM\\Software\\Microsoft\\Edge\\NativeMessagingHosts" + ours;
  const auto installed = run({"install", "--extension-id", id, "--system", "--browser", "edge"});
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Out << installed.Err;
  EXPECT_EQ(defaultValue(machineEdge, dir.path()), windowsPath(manifest));
  EXPECT_FALSE(keyExists(edgeHosts + ours));

  const auto status = run({"status", "--browser", "edge"});
  EXPECT_EQ(status.ExitStatus, 0) << status.Out;
  EXPECT_TRUE(contains(status.Out, "edge: admits " + origin + " (the registration machine-wide)"))
      << status.Out;
  EXPECT_TRUE(contains(status.Out, "  machine-wide: registered at HKEY_LOCAL_MACHINE\\"))
      << status.Out;

  // Without --system the machine's registration and the manifest it names stay, and it says so.
  const auto plain = run({"uninstall"});
  EXPECT_EQ(plain.ExitStatus, 1) << plain.Out;
  EXPECT_TRUE(keyExists(machineEdge));
  EXPECT_TRUE(fs::exists(manifest));
  EXPECT_TRUE(contains(plain.Out,
                       "edge: kept HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Edge\\"
                       "NativeMessagingHosts\\com.okomari.brenvale (machine-wide): "
                       "removing it needs --system, run as administrator"))
      << plain.Out;
  EXPECT_TRUE(contains(plain.Out, "Host manifest " + windowsPath(manifest) +
                                      ": kept, Microsoft Edge's registration machine-wide uses it"))
      << plain.Out;
  EXPECT_TRUE(contains(plain.Err, "brenvale-register uninstall --system")) << plain.Err;

  const auto system = run({"uninstall", "--system"});
  EXPECT_EQ(system.ExitStatus, 0) << system.Out << system.Err;
  EXPECT_FALSE(keyExists(machineEdge));
  EXPECT_FALSE(fs::exists(manifest));
}

TEST_F(Wine, ReportsAManifestThatCannotBeWrittenAndRegistersNothing) {
  fs::create_directories(manifest);  // a folder where the manifest must go
  const auto failed = run({"install", "--extension-id", id});
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_TRUE(contains(failed.Err, windowsPath(manifest))) << failed.Err;
  EXPECT_FALSE(keyExists(chromeHosts + ours));
  EXPECT_FALSE(keyExists(edgeHosts + ours));
}

// Two runs at once take turns through the lock, a named mutex here: the one that comes second
// registers every browser for its extension over the first's, and no copy is left.
TEST_F(Wine, TwoInstallsAtOnceEndAsOneAfterTheOther) {
  const std::string other(32, 'p');
  const auto environment = testing::environmentWith({"WINEDEBUG=-all", "LC_ALL=C.UTF-8"});
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<testing::child>> runs;
    for (const std::string& each : {id, other})
      runs.push_back(std::make_unique<testing::child>(testing::childOptions{
          .Argv = {"wine", tool.string(), "install", "--extension-id", each}, .Env = environment}));
    for (auto& run : runs) EXPECT_EQ(run->finish(std::chrono::minutes(2)).ExitStatus, 0);
    const auto status = run({"status"});
    EXPECT_EQ(status.ExitStatus, 0) << status.Out;
    auto admitted = decodeManifest(slurp(manifest), manifestReader::browser);
    ASSERT_TRUE(admitted);
    ASSERT_TRUE(admitted->Allowed && admitted->Allowed->size() == 1);
    EXPECT_TRUE(contains(status.Out, "edge: admits " + admitted->Allowed->front())) << status.Out;
    for (const std::string& each : {id, other}) EXPECT_FALSE(fs::exists(folder / each));
  }
}

// A mutex of a lock's name that another program made first, with the default security that
// any user's program gets, is passed over: neither an /ALLUSERS run nor a user's waits on it.
// Wine runs every program as the one user, so the other program here is of the same user; what
// tells its mutex apart is that the tool's own are made with an owner and a DACL of their own.
TEST_F(Wine, AMutexThatAnotherProgramMadeFirstIsNeverWaitedOn) {
  const char* build = std::getenv("BRENVALE_WINDOWS_BUILD");
  if (build == nullptr || *build == '\0') GTEST_SKIP() << "BRENVALE_WINDOWS_BUILD is not set";
  const std::string holder = (fs::path(build) / "register" / "lock-holder.exe").string();
  const auto environment = testing::environmentWith({"WINEDEBUG=-all", "LC_ALL=C.UTF-8"});
  for (const std::string which : {"machine", "user"}) {
    SCOPED_TRACE(which);
    const fs::path marker = dir.path() / ("held-" + which);
    testing::child held(testing::childOptions{
        .Argv = {"wine", holder, which, windowsPath(marker)}, .Env = environment});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(marker)) << "the other program never held its mutex";

    // A run that waited on the other program's mutex would give up, with exit status 3.
    const auto installed = run({"install", "--extension-id", id, "--system", "--browser", "edge"});
    EXPECT_EQ(installed.ExitStatus, 0) << installed.Err;
    const auto removed = run({"uninstall", "--system"});
    EXPECT_EQ(removed.ExitStatus, 0) << removed.Err;
    held.sendSignal(SIGKILL);
    held.finish(std::chrono::seconds(30));
  }
}

TEST_F(Wine, StatusKnowsTheInstallersManifestAsThisHosts) {
  // The installer's manifest names the host relative to its own folder.
  dir.write(manifest.lexically_relative(dir.path()),
            "{\"name\":\"com.okomari.brenvale\",\"path\":\"brenvale-host.exe\","
            "\"type\":\"stdio\",\"allowed_origins\":[\"" +
                origin + "\"]}\n");
  ASSERT_EQ(
      wine({"reg", "add", edgeHosts + ours, "/ve", "/d", windowsPath(manifest), "/f"}).ExitStatus,
      0);
  const auto status = run({"status", "--browser", "edge"});
  ASSERT_EQ(status.ExitStatus, 0) << status.Err;
  EXPECT_TRUE(contains(status.Out, "Host manifest " + windowsPath(manifest) + ": admits " + origin))
      << status.Out;
  EXPECT_FALSE(contains(status.Out, "another installation")) << status.Out;
  EXPECT_TRUE(contains(status.Out, "; leads to the host " + windowsPath(host))) << status.Out;
}

}  // namespace
}  // namespace brenvale::registration
