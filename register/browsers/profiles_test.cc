/*
 * Checks findPanelsOf, findPanels and showName against fake profiles on disk. The tests are
 * tables: the rows say what to lay out, the fixture's writers put it into a temporary directory,
 * the code under test reads it, and the result is compared with what the row expects. Ids made by
 * idFor from a row's number tie what was written to what was found. The first test puts all its
 * rows into one profile, so they also show that extensions do not disturb each other; the other
 * tables take a fresh directory for each row. All files must be in place before the search is
 * called, since it reads the disk at that moment.
 */
#include "register/browsers/profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "register/browsers/extension_folder.h"
#include "register/browsers/profiles_fixture.h"
#include "tests/support/temp_dir.h"

namespace brenvale::registration {
namespace {

using namespace testing;
using brenvale::testing::tempDir;

// Counts as naming the host when it stands in a script or a page. The tables below put it in other
// kinds of file and behind other permissions, to show that the text alone does not make a panel.
const std::string hostScript = "chrome.runtime.connectNative(\"com.okomari.brenvale\");";

// An id of the right form for each number.
std::string idFor(int n) {
  // Writes n in base 16 from the right, with the letters a to p as digits, over a ground of 32
  // times a. So 1 gives 31 a's and a b, and 16 ends in ba. Ids sort in the order of their numbers,
  // and different positive numbers give different ids.
  std::string id(32, 'a');
  for (int i = 0; i < 32 && n > 0; ++i, n /= 16)
    id[31 - static_cast<std::size_t>(i)] = static_cast<char>('a' + n % 16);
  return id;
}

// The pointer leads into list itself, so it holds only while that list lives and is not changed.
// Null means that the id is not there, which the tests use as an expected outcome and not just as
// a failure.
const foundExtension* findIn(const std::vector<foundExtension>& list, std::string_view id) {
  const auto at = std::ranges::find(list, id, &foundExtension::ID);
  return at == list.end() ? nullptr : &*at;
}

// Puts each note on a line of its own, for the message of a failed expectation.
std::string joined(const std::vector<std::string>& notes) {
  std::string all;
  for (const std::string& note : notes) all += note + "\n";
  return all;
}

bool anyNoteHas(const std::vector<std::string>& notes, std::string_view part) {
  return std::ranges::any_of(notes, [&](const std::string& n) { return n.contains(part); });
}

// Where an extension's files lie and what records them. packed has no record in these tests,
// unpacked is location 4 in Preferences, commandLine is location 8 in Secure Preferences,
// storeElsewhere is location 1 with a path outside the Extensions folder, and unpackedGone is
// location 4 with a path that was never made.
enum class placed { packed, unpacked, commandLine, storeElsewhere, unpackedGone };
// The list in which the extension must turn up. none means in neither Panels nor Others; an
// extension with that verdict can still be in Gone.
enum class verdict { panel, other, none };

TEST(FindPanelsOf, TellsThePanelFromTheOtherNativeMessagingExtensions) {
  struct row {
    std::string_view Case;
    fakeExtension Extension;
    placed Where;
    verdict Expected;
  };
  const std::string otherHost = "chrome.runtime.connectNative(\"com.example.other\");";
  // The ids are left empty here and filled in from the row's number below. In the row with the
  // long script, 65531 spaces, the quote and "com." make up the first 65536 bytes, and
  // "okomari.brenvale" follows after them, so a search that looks at each block by itself would
  // miss the name. The row whose folder is gone has to stay last, because the end of the test
  // takes its id from the number of rows.
  const std::vector<row> rows = {
      {"packed panel", fakePanel(""), placed::packed, verdict::panel},
      {"loaded unpacked", fakePanel(""), placed::unpacked, verdict::panel},
      {"loaded from the command line, recorded in Secure Preferences", fakePanel(""),
       placed::commandLine, verdict::panel},
      {"another host",
       {"", manifestJson("Other helper"), {{"bg.js", otherHost}}},
       placed::packed,
       verdict::other},
      {"names the host, asks for no native messaging",
       {"", manifestJson("Quiet", R"(["storage"])"), {{"bg.js", hostScript}}},
       placed::packed,
       verdict::none},
      {"optional native messaging, the host in a page deep down",
       {"",
        manifestJson("Deep", "[]", R"(,"optional_permissions":["nativeMessaging"])"),
        {{"ui/a/b/page.html", "<script>" + hostScript + "</script>"}}},
       placed::packed,
       verdict::panel},
      {"permission objects among the names",
       {"",
        manifestJson("Objects", R"([{"socket":["udp-bind"]},"nativeMessaging"])"),
        {{"bg.mjs", hostScript}}},
       placed::unpacked,
       verdict::panel},
      {"the host only in an image",
       {"", manifestJson("Pictures"), {{"logo.png", hostScript}}},
       placed::packed,
       verdict::other},
      {"the host across two reads of a script",
       {"",
        manifestJson("Long"),
        {{"big.js", std::string(65536 - 5, ' ') + "\"com.okomari.brenvale\""}}},
       placed::packed,
       verdict::panel},
      {"recorded as from a store, but not in the Extensions folder", fakePanel(""),
       placed::storeElsewhere, verdict::none},
      {"loaded unpacked from a folder that is gone", fakePanel(""), placed::unpackedGone,
       verdict::none},
  };

  tempDir dir;
  const fs::path userData = dir.path() / "google-chrome";
  const fs::path profile = userData / "Default";
  // Records are gathered first and written after the loop, because writePreferences replaces the
  // whole file at each call.
  std::vector<recorded> preferences, securePreferences;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    fakeExtension extension = rows[i].Extension;
    // Numbered from 1, and the checking loop below works out the same id from the same index.
    extension.ID = idFor(static_cast<int>(i) + 1);
    // Beside the user-data folder, not in it, so that such an extension can be found only through
    // the path in its record.
    const fs::path own = dir.path() / "work" / extension.ID;
    switch (rows[i].Where) {
      case placed::packed:
        writePacked(profile, extension);
        break;
      case placed::unpacked:
        preferences.push_back({extension.ID, writeExtension(own, extension).string(), 4});
        break;
      case placed::commandLine:
        securePreferences.push_back({extension.ID, writeExtension(own, extension).string(), 8});
        break;
      case placed::storeElsewhere:
        preferences.push_back({extension.ID, writeExtension(own, extension).string(), 1});
        break;
      case placed::unpackedGone:
        // Nothing is written to this folder, so the record points to a path that does not exist.
        preferences.push_back({extension.ID, own.string(), 4});
        break;
    }
  }
  // This file is also what makes Default a profile: a subfolder without Preferences is not taken
  // for one.
  writePreferences(profile / "Preferences", preferences);
  writePreferences(profile / "Secure Preferences", securePreferences);

