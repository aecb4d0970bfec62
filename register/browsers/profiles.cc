/*
 * Finds, for each browser and profile, the extensions that may talk to this host. findPanels walks
 * the browsers; findPanelsOf reads the profiles' names and walks their folders; lookAtProfile
 * joins the preferences' records with the folders under Extensions. The preferences come first,
 * because they choose a packed extension's version and say what is turned off. lookAtExtension
 * then drops an extension or puts it into one of the profile's lists. A file that cannot be used
 * becomes a note, so that the rest is still looked at.
 */
#include "register/browsers/profiles.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "channel/native_host.h"
#include "json/reader.h"
#include "register/browsers/browser_json.h"
#include "register/browsers/browser_rules.h"
#include "register/browsers/running.h"
#include "register/browsers/extension_folder.h"
#include "register/browsers/locations.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// Where the preferences record an extension as loaded from a folder of its own: unpacked from
// the extensions page, or from the browser's command line.
constexpr std::int64_t unpackedLocation = 4;
constexpr std::int64_t commandLineLocation = 8;

// The shift rounds down: 1572864 bytes, one and a half MiB, would show as "1 MiB". Only limits of
// whole MiB are shown exactly.
std::string inMiB(std::int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// A file of the browser's own, read within limit. nullopt when there is none, or with a note
// saying what is lost when it cannot be read.
std::optional<std::string> readBrowserFile(const fs::path& file, std::int64_t limit,
                                           std::string_view lost, std::vector<std::string>& notes) {
  auto text = readFileLimit(file, limit);
  if (text) return std::move(*text);
  if (text.error().Kind == failure::notFound) return std::nullopt;
  if (text.error().Kind == failure::tooLarge)
    notes.push_back(showPath(file) + " is larger than " + inMiB(limit) +
                    " and was not read: " + std::string(lost) + ".");
  else
    notes.push_back(showPath(file) + " could not be read (" + text.error().Text +
                    "): " + std::string(lost) + ".");
  return std::nullopt;
}

void noteUnusable(const fs::path& file, const error& e, std::string_view lost,
                  std::vector<std::string>& notes) {
  notes.push_back(showPath(file) + " is not JSON as the browser writes it (" + e.Text +
                  "): " + std::string(lost) + ".");
}

// Local State: the name that the browser shows for each profile folder.
result<std::map<std::string, std::string>> readProfileNames(std::string_view text) {
  std::map<std::string, std::string> names;
  json::reader in(text);
  auto entered = enterPath(in, {"profile", "info_cache"});
  if (!entered) return entered.error();
  // A file without this path is no error: there are just no names to give.
  if (!*entered) return names;
  auto read = forEachMember(in, [&](const std::string& folder, json::reader& at) {
    return forEachMember(at, [&](const std::string& member, json::reader& value) {
      // names[folder] is reached for a "name" member alone, so a profile without one gets no
      // entry, and findPanelsOf then gives it an empty name.
      return member == "name" ? readStringIf(value, names[folder]) : value.skipValue();
    });
  });
  if (!read) return read.error();
  return names;
}

// What the preferences record of an extension: its folder (relative to the profile's
// Extensions folder when packed) and how it came.
struct recordedExtension {
  // Stays empty when the record has no path; such an extension is looked at only when a folder
  // with its id lies under Extensions.
  std::string Path;
  // 0 when not recorded, which is neither of the two locations that count as unpacked.
  std::int64_t Location = 0;
  bool Disabled = false;
};

// Whether an extension's reasons to be off say it is off: a list with any, or a number not 0.
result<void> readDisabled(json::reader& value, bool& disabled) {
  // disabled keeps its value when the member is neither a number nor a list, so an unexpected type
  // does not turn the extension off.
  auto next = value.peek();
  if (!next) return next.error();
  if (*next == json::kind::number) {
    auto reasons = value.readInteger();
    if (!reasons) return reasons.error();
    disabled = *reasons != 0;
    return {};
  }
  if (*next != json::kind::array) return value.skipValue();
  return forEachElement(value, [&](json::reader& reason) {
    // Not reached for an empty list, which therefore leaves the extension on.
    disabled = true;
    return reason.skipValue();
  });
}
using recordedExtensions = std::map<std::string, recordedExtension>;

// extensions.settings of a preferences file, for the ids not already in recorded.
result<void> readRecorded(std::string_view text, recordedExtensions& recorded) {
  json::reader in(text);
  auto entered = enterPath(in, {"extensions", "settings"});
  if (!entered) return entered.error();
  if (!*entered) return {};
  // Filled apart and merged at the end, so that a file that breaks off halfway adds nothing to
  // recorded.
  recordedExtensions read;
  auto each = forEachMember(in, [&](const std::string& id, json::reader& at) -> result<void> {
    // An id known from an earlier file is skipped as a whole: its record is not completed with
    // members from this one.
    if (!validExtensionID(id) || recorded.contains(id)) return at.skipValue();
    recordedExtension& record = read[id];
    return forEachMember(at, [&](const std::string& member, json::reader& value) -> result<void> {
      if (member == "path") return readStringIf(value, record.Path);
      if (member == disableReasonsMember) return readDisabled(value, record.Disabled);
      auto next = value.peek();
      if (!next) return next.error();
      if (member != "location" || *next != json::kind::number) return value.skipValue();
      auto location = value.readInteger();
      if (!location) return location.error();
      record.Location = *location;
      return {};
    });
  });
  if (!each) return each;
  recorded.merge(read);
  return {};
}

// The numbers of a version folder's name ("1.10.2_0"), for ordering.
std::vector<std::uint64_t> versionNumbers(std::string_view name) {
  // "1.10.2_0" gives 1, 10, 2, 0. Vectors compare number by number, so it ranks above "1.9.5_0",
  // which would come last if the names were compared as text.
  std::vector<std::uint64_t> numbers;
  bool inNumber = false;
  for (const char c : name) {
    if (c < '0' || c > '9') {
      inNumber = false;
      continue;
    }
    // A number starts at its first digit and not at the separator, so two separators in a row add
    // no number between them.
    if (!inNumber) numbers.push_back(0);
    inNumber = true;
    // Parts of a version are at most 65535; longer digits only need to stay large.
    if (numbers.back() < std::uint64_t{1} << 40)
      numbers.back() = numbers.back() * 10 + static_cast<unsigned>(c - '0');
  }
  // A name without digits gives an empty list, which ranks below any other.
  return numbers;
}

// The version folder of a packed extension that the browser loads: the one its preferences
// name (<id>/<version>), else the highest version.
std::optional<fs::path> chooseVersionFolder(const fs::path& idFolder, std::string_view id,
                                            const recordedExtension* recorded) {
  if (recorded != nullptr) {
    std::string_view named = recorded->Path;
    // At least one character must follow the separator, and the size test also keeps
    // named[id.size()] within the text. For an id of 32 letters the path needs 34 characters or
    // more. Both kinds of slash are taken, whichever system wrote the record.
    if (named.starts_with(id) && named.size() > id.size() + 1 &&
        (named[id.size()] == '/' || named[id.size()] == '\\')) {
      named.remove_prefix(id.size() + 1);
      std::error_code failed;
      // What is left must name one folder directly below the id's, so further slashes, "." and
      // ".." are refused. A recorded folder that does not exist is passed over too, and the
      // highest version is taken instead.
      if (named.find_first_of("/\\") == std::string_view::npos && named != "." && named != ".." &&
          fs::is_directory(idFolder / platform::pathFromUtf8(named), failed))
        return idFolder / platform::pathFromUtf8(named);
    }
  }
  std::vector<fs::path> entries;
  listFolder(idFolder, entries);
  std::optional<fs::path> highest;
  std::vector<std::uint64_t> highestNumbers;
  for (const fs::path& entry : entries) {
    std::error_code failed;
    if (!fs::is_directory(entry, failed)) continue;
    auto numbers = versionNumbers(platform::pathToUtf8(entry.filename()));
    // The first folder is taken even without digits in its name. Entries come sorted by name, so
    // among equal numbers, as in "1.0_0" and "1.00_0", the later name wins on each run.
    if (!highest || numbers >= highestNumbers) {
      highest = entry;
      highestNumbers = std::move(numbers);
    }
  }
  return highest;
}

// The extension in folder, into the profile's lists when it asks for native messaging, or when,
// loaded unpacked, it names this host without asking.
void lookAtExtension(const fs::path& folder, const std::string& id, bool unpacked, bool disabled,
                     foundProfile& profile) {
  std::error_code failed;
  // Only an unpacked extension can be recorded without its folder; a packed one arrives here with
  // a version folder that was just found. Name and Version stay empty for one that is gone, since
  // there is no manifest to read.
  if (unpacked && !fs::is_directory(folder, failed)) {
    profile.Gone.push_back({.ID = id, .Unpacked = true, .Disabled = disabled, .Folder = folder});
    return;
  }
  auto manifest = readExtensionManifest(folder, maxExtensionManifestSize);
  if (!manifest) {
    profile.Notes.push_back("The manifest of extension " + id +
                            (unpacked ? " (loaded unpacked)" : "") +
                            " could not be read: " + manifest.error().Text + ".");
    return;
  }
  // Only an extension in the making is looked through without the permission: a developer's
  // first mistake, and few enough to read.
  if (!manifest->NativeMessaging && !unpacked) return;
  foundExtension found{.ID = id,
                       .Name = showName(folder, *manifest, id, maxMessagesSize, profile.Notes),
                       .Version = manifest->Version,
                       .Unpacked = unpacked,
                       .Disabled = disabled,
                       .Folder = folder};
  const hostNameSearch search = searchForHostName(folder, maxScannedBytes, maxScannedFiles);
  // Only unpacked extensions come this far without the permission. One that does not name the host
  // either is dropped, and no note is made of a search that stopped early.
  if (!manifest->NativeMessaging) {
    if (search.Found) profile.Unpermitted.push_back(std::move(found));
    return;
  }
  // A search that found the name is always complete, so this note goes only with an extension that
  // ends up in Others: the name may stand in a part that was not searched.
  if (!search.Complete)
    profile.Notes.push_back("Not all files of extension " + id + " were looked through for " +
                            std::string(hostName) + ": they are more than " +
                            inMiB(maxScannedBytes) + " or " + std::to_string(maxScannedFiles) +
                            " files, lie too deep, or could not be listed.");
  (search.Found ? profile.Panels : profile.Others).push_back(std::move(found));
}

foundProfile lookAtProfile(const fs::path& folder, std::string displayName) {
  foundProfile profile{.Folder = folder, .DisplayName = std::move(displayName)};
  recordedExtensions recorded;
  constexpr std::string_view lost = "the extensions it records as unpacked were not looked at";
  // The order matters: readRecorded keeps the first record of an id, so Secure Preferences wins
  // over Preferences where both hold one.
  for (const std::string_view name : {"Secure Preferences", "Preferences"}) {
    const fs::path file = folder / platform::pathFromUtf8(name);
    auto text = readBrowserFile(file, maxPreferencesSize, lost, profile.Notes);
    if (!text) continue;
    if (auto read = readRecorded(*text, recorded); !read)
      noteUnusable(file, read.error(), lost, profile.Notes);
  }

  // The ids dealt with by the first loop, so that the second does not list the same extension
  // again.
  std::set<std::string> packed;
  std::vector<fs::path> entries;
  // A profile without this folder gives no entries here and goes straight on to the recorded ones.
  listFolder(folder / "Extensions", entries);
  for (const fs::path& entry : entries) {
    const std::string id = platform::pathToUtf8(entry.filename());
    std::error_code failed;
    if (!validExtensionID(id) || !fs::is_directory(entry, failed)) continue;
    const auto record = recorded.find(id);
    // An extension without a record passes nullptr and gets its highest version.
    const auto version =
        chooseVersionFolder(entry, id, record == recorded.end() ? nullptr : &record->second);
    // The id is not marked as packed here, so a record of it as unpacked is still followed below.
    if (!version) continue;
    packed.insert(id);
    lookAtExtension(*version, id, false,
                    record != recorded.end() && record->second.Disabled, profile);
  }
  for (const auto& [id, record] : recorded) {
    if (packed.contains(id) || record.Path.empty()) continue;
    // A record of another kind without a usable folder under Extensions is left out, and no note
    // is made of it.
    if (record.Location != unpackedLocation && record.Location != commandLineLocation) continue;
    const fs::path path = platform::pathFromUtf8(record.Path);
    lookAtExtension(path.is_absolute() ? path : folder / "Extensions" / path, id, true,
                    record.Disabled, profile);
  }
  // Packed extensions were added before unpacked ones; sorting by id gives each list one order for
  // both.
  for (auto* list : {&profile.Panels, &profile.Others, &profile.Unpermitted, &profile.Gone})
    std::ranges::sort(*list, {}, &foundExtension::ID);
  return profile;
}

}  // namespace

