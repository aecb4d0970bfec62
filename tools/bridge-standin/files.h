#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brenvale::standin {

std::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace brenvale::standin
