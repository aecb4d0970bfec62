#include "channel/frame.h"

#include <array>
#include <string>
#include <vector>

#include "channel/record_json.h"

namespace brenvale {
namespace {

std::uint32_t littleEndian(const std::array<char, 4>& bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

std::array<char, 4> littleEndianBytes(std::uint32_t value) {
  std::array<char, 4> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

result<request> readRequest(byteSource& input) {
  std::array<char, 4> header;
  if (auto got = readExactly(input, header); !got) return std::unexpected(got.error());
  const std::uint32_t length = littleEndian(header);
  if (length == 0 || length > maxRequestLength) return fail("invalid size");
  std::vector<char> body(length);
  if (auto got = readExactly(input, body); !got) return std::unexpected(got.error());
  return decodeRequest(std::string_view(body.data(), body.size()));
}

result<void> writeResponse(byteSink& output, bool ok, std::string_view message,
                           const std::optional<status>& record) {
  const std::string body = encodeResponse(ok, message, record);
  if (body.size() > maxResponseLength) return fail("response too large");
  const auto header = littleEndianBytes(static_cast<std::uint32_t>(body.size()));
  if (auto put = output.write(header); !put) return put;
  return output.write(body);
}

}  // namespace brenvale
