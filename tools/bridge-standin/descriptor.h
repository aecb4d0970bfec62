#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brenvale::standin {

// <configDir>/Okomari Brenvale/Padlink/<mode>.json
std::filesystem::path descriptorPath(const std::filesystem::path& configDir, std::string_view mode);

// {"version":1,"port":PORT,"token":"TOKEN"}, compact, no newline.
std::string descriptorContent(std::uint16_t port, std::string_view token);

// Creates the folders, writes a temporary file of mode 0600 beside the descriptor and renames it
// into place, so a reader sees the old file or the whole new one.
std::expected<void, std::string> writeDescriptor(const std::filesystem::path& path,
                                                 std::string_view content);

// Removes the descriptor if it still holds `content`: another program may have replaced it.
void removeDescriptorIfUnchanged(const std::filesystem::path& path, std::string_view content);

}  // namespace brenvale::standin
