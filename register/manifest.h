#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The host manifest: what install writes beside the host and what status reads back.
namespace brenvale::registration {

// The registered native-messaging name; the manifest's file name is this plus ".json".
inline constexpr std::string_view hostName = BRENVALE_HOST_NAME;

std::string manifestFileName();

// True for exactly 32 letters a to p, the form of every extension id.
bool validExtensionId(std::string_view id);

// chrome-extension://<id>/
std::string extensionOrigin(std::string_view id);

// The manifest for the host program at hostPath (UTF-8, absolute) that lets the one extension
// id in: compact JSON, UTF-8 without byte-order mark, with one line break at the end.
std::string manifestText(std::string_view hostPath, std::string_view id);

// What status needs of a manifest found on disk.
struct manifestContent {
  std::string name;
  std::string path;
  std::optional<std::vector<std::string>> allowedOrigins;
};

result<manifestContent> readManifest(std::string_view text);

// True when the host would accept its callers with this manifest beside it: this host's name
// and exactly one extension origin.
bool usableByHost(const manifestContent& manifest);

}  // namespace brenvale::registration
