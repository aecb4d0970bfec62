#include "tests/blackbox/frames.h"

namespace brenvale::blackbox {

std::string lengthBytes(std::uint32_t length) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return bytes;
}

std::string requestFrame(std::string_view body) {
  return lengthBytes(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

std::optional<responseFrame> splitResponse(std::string_view out, std::string* problem) {
  auto fail = [&](std::string why) -> std::optional<responseFrame> {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  if (out.size() < 4)
    return fail("stdout holds " + std::to_string(out.size()) + " bytes, not even a length");
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i)
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(out[i])) << (8 * i);
  if (out.size() - 4 != length) {
    return fail("the length bytes say " + std::to_string(length) + " but " +
                std::to_string(out.size() - 4) + " bytes follow them");
  }
  return responseFrame{length, std::string(out.substr(4))};
}

}  // namespace brenvale::blackbox
