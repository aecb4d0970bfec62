#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The frame that carries a message between the browser and the host, both ways: a 4-byte
// length, unsigned and little-endian, then that many bytes of JSON. The host reads requests
// and writes answers in it; the registration tool writes a request and reads the answer when
// it starts the host as the browser does.
namespace brenvale {

// A request's body is 1 to 8192 bytes; a response's body at most 1048576.
inline constexpr std::uint32_t maxRequestLength = 8192;
inline constexpr std::size_t maxResponseLength = 1048576;

// The length that leads every frame: 4 bytes, unsigned, little-endian.
inline constexpr std::size_t frameHeaderSize = 4;

// The body length that a frame's 4 leading bytes announce.
constexpr std::uint32_t decodeFrameLength(std::span<const char, frameHeaderSize> header) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < header.size(); ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
  return value;
}

// The 4 leading bytes of a frame whose body is length bytes long.
constexpr std::array<char, frameHeaderSize> encodeFrameLength(std::uint32_t length) noexcept {
  std::array<char, frameHeaderSize> header{};
  for (std::size_t i = 0; i < header.size(); ++i)
    header[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return header;
}

// True when output holds all that the browser waits for of an answer: a whole frame, or a
// length that no answer may have.
constexpr bool answerComplete(std::string_view output) noexcept {
  if (output.size() < frameHeaderSize) return false;
  const std::uint32_t length =
      decodeFrameLength(std::span<const char, frameHeaderSize>(output.data(), frameHeaderSize));
  return length == 0 || length > maxResponseLength || output.size() - frameHeaderSize >= length;
}

}  // namespace brenvale