  const browserProfiles found = findPanelsOf(browser::chrome, userData);
  ASSERT_EQ(found.Profiles.size(), 1u);
  const foundProfile& only = found.Profiles[0];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].Case);
    const std::string id = idFor(static_cast<int>(i) + 1);
    const foundExtension* panel = findIn(only.Panels, id);
    const foundExtension* other = findIn(only.Others, id);
    // Both lists are checked for each row, so an extension that lands in the wrong list, or in
    // both, fails. For none, both pointers have to be null.
    EXPECT_EQ(panel != nullptr, rows[i].Expected == verdict::panel);
    EXPECT_EQ(other != nullptr, rows[i].Expected == verdict::other);
    // Rows with the verdict none have nothing to look at here and are passed over.
    if (const foundExtension* e = panel != nullptr ? panel : other) {
      // An extension from the command line counts as unpacked too, as it runs from a folder of its
      // own.
      EXPECT_EQ(e->Unpacked, rows[i].Where != placed::packed);
      EXPECT_EQ(e->Version, "1.2.0");
    }
  }
  EXPECT_TRUE(std::ranges::is_sorted(only.Panels, {}, &foundExtension::ID));
  // The one that is gone: the browser drops it at its next start, and check says so of the id.
  EXPECT_EQ(only.Notes, std::vector<std::string>{}) << joined(only.Notes);
  // Exactly one: the extension recorded as from a store but kept elsewhere must not be listed here
  // either, although it too is missing from the other lists.
  ASSERT_EQ(only.Gone.size(), 1u);
  EXPECT_EQ(only.Gone[0].ID, idFor(static_cast<int>(rows.size())));
  EXPECT_TRUE(only.Gone[0].Unpacked);
}

