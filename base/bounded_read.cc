#include "base/bounded_read.h"

#include <algorithm>
#include <array>

#include "base/platform.h"

namespace brenvale {
namespace {

constexpr std::size_t readChunkSize = 16384;

}  // namespace

result<std::string> readLimit(byteSource& source, std::int64_t limit) {
  if (limit < 0) return fail(failure::invalidValue, "invalid limit");
  // The limiter: at most limit + 1 bytes ever pass, whatever is left in the source.
  const auto allowance = static_cast<std::uint64_t>(limit) + 1;
  std::string collected;
  std::array<char, readChunkSize> chunk;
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
  if (limit < 0) return fail(failure::invalidValue, "invalid limit");
  const auto most = static_cast<std::uint64_t>(limit);
  auto file = platform::openRegularFile(path);
  if (!file) return file.error();
  // The file closes when its source goes out of scope, on every way out.
  if (file->Size > most) return fail(failure::tooLarge, "too large");
  // One read of the size the system gave and a byte more, which tells that this was all. A file
  // that has grown meanwhile is read on in chunks, never beyond limit + 1 bytes.
  std::string collected(static_cast<std::size_t>(file->Size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == collected.size()) {
      if (filled > most) break;
      collected.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(most + 1, filled + readChunkSize)));
    }
    const std::span<char> space(collected.data() + filled, collected.size() - filled);
    auto got = file->Content->read(space);
    if (!got) return got.error();
    if (*got == 0) break;
    filled += *got;
    if (*got < space.size() && filled == file->Size) break;
  }
  if (filled > most) return fail(failure::tooLarge, "too large");
  collected.resize(filled);
  return collected;
}

}  // namespace brenvale
