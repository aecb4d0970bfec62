#pragma once

#include <filesystem>
#include <string>

namespace brenvale::testing {

// The Windows form of a Linux path as Wine maps it: Z: and the path with \ for /.
inline std::string windowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace brenvale::testing
