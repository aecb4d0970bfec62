#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The browser's frame: a 4-byte little-endian length, then that many bytes of JSON.
namespace brenvale::blackbox {

std::string lengthBytes(std::uint32_t length);  // little-endian
std::string requestFrame(std::string_view body);

// A response split into its length and body.
struct responseFrame {
  std::uint32_t length = 0;
  std::string body;
};

// The one frame that `out` holds: none, with `problem` set, when `out` is shorter than its
// length bytes, or when the body is not exactly as long as they say (bytes missing or extra).
std::optional<responseFrame> splitResponse(std::string_view out, std::string* problem = nullptr);

}  // namespace brenvale::blackbox