TEST(ShowName, ResolvesMessagesOfTheDefaultLocale) {
  struct row {
    std::string_view Case;
    std::string Name;
    std::string Locale;                   // default_locale; empty for none
    std::optional<std::string> Messages;  // _locales/<Locale>/messages.json
    std::string Expected;
    // Whether one note is expected. A key that the messages lack stays as it is without a note; a
    // note comes when the messages themselves cannot be had, for want of a usable locale or a
    // readable file.
    bool Noted = false;
  };
  // The keys differ in letter case on purpose: the rows ask for appName as APPNAME and for Suffix
  // as suffix, and both must be found.
  const std::string messages = R"({"appName":{"message":"Brenvale-Steuerung","description":"x"},)"
                               R"("Suffix":{"message":"Pro"}})";
  const std::vector<row> rows = {
      {"plain", "Stream panel", "", std::nullopt, "Stream panel"},
      {"a message", "__MSG_appName__", "de", messages, "Brenvale-Steuerung"},
      {"keys in any letter case", "__MSG_APPNAME__ __MSG_suffix__", "de", messages,
       "Brenvale-Steuerung Pro"},
      {"text around", "Brenvale __MSG_Suffix__ panel", "de", messages, "Brenvale Pro panel"},
      {"a byte-order mark", "__MSG_appName__", "de", "\xEF\xBB\xBF" + messages,
       "Brenvale-Steuerung"},
      {"an unknown key stays", "__MSG_nothing__", "de", messages, "__MSG_nothing__"},
      {"a key without a message stays", "__MSG_appName__", "de", R"({"appName":{"x":"y"}})",
       "__MSG_appName__"},
      {"the extension's id", "Panel __MSG_@@extension_id__", "", std::nullopt,
       "Panel abcdefghijklmnopabcdefghijklmnop"},
      {"not a reference", "__MSG_a b__ and __MSG__", "de", messages, "__MSG_a b__ and __MSG__"},
      {"no default locale", "__MSG_appName__", "", std::nullopt, "__MSG_appName__", true},
      {"a locale that leaves _locales", "__MSG_appName__", "../de", messages, "__MSG_appName__",
       true},
      {"no messages file", "__MSG_appName__", "fr", std::nullopt, "__MSG_appName__", true},
      {"messages that are not JSON", "__MSG_appName__", "de", "{\"appName\":", "__MSG_appName__",
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.Case);
    tempDir dir;
    // Starts with a comma, because manifestJson puts it straight after the permissions.
    const std::string locale =
        r.Locale.empty() ? "" : R"(,"default_locale":)" + jsonString(r.Locale);
    writeExtension(dir.path(), {"", manifestJson(r.Name, "[]", locale)});
    // For the locale ../de this writes de/messages.json beside _locales. The file is really there
    // with the right key, so an unresolved name shows that the locale was refused and not that its
    // file was missing.
    if (r.Messages) writeFile(dir.path() / "_locales" / r.Locale / "messages.json", *r.Messages);
    auto manifest = readExtensionManifest(dir.path(), maxExtensionManifestSize);
    ASSERT_TRUE(manifest) << manifest.error().Text;
    std::vector<std::string> notes;
    EXPECT_EQ(
        showName(dir.path(), *manifest, "abcdefghijklmnopabcdefghijklmnop", maxMessagesSize, notes),
        r.Expected);
    EXPECT_EQ(notes.size(), r.Noted ? 1u : 0u) << joined(notes);
  }
}

