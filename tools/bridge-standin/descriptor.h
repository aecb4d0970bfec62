#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brenvale::standin {

// <configDir>/Okomari Brenvale/Padlink/<mode>.json
std::filesystem::path locateDescriptor(const std::filesystem::path& configDir,
                                       std::string_view mode);

// {"version":1,"port":PORT,"token":"TOKEN"}, compact, no newline.
std::string descriptorContent(std::uint16_t port, std::string_view token);

// Creates the folders and puts the descriptor in place whole, readable by its owner alone, so a
// reader sees the old file or the whole new one.
[[nodiscard]] result<void> writeDescriptor(const std::filesystem::path& path,
                                           std::string_view content);

// Removes the descriptor if it still holds `content`: another program may have replaced it.
void removeDescriptorIfUnchanged(const std::filesystem::path& path, std::string_view content);

}  // namespace brenvale::standin
