#include "base/byte_stream.h"

namespace brenvale {

result<void> readExactly(byteSource& source, std::span<char> buffer) {
  while (!buffer.empty()) {
    auto got = source.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return fail("end of input");
    buffer = buffer.subspan(*got);
  }
  return {};
}

}  // namespace brenvale
