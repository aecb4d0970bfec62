#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brenvale {

// The members of the host manifest that caller verification reads.
struct hostManifest {
  std::string Name;
  std::optional<std::vector<std::string>> AllowedOrigins;
};

// The host manifest: <host name>.json in the directory of the executable.
std::filesystem::path manifestPath(const std::filesystem::path& executablePath);

// Decodes a host manifest's JSON text (other members are ignored).
[[nodiscard]] result<hostManifest> decodeManifest(std::string_view text);

// True when origin is an extension origin and the manifest beside the executable names this
// host and allows exactly that one origin. Reads nothing for a malformed origin.
bool permittedOrigin(const std::filesystem::path& executablePath, std::string_view origin);

}  // namespace brenvale
