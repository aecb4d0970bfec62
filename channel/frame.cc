#include "channel/frame.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "channel/record_json.h"

namespace brenvale {

result<request> readRequest(byteSource& input) {
  std::array<char, frameHeaderSize> header;
  if (auto got = readExactly(input, header); !got) return got.error();
  const std::uint32_t length = decodeFrameLength(header);
  if (length == 0 || length > maxRequestLength) return fail(failure::invalidSize, "invalid size");
  std::vector<char> body(length);
  if (auto got = readExactly(input, body); !got) return got.error();
  return decodeRequest(std::string_view(body.data(), body.size()));
}

result<void> writeResponse(byteSink& output, bool ok, std::string_view message,
                           const std::optional<status>& record) {
  // Built whole before anything is written, so that one too large leaves the output untouched.
  const std::string body = encodeResponse(ok, message, record);
  if (body.size() > maxResponseLength) return fail(failure::tooLarge, "response too large");
  const auto header = encodeFrameLength(static_cast<std::uint32_t>(body.size()));
  if (auto put = output.write(header); !put) return put;
  return output.write(body);
}

std::span<const char> lastResortFrame(bool ok, std::string_view message,
                                      std::span<char> buffer) noexcept {
  const std::string_view head = ok ? R"({"ok":true,"message":")" : R"({"ok":false,"message":")";
  constexpr std::string_view tail = R"("})";
  const std::size_t length = head.size() + message.size() + tail.size();
  if (frameHeaderSize + length > buffer.size()) return {};
  const auto prefix = encodeFrameLength(static_cast<std::uint32_t>(length));
  char* out = std::copy(prefix.begin(), prefix.end(), buffer.data());
  out = std::copy(head.begin(), head.end(), out);
  out = std::copy(message.begin(), message.end(), out);
  std::copy(tail.begin(), tail.end(), out);
  return buffer.first(frameHeaderSize + length);
}

}  // namespace brenvale