fs::path profilesFolder(osFamily family, browser b, const fs::path& localData) {
  // The table's paths are split at '/' and joined part by part, so the system's own separator goes
  // between them. "A/B" adds "A", leaves "B", adds that and ends with nothing left.
  std::string_view relative = family == osFamily::gnuLinux ? b->Profiles.Linux
                              : family == osFamily::macos  ? b->Profiles.Mac
                                                           : b->Profiles.Windows;
  fs::path folder = localData;
  while (!relative.empty()) {
    // The last part has no slash after it: find gives npos, and min turns that into the part's
    // length.
    const std::size_t slash = std::min(relative.find('/'), relative.size());
    folder /= platform::pathFromUtf8(relative.substr(0, slash));
    // Takes the slash away with the part. The limit is for the last part, as removing more than is
    // left would be undefined.
    relative.remove_prefix(std::min(slash + 1, relative.size()));
  }
  return folder;
}

browserProfiles findPanelsOf(browser b, const fs::path& folder) {
  browserProfiles found{.Browser = b, .Folder = folder};
  std::error_code failed;
  // A folder that cannot be examined counts as absent, like one that does not exist, and the
  // remaining steps are skipped.
  found.Found = fs::is_directory(folder, failed);
  if (!found.Found) return found;
  found.Running = browserRunsWith(folder);

  // The names are for display alone: when Local State is missing or unusable the map stays empty,
  // and the profiles are looked at all the same.
  std::map<std::string, std::string> names;
  const fs::path localState = folder / "Local State";
  constexpr std::string_view lost = "the profiles' names are not known";
  if (auto text = readBrowserFile(localState, maxLocalStateSize, lost, found.Notes)) {
    if (auto read = readProfileNames(*text))
      names = std::move(*read);
    else
      noteUnusable(localState, read.error(), lost, found.Notes);
  }

  std::vector<fs::path> entries;
  // The entries listed before the failure are still gone through; the note tells that profiles may
  // be lacking.
  if (!listFolder(folder, entries))
    found.Notes.push_back(showPath(folder) + " could not be listed in full.");
  for (const fs::path& entry : entries) {
    // A regular file named Preferences is what makes a folder a profile; other folders beside the
    // profiles are passed over.
    if (!fs::is_directory(entry, failed) || !fs::is_regular_file(entry / "Preferences", failed))
      continue;
    const auto name = names.find(platform::pathToUtf8(entry.filename()));
    found.Profiles.push_back(lookAtProfile(entry, name == names.end() ? "" : name->second));
  }
  return found;
}

