#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// Where the desktop application publishes the bridge's port and token for an installation
// selection. The host reads the descriptor there to reach the bridge; the registration tool's
// check looks at the same file to explain why the host could not.
namespace brenvale {

// Descriptors are small; the host reads no more than this, and a longer file is not one.
inline constexpr std::int64_t maxDescriptorSize = 8192;

// <configuration directory>/Okomari Brenvale/Padlink/<mode>.json, normalised by the platform's
// path rules; mode is the installation selection, "public" or "development".
std::filesystem::path descriptorPath(const std::filesystem::path& configurationDirectory,
                                     std::string_view mode);

}  // namespace brenvale
