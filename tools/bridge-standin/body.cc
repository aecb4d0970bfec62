#include "tools/bridge-standin/body.h"

#include <algorithm>
#include <cstddef>

namespace brenvale::standin {

void copyBody(const bodySource& body, std::uint64_t offset, std::span<char> out) {
  const std::size_t unitSize = body.Unit.size();
  std::size_t at = static_cast<std::size_t>(offset % unitSize);
  std::size_t filled = 0;
  while (filled < out.size()) {
    std::size_t n = std::min(unitSize - at, out.size() - filled);
    std::copy_n(body.Unit.data() + at, n, out.data() + filled);
    filled += n;
    at = 0;
  }
}

}  // namespace brenvale::standin
