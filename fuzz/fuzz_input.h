#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brenvale::fuzz {

// The fuzzer's bytes, taken from the front: a target's parameters first, then its input
// proper. Running out is no error: a parameter then reads as 0 and a text as empty.
class fuzzInput {
 public:
  fuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  // Little-endian, as the frame's length.
  std::uint16_t twoBytes() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }

  // At most `most` bytes.
  std::string_view take(std::size_t most) {
    const std::string_view taken = rest_.substr(0, most);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  // Everything not taken yet.
  std::string_view rest() { return take(rest_.size()); }

 private:
  std::string_view rest_;
};

}  // namespace brenvale::fuzz
