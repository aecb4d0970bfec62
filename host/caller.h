#pragma once

#include <filesystem>
#include <string_view>

namespace brenvale {

// The host manifest: <host name>.json in the directory of the executable.
std::filesystem::path manifestPath(const std::filesystem::path& executablePath);

// True when origin is an extension origin and the manifest beside the executable names this
// host and allows exactly that one origin. Reads nothing for a malformed origin.
bool permittedOrigin(const std::filesystem::path& executablePath, std::string_view origin);

}  // namespace brenvale
