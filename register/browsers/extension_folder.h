#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// What one extension's folder says of it: its manifest, its name as the browser shows it, and
// whether its files name this host. For profiles.cc; each read is bounded, and nothing is
// written.
namespace brenvale::registration {

// What the manifest gives.
struct extensionManifest {
  std::string Name;  // as written: may hold __MSG_key__ references
  std::string Version;
  std::string DefaultLocale;
  bool NativeMessaging = false;  // among its permissions or optional permissions
};

// The manifest.json of the extension in folder, at most limit bytes; a leading byte-order mark
// is allowed, as the browser allows it.
[[nodiscard]] result<extensionManifest> readExtensionManifest(const std::filesystem::path& folder,
                                                              std::int64_t limit);

// The manifest's name as the browser shows it: each __MSG_key__ replaced by that message of
// _locales/<default locale>/messages.json (keys in any letter case), at most limit bytes, and
// __MSG_@@extension_id__ by id. A reference that cannot be resolved stays as written, and
// notes learns why when the messages could not be read.
std::string showName(const std::filesystem::path& folder, const extensionManifest& manifest,
                     std::string_view id, std::int64_t limit, std::vector<std::string>& notes);

// Whether this host's name stands in one of the folder's scripts, pages or JSON files, looked
// through in order of depth and name. Complete is false when the bounds stopped the search
// before it found the name: more than most bytes or files, or folders nested too deep.
struct hostNameSearch {
  bool Found = false;
  bool Complete = true;
};
hostNameSearch searchForHostName(const std::filesystem::path& folder, std::int64_t mostBytes,
                                 std::size_t mostFiles);

// The entries of folder in order of name, into entries; false when it could not be listed in
// full.
bool listFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& entries);

}  // namespace brenvale::registration
