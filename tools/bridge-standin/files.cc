#include "tools/bridge-standin/files.h"

#include <cstdint>
#include <system_error>

#include "base/bounded_read.h"

namespace brenvale::standin {

namespace {

constexpr std::int64_t fileLimit = std::int64_t{64} << 20;

}  // namespace

result<std::string> readWholeFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return fail(failure::unreadable, path.string() + " is a directory");
  auto bytes = readFileLimit(path, fileLimit);
  if (!bytes) {
    if (bytes.error().Kind == failure::tooLarge)
      return fail(failure::tooLarge, path.string() + " is larger than 64 MiB");
    return fail(bytes.error().Kind, "cannot read " + path.string());
  }
  return bytes;
}

}  // namespace brenvale::standin
