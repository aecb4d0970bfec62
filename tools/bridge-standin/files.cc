#include "tools/bridge-standin/files.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace brenvale::standin {

std::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return std::unexpected(path.string() + " is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return bytes;
}

}  // namespace brenvale::standin
