#pragma once

#include <cstddef>
#include <span>

#include "base/error.h"

namespace brenvale {

// A source of bytes: a file, standard input, an answer body.
class byteSource {
 public:
  virtual ~byteSource() = default;
  // Reads at least one and at most buffer.size() bytes, waiting as needed; 0 means the end of
  // the input. buffer is never empty.
  [[nodiscard]] virtual result<std::size_t> read(std::span<char> buffer) = 0;
};

// A destination of bytes: standard output.
class byteSink {
 public:
  virtual ~byteSink() = default;
  // Hands every byte of data to the destination, as one write operation.
  [[nodiscard]] virtual result<void> write(std::span<const char> data) = 0;
};

// Fills buffer completely; ending early is an error.
[[nodiscard]] result<void> readExactly(byteSource& source, std::span<char> buffer);

}  // namespace brenvale