// A browser whose folder is absent gets an entry too, with Found false, so the result has one
// entry per browser in the order of allBrowsers.
std::vector<browserProfiles> findPanels(osFamily family, const fs::path& localData) {
  std::vector<browserProfiles> found;
  for (const browser b : allBrowsers)
    found.push_back(findPanelsOf(b, profilesFolder(family, b, localData)));
  return found;
}

result<std::vector<browserProfiles>> findPanels() {
  auto localData = platform::localDataDirectory();
  // The kind of the error is kept and only its text is extended, so a caller can still act on the
  // kind.
  if (!localData)
    return fail(localData.error().Kind,
                "cannot find where your browsers keep their profiles: " + localData.error().Text);
  return findPanels(thisFamily, *localData);
}

// Gives ~/.config when the directory in use is another one. With HOME as /home/u and the data
// directory at /x, the result is /home/u/.config; with the data directory at /home/u/.config it is
// nullopt.
std::optional<fs::path> findLocalDataWithoutVariable() {
  if constexpr (thisFamily != osFamily::gnuLinux) return std::nullopt;
  const char* home = std::getenv("HOME");
  // An empty or relative HOME would make the result depend on the folder the tool was started in.
  if (home == nullptr || home[0] != '/') return std::nullopt;
  const fs::path plain = fs::path(home) / ".config";
  auto localData = platform::localDataDirectory();
  // The spelling is compared first because equivalent fails when neither path exists: a missing
  // ~/.config that is itself the directory in use must still count as the same.
  if (!localData || platform::pathToUtf8(*localData) == platform::pathToUtf8(plain))
    return std::nullopt;
  std::error_code failed;
  // Catches two spellings of one folder, such as a link from one to the other. When the comparison
  // fails it yields false, so the path returned may not exist.
  if (fs::equivalent(*localData, plain, failed)) return std::nullopt;
  return plain;
}

}  // namespace brenvale::registration