TEST(FindPanelsOf, TakesThePackedVersionThatTheBrowserLoads) {
  struct row {
    std::string_view Case;
    std::vector<std::string> Folders;
    // ID at the start stands for the extension's id, which is put in below.
    std::string Recorded;  // the path the preferences give; empty for no record
    std::string Expected;  // the version of the manifest read
  };
  // The highest version is the highest by number: 1.10.0 comes after 1.9.0, though as text it
  // would come before it. A record that leads out of the extension's folder, or to a version that
  // is not there, is passed over, and the highest is taken as if there were no record.
  const std::vector<row> rows = {
      {"the one the preferences name", {"1.0.0_0", "1.10.0_0"}, "ID/1.0.0_0", "1.0.0"},
      {"named with a backslash", {"1.0.0_0", "1.10.0_0"}, "ID\\1.0.0_0", "1.0.0"},
      {"without a record, the highest", {"1.9.0_0", "1.10.0_0", "1.2.0_0"}, "", "1.10.0"},
      {"a record that leaves the folder", {"1.0.0_0", "2.0.0_0"}, "ID/../x", "2.0.0"},
      {"a record of a version that is gone", {"1.0.0_0", "1.1.0_1"}, "ID/3.0.0_0", "1.1.0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.Case);
    tempDir dir;
    const std::string id = idFor(7);
    const fs::path profile = dir.path() / "Default";
    for (const std::string& folder : r.Folders) {
      // The folder 1.10.0_0 gets a manifest of version 1.10.0, so the version found tells which
      // folder was read.
      const std::string version = folder.substr(0, folder.find('_'));
      const std::string manifest =
          R"({"name":"Panel","version":")" + version + R"(","permissions":["nativeMessaging"]})";
      writePacked(profile, {id, manifest}, folder);
    }
    std::string path = r.Recorded;
    if (path.starts_with("ID")) path.replace(0, 2, id);
    // Written even without a record, since the profile is recognised by this file. Location 1
    // marks an install from a store, whose path is relative to the Extensions folder.
    writePreferences(profile / "Preferences",
                     path.empty() ? std::vector<recorded>{} : std::vector{recorded{id, path, 1}});
    const browserProfiles found = findPanelsOf(browser::chrome, dir.path());
    ASSERT_EQ(found.Profiles.size(), 1u);
    // In Others and not in Panels, because these extensions have a manifest alone and no file that
    // names the host.
    ASSERT_EQ(found.Profiles[0].Others.size(), 1u);
    EXPECT_EQ(found.Profiles[0].Others[0].Version, r.Expected);
  }
}

// Every file below folder with its size and time, to tell that nothing was written.
std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& folder) {
  std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> files;
  // Folders are entered too, with size 0 and their time, so a file made and removed again can
  // still show in the time of its folder.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files[entry.path()] = {entry.is_regular_file() ? entry.file_size() : 0,
                           entry.last_write_time()};
  return files;
}

