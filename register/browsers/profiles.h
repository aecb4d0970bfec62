#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "register/browsers/browser.h"
#include "register/browsers/locations.h"

// Finding the panel where the browsers keep it: the extensions of this user's profiles that ask
// for native messaging, and among them those whose files name this host. Only reads, each read
// bounded, and of another extension nothing is kept beyond its id, name and version.
namespace brenvale::registration {

// The most that is read of each kind of file. A larger one is left unread, with a note.
inline constexpr std::int64_t maxLocalStateSize = std::int64_t{8} << 20;
inline constexpr std::int64_t maxPreferencesSize = std::int64_t{16} << 20;
inline constexpr std::int64_t maxExtensionManifestSize = std::int64_t{1} << 20;
inline constexpr std::int64_t maxMessagesSize = std::int64_t{4} << 20;
// The most of an extension's files looked through for this host's name, in bytes and in files.
inline constexpr std::int64_t maxScannedBytes = std::int64_t{64} << 20;
inline constexpr std::size_t maxScannedFiles = 4096;

// An extension that asks for the nativeMessaging permission.
struct foundExtension {
  std::string ID = {};
  std::string Name = {};  // as the browser shows it: __MSG_ names resolved in the default locale
  std::string Version = {};
  bool Unpacked = false;  // loaded from a folder of its own, as the profile's preferences record
  bool Disabled = false;  // turned off: the browser does not run it
  std::filesystem::path Folder = {};  // where its files are
};

// One profile folder of a browser.
struct foundProfile {
  std::filesystem::path Folder = {};
  std::string DisplayName = {};  // as the browser's Local State names it; empty when unknown
  // Those whose files name this host: the panel, in one or more copies.
  std::vector<foundExtension> Panels = {};
  std::vector<foundExtension> Others = {};
  // Loaded unpacked, and naming this host, without the nativeMessaging permission.
  std::vector<foundExtension> Unpermitted = {};
  // Loaded unpacked from a folder that is gone: the browser drops them at its next start. Of
  // these only the id and the folder are known.
  std::vector<foundExtension> Gone = {};
  // What could not be looked at, and why, as sentences for people.
  std::vector<std::string> Notes = {};
};

// One browser's profiles, ordered by folder name; each list of extensions by id.
struct browserProfiles {
  browser Browser;
  std::filesystem::path Folder = {};  // its user-data folder
  bool Found = false;                 // that folder exists: the browser has run for this user
  std::vector<foundProfile> Profiles = {};
  std::vector<std::string> Notes = {};  // about the user-data folder and its Local State
  bool Running = false;                 // a browser holds the folder now
};

// Where b keeps this user's profiles on family's systems, below the local data directory.
std::filesystem::path profilesFolder(osFamily family, browser b,
                                     const std::filesystem::path& localData);

// The profiles of b in its user-data folder: each subfolder that holds a Preferences file.
browserProfiles findPanelsOf(browser b, const std::filesystem::path& profilesFolder);

// Every known browser's profiles below localData, in the order of allBrowsers.
std::vector<browserProfiles> findPanels(osFamily family, const std::filesystem::path& localData);

// The same for this user on this system; fails only when the local data directory is unknown.
[[nodiscard]] result<std::vector<browserProfiles>> findPanels();

// Linux: the local data directory of a browser started without XDG_CONFIG_HOME, ~/.config, when
// XDG_CONFIG_HOME gives this user another; nullopt where it does not, and on other systems.
std::optional<std::filesystem::path> findLocalDataWithoutVariable();

}  // namespace brenvale::registration
