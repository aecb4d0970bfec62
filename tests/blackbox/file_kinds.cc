#include "tests/blackbox/file_kinds.h"

#include <sys/stat.h>

#include <fstream>
#include <system_error>

namespace brenvale::blackbox {

const std::vector<fileKind>& fileKinds() {
  static const std::vector<fileKind> kinds = {
      {"a named pipe", false},
      {"a link to /dev/zero", false},
      {"a link to /dev/urandom", false},
      {"a folder", false},
      {"a link to a regular file", true},
  };
  return kinds;
}

bool placeFileKind(const std::filesystem::path& at, const fileKind& kind,
                   std::string_view content) {
  std::error_code ec;
  std::filesystem::remove_all(at, ec);
  std::filesystem::create_directories(at.parent_path(), ec);
  if (kind.Name == "a named pipe") return ::mkfifo(at.c_str(), 0600) == 0;
  if (kind.Name == "a folder") return std::filesystem::create_directory(at, ec);
  std::filesystem::path target;
  if (kind.Name == "a link to /dev/zero") {
    target = "/dev/zero";
  } else if (kind.Name == "a link to /dev/urandom") {
    target = "/dev/urandom";
  } else {
    target = at.parent_path() / ("linked-" + at.filename().string());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return false;
  }
  std::filesystem::create_symlink(target, at, ec);
  return !ec;
}

}  // namespace brenvale::blackbox