TEST(FindPanels, ReadsEveryProfileOfEveryBrowserWhereItsSystemKeepsThem) {
  struct row {
    osFamily Family;
    std::vector<std::pair<browser, std::string>> Folders;  // below the local data directory
  };
  // The order of the browsers matters as well: the results are compared by position, so it has to
  // be that of allBrowsers.
  const std::vector<row> rows = {
      {osFamily::gnuLinux,
       {{browser::chrome, "google-chrome"},
        {browser::edge, "microsoft-edge"},
        {browser::chromium, "chromium"},
        {browser::brave, "BraveSoftware/Brave-Browser"},
        {browser::vivaldi, "vivaldi"}}},
      {osFamily::macos,
       {{browser::chrome, "Google/Chrome"},
        {browser::edge, "Microsoft Edge"},
        {browser::chromium, "Chromium"},
        {browser::brave, "BraveSoftware/Brave-Browser"},
        {browser::vivaldi, "Vivaldi"}}},
      {osFamily::windows,
       {{browser::chrome, "Google/Chrome/User Data"},
        {browser::edge, "Microsoft/Edge/User Data"},
        {browser::chromium, "Chromium/User Data"},
        {browser::brave, "BraveSoftware/Brave-Browser/User Data"},
        {browser::vivaldi, "Vivaldi/User Data"}}},
  };
  for (const row& r : rows) {
    tempDir dir;
    for (std::size_t i = 0; i < r.Folders.size(); ++i) {
      const fs::path userData = dir.path() / r.Folders[i].second;
      // Two profiles, the first with a panel and a name, a second of the same name as another
      // browser's, a folder that is not a profile, and in the last browser no profile at all.
      if (i + 1 == r.Folders.size()) {
        fs::create_directories(userData / "Crashpad");
        continue;
      }
      writePacked(writeProfile(userData, "Default"), fakePanel(idFor(static_cast<int>(i) + 1)));
      writeProfile(userData, "Profile 2");
      // Profile 9 has a name but no folder, and must not turn up as a profile. Profile 2 has a
      // folder but no name here, so its DisplayName stays empty.
      writeLocalState(userData, {{"Default", "Zoë & Co"}, {"Profile 9", "Gone"}});
      writeFile(userData / "Crashpad" / "settings.dat", "x");
    }
    // Taken after the last write of the set-up, so that any difference comes from the search.
    const auto before = snapshot(dir.path());
    const std::vector<browserProfiles> found = findPanels(r.Family, dir.path());
    EXPECT_EQ(snapshot(dir.path()), before);
    ASSERT_EQ(found.size(), r.Folders.size());
    for (std::size_t i = 0; i < r.Folders.size(); ++i) {
      const auto& [b, folder] = r.Folders[i];
      SCOPED_TRACE(folder);
      EXPECT_EQ(found[i].Browser, b);
      EXPECT_EQ(found[i].Folder, dir.path() / folder);
      EXPECT_TRUE(found[i].Found);
      EXPECT_TRUE(found[i].Notes.empty());
      // The last browser has a user-data folder with no profile in it: it is found, with an empty
      // list.
      if (i + 1 == r.Folders.size()) {
        EXPECT_TRUE(found[i].Profiles.empty());
        continue;
      }
      // Crashpad holds a file but no Preferences, so it is not counted.
      ASSERT_EQ(found[i].Profiles.size(), 2u);
      const foundProfile& first = found[i].Profiles[0];
      const foundProfile& second = found[i].Profiles[1];
      EXPECT_EQ(first.Folder, dir.path() / folder / "Default");
      EXPECT_EQ(first.DisplayName, "Zoë & Co");
      ASSERT_EQ(first.Panels.size(), 1u);
      EXPECT_EQ(first.Panels[0].ID, idFor(static_cast<int>(i) + 1));
      EXPECT_EQ(first.Panels[0].Name, "Brenvale panel");
      EXPECT_EQ(second.Folder.filename(), "Profile 2");
      EXPECT_EQ(second.DisplayName, "");
      EXPECT_TRUE(second.Panels.empty() && second.Others.empty() && second.Notes.empty());
    }
  }
  // With nothing on disk the browsers are still reported, marked as not found, and it is no error.
  tempDir none;
  for (const browserProfiles& absent : findPanels(osFamily::gnuLinux, none.path())) {
    EXPECT_FALSE(absent.Found);
    EXPECT_TRUE(absent.Profiles.empty());
  }
}

