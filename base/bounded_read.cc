#include "base/bounded_read.h"

#include <algorithm>
#include <array>

#include "base/platform.h"

namespace brenvale {

result<std::string> readLimit(byteSource& source, std::int64_t limit) {
  if (limit < 0) return fail(failure::invalidValue, "invalid limit");
  // The limiter: at most limit + 1 bytes ever pass, whatever is left in the source.
  const auto allowance = static_cast<std::uint64_t>(limit) + 1;
  std::string collected;
  std::array<char, 16384> chunk;
  while (collected.size() < allowance) {
    const auto want = std::min<std::uint64_t>(chunk.size(), allowance - collected.size());
    auto got = source.read(std::span<char>(chunk.data(), static_cast<std::size_t>(want)));
    if (!got) return got.error();
    if (*got == 0) break;
    collected.append(chunk.data(), *got);
  }
  if (collected.size() > static_cast<std::uint64_t>(limit))
    return fail(failure::tooLarge, "too large");
  return collected;
}

result<std::string> readFileLimit(const std::filesystem::path& path, std::int64_t limit) {
  auto file = platform::openForReading(path);
  if (!file) return file.error();
  // The file closes when its handle goes out of scope, on every way out.
  return readLimit(**file, limit);
}

}  // namespace brenvale
