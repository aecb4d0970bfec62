// findPanels for the user running it, through profiles-probe: natively below the configuration
// folder, and as the Windows build under Wine below LocalAppData. The Wine case is skipped
// unless BRENVALE_WINDOWS_BUILD names the Windows build, and needs a Wine prefix whose volatile
// environment has no LOCALAPPDATA of its own (as scripts/test.sh prepares it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "register/browsers/profiles_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_path.h"

namespace brenvale::registration {
namespace {

using namespace testing;
using brenvale::testing::tempDir;
using brenvale::testing::windowsPath;

const std::string panelID = "baphkhondnblkkiianealiggnimmcmip";
const std::string otherID = "abcdefghijklmnopabcdefghijklmnop";
const std::string unpackedID = "ponmlkjihgfedcbaponmlkjihgfedcba";
const std::string hugeID = "aaaabbbbccccddddeeeeffffgggghhhh";

// How one system lays out the browsers' folders and names paths, and how the probe is run.
struct layout {
  std::string_view Name;
  std::vector<std::string> Folders;  // chrome, edge, chromium, brave, vivaldi
  std::function<std::string(const fs::path&)> Shown;
  std::function<brenvale::testing::childOutcome(const fs::path& localData, bool known)> Probe;
};

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == by)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// Lays out the fake profiles, runs the probe, and compares its lines.
void probeFakeProfiles(const layout& s) {
  tempDir dir;
  const fs::path localData = dir.path() / "Zoë Ω" / "Local";
  const fs::path work = dir.path() / "Jürgen & Co";
  const auto userData = [&](int browser) {
    return localData / s.Folders[static_cast<std::size_t>(browser)];
  };

  // Google Chrome: a named profile with the panel from a store, its name localised; a second
  // profile with another extension that asks for native messaging.
  fakeExtension panel = fakePanel(panelID, "__MSG_extName__");
  panel.Manifest.insert(1, R"("default_locale":"de",)");
  panel.Files.push_back(
      {"_locales/de/messages.json", R"({"extname":{"message":"Brenvale-Steuerung"}})"});
  writePacked(writeProfile(userData(0), "Default"), panel);
  writePacked(writeProfile(userData(0), "Profile 1"),
              {otherID, manifestJson("Other helper"), {{"bg.js", "connectNative('x.y')"}}});
  writeLocalState(userData(0), {{"Default", "Zoë & Co"}});
  // Microsoft Edge: the panel loaded unpacked from a folder of the user's, as Secure Preferences
  // record it in the system's own form of path.
  const fs::path unpacked = writeExtension(work / "panel", fakePanel(unpackedID));
  writePreferences(writeProfile(userData(1), "Default") / "Secure Preferences",
                   {{unpackedID, s.Shown(unpacked), 4}});
  // Chromium: a preferences file too large to read; Brave: never run; Vivaldi: no profile yet.
  writePreferences(userData(2) / "Default" / "Preferences",
                   {{hugeID, s.Shown(writeExtension(work / "huge", fakePanel(hugeID))), 4}},
                   std::size_t{17} << 20);
  fs::create_directories(userData(4) / "Crashpad");

  const auto run = s.Probe(localData, true);
  ASSERT_EQ(run.ExitStatus, 0) << run.describe();
  std::vector<std::string> lines, notes;
  for (const std::string& line : split(run.Out, '\n'))
    if (!line.empty()) (line.contains("\tnote\t") ? notes : lines).push_back(line);
  const auto folder = [&](int b, std::string_view name, std::string_view state) {
    return std::string(name) + "\tfolder\t" + s.Shown(userData(b)) + "\t" + std::string(state);
  };
  EXPECT_EQ(lines, (std::vector<std::string>{
                       folder(0, "chrome", "found"),
                       "chrome\tprofile\tDefault\tZoë & Co",
                       "chrome\tpanel\tDefault\t" + panelID + "\tBrenvale-Steuerung\t1.2.0\tpacked",
                       "chrome\tprofile\tProfile 1\t",
                       "chrome\tother\tProfile 1\t" + otherID + "\tOther helper\t1.2.0\tpacked",
                       folder(1, "edge", "found"),
                       "edge\tprofile\tDefault\t",
                       "edge\tpanel\tDefault\t" + unpackedID + "\tBrenvale panel\t1.2.0\tunpacked",
                       folder(2, "chromium", "found"),
                       "chromium\tprofile\tDefault\t",
                       folder(3, "brave", "absent"),
                       folder(4, "vivaldi", "found"),
                   }));
  ASSERT_EQ(notes.size(), 1u) << run.Out;
  EXPECT_TRUE(notes[0].starts_with("chromium\tnote\tDefault\t" +
                                   s.Shown(userData(2) / "Default" / "Preferences") +
                                   " is larger than 16 MiB and was not read"))
      << notes[0];

  const auto unknown = s.Probe(localData, false);
  EXPECT_EQ(unknown.ExitStatus, 1) << unknown.describe();
  EXPECT_TRUE(unknown.Out.starts_with("error\tcannot find where your browsers keep their profiles"))
      << unknown.Out;
}

TEST(ProfilesProbe, FindsThePanelsOfThisUserBelowTheConfigurationFolder) {
  probeFakeProfiles(
      {"Linux",
       {"google-chrome", "microsoft-edge", "chromium", "BraveSoftware/Brave-Browser", "vivaldi"},
       [](const fs::path& p) { return p.string(); },
       [](const fs::path& localData, bool known) {
         return brenvale::testing::runChild(
             BRENVALE_PROFILES_PROBE_PATH, {},
             brenvale::testing::environmentWith(
                 {"XDG_CONFIG_HOME=" + (known ? localData.string() : ""), "HOME="}));
       }});
}

const char* windowsBuild() {
  const char* build = std::getenv("BRENVALE_WINDOWS_BUILD");
  return build != nullptr && *build != '\0' ? build : nullptr;
}

TEST(WineProfiles, FindsThePanelsOfThisUserBelowLocalAppData) {
  if (windowsBuild() == nullptr)
    GTEST_SKIP() << "BRENVALE_WINDOWS_BUILD does not name the Windows build";
  const std::string probe = (fs::path(windowsBuild()) / "register" / "profiles-probe.exe").string();
  probeFakeProfiles({"Windows",
                     {"Google/Chrome/User Data", "Microsoft/Edge/User Data", "Chromium/User Data",
                      "BraveSoftware/Brave-Browser/User Data", "Vivaldi/User Data"},
                     [](const fs::path& p) { return windowsPath(p); },
                     [&](const fs::path& localData, bool known) {
                       // A UTF-8 locale, so that Wine passes names with letters beyond ASCII on
                       // unchanged.
                       return brenvale::testing::runUnderWine(
                           {probe}, brenvale::testing::environmentWith(
                                        {"WINEDEBUG=-all", "LC_ALL=C.UTF-8",
                                         "LOCALAPPDATA=" + (known ? windowsPath(localData) : "")}));
                     }});
}

}  // namespace
}  // namespace brenvale::registration