TEST(FindPanelsOf, ReadsWithinItsBoundsAndSaysWhatItLeftUnread) {
  struct row {
    std::string_view Case;
    // Runs after the common set-up and spoils one thing in it, by replacing a file or adding one.
    std::function<void(const fs::path& userData, const fs::path& profile, const fs::path& work)>
        Prepare;
    std::string Note;  // part of the one note expected
    // The numbers given to idFor of the panels still found. The default is all three: the spoilt
    // file then costs no panel.
    std::vector<int> Panels = {1, 2, 3};
    std::string DisplayName = "Stream";
  };
  // One byte over the limit, so 8388609 for Local State. Where it is used as padding, the JSON
  // around it makes the file larger still.
  const auto huge = [](std::int64_t limit) { return static_cast<std::size_t>(limit) + 1; };
  const std::vector<row> rows = {
      {"a huge Preferences file",
       [&](const fs::path&, const fs::path& profile, const fs::path& work) {
         // Records panel 2 again and a new panel 4, both with their files in place. Neither may be
         // found, which shows that the file was left unread as a whole; panel 3 is still found
         // through Secure Preferences.
         writePreferences(profile / "Preferences",
                          {{idFor(2), writeExtension(work / "2", fakePanel(idFor(2))).string()},
                           {idFor(4), writeExtension(work / "4", fakePanel(idFor(4))).string()}},
                          huge(maxPreferencesSize));
       },
       "Preferences is larger than 16 MiB and was not read",
       {1, 3}},
      {"Preferences that are not JSON",
       [&](const fs::path&, const fs::path& profile, const fs::path&) {
         // The text breaks off in the middle. The profile still counts, as the file exists, and
         // the panels that do not depend on it stay.
         writeFile(profile / "Preferences", R"({"extensions":{"settings":{"x":)");
       },
       "Preferences is not JSON as the browser writes it",
       {1, 3}},
      {"a huge Local State",
       [&](const fs::path& userData, const fs::path&, const fs::path&) {
         // Only the display name is lost. The note belongs to the browser and not to the profile.
         writeFile(userData / "Local State", std::string(huge(maxLocalStateSize), ' '));
       },
       "Local State is larger than 8 MiB and was not read",
       {1, 2, 3},
       ""},
      {"a huge manifest",
       [&](const fs::path&, const fs::path& profile, const fs::path&) {
         // Without its manifest nothing is known of the permissions, so panel 1 is in no list and
         // only the note tells of it.
         fakeExtension panel = fakePanel(idFor(1));
         panel.Manifest.insert(
             1, R"("description":")" + std::string(huge(maxExtensionManifestSize), 'x') + "\",");
         writePacked(profile, panel);
       },
       "The manifest of extension " + idFor(1) + " could not be read: too large",
       {2, 3}},
      {"huge messages",
       [&](const fs::path&, const fs::path& profile, const fs::path&) {
         // Messages serve the name alone, so panel 1 is still found as a panel, with a note.
         fakeExtension panel = fakePanel(idFor(1), "__MSG_name__");
         panel.Manifest.insert(1, R"("default_locale":"en",)");
         panel.Files.push_back(
             {"_locales/en/messages.json", std::string(huge(maxMessagesSize), ' ')});
         writePacked(profile, panel);
       },
       "The messages of extension " + idFor(1) +
           " in its default locale could not be read: "
           "too large"},
      {"more script than is looked through before the host's name",
       [&](const fs::path&, const fs::path& profile, const fs::path&) {
         // The panel.js of the common set-up stays in the folder and names the host too. The row
         // therefore holds only if a.js, one byte over 64 MiB, uses up the bound before b.js and
         // panel.js are looked at.
         fakeExtension panel = fakePanel(idFor(1));
         panel.Files = {{"a.js", std::string(huge(maxScannedBytes), ' ')}, {"b.js", hostScript}};
         writePacked(profile, panel);
       },
       "Not all files of extension " + idFor(1) + " were looked through",
       {2, 3}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.Case);
    tempDir dir;
    const fs::path userData = dir.path() / "chromium";
    const fs::path work = dir.path() / "work";
    // Panel 1 packed, 2 unpacked as Preferences record it, 3 as Secure Preferences do.
    const fs::path profile =
        writeProfile(userData, "Default",
                     {{idFor(2), writeExtension(work / "2", fakePanel(idFor(2))).string()}});
    writePacked(profile, fakePanel(idFor(1)));
    writePreferences(profile / "Secure Preferences",
                     {{idFor(3), writeExtension(work / "3", fakePanel(idFor(3))).string()}});
    writeLocalState(userData, {{"Default", "Stream"}});
    // Has to come after the set-up above, which would otherwise write over what the row prepared.
    r.Prepare(userData, profile, work);

    const browserProfiles found = findPanelsOf(browser::chromium, userData);
    ASSERT_EQ(found.Profiles.size(), 1u);
    const foundProfile& only = found.Profiles[0];
    std::vector<int> panels;
    // Goes to 4 so that the extra panel of the first row would be noticed if it were found.
    for (int n = 1; n <= 4; ++n)
      if (findIn(only.Panels, idFor(n)) != nullptr) panels.push_back(n);
    EXPECT_EQ(panels, r.Panels);
    EXPECT_EQ(only.DisplayName, r.DisplayName);
    // Notes of the browser and of the profile are taken together, so one count covers both: the
    // bound that was met is reported once, and nothing else is.
    std::vector<std::string> notes = found.Notes;
    notes.insert(notes.end(), only.Notes.begin(), only.Notes.end());
    ASSERT_EQ(notes.size(), 1u) << joined(notes);
    // Only a part is compared, because a note can begin with the path of the file, which lies in
    // the temporary directory.
    EXPECT_TRUE(anyNoteHas(notes, r.Note)) << joined(notes);
  }
}

}  // namespace
}  // namespace brenvale::registration
