/*
 * Fills a buffer from a source by repeated reads, since one read may give fewer bytes than asked.
 */
#include "base/byte_stream.h"

namespace brenvale {

result<void> readExactly(byteSource& source, std::span<char> buffer) {
  while (!buffer.empty()) {
    auto got = source.read(buffer);
    if (!got) return got.error();
    if (*got == 0) return fail(failure::endOfInput, "end of input");
    buffer = buffer.subspan(*got);
  }
  return {};
}

}  // namespace brenvale
