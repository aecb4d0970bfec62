// The browser's request on standard input: a 4-byte little-endian length, then 1 to 8192
// bytes of JSON, read from a source that hands out its bytes in pieces of a size the input
// chooses. The frame is never read beyond its end, the body decodes as decodeRequest decodes
// it alone, and a decoded request survives the round trip through the JSON writer.
//
// Input: one byte for the piece size, then the bytes on standard input.

#include <cstdint>
#include <string>

#include "channel/frame.h"
#include "channel/record_json.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "json/writer.h"
#include "tests/support/fake_streams.h"

namespace brenvale::fuzz {
namespace {

bool sameRequest(const request& a, const request& b) {
  return a.Mode == b.Mode && a.Op == b.Op && a.ID == b.ID;
}

std::string encodeRequest(const request& r) {
  json::writer out;
  out.beginObject();
  out.key("mode");
  out.string(r.Mode);
  out.key("op");
  out.string(r.Op);
  out.key("id");
  out.string(r.ID);
  out.endObject();
  return out.take();
}

void checkFrame(std::string_view input, std::size_t piece) {
  testing::memorySource source{std::string(input), piece};
  const auto got = readRequest(source);
  const auto failedWith = [&](failure kind) { return !got && got.error().Kind == kind; };

  if (input.size() < 4) {
    require(failedWith(failure::endOfInput), "a frame without its length is the end of input");
    require(source.taken() == input.size(), "read past what there was");
    return;
  }
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i)
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(input[i])) << (8 * i);
  if (length == 0 || length > maxRequestLength) {
    require(failedWith(failure::invalidSize), "a length outside 1 to 8192 is an invalid size");
    require(source.taken() == 4, "the body of a frame with an invalid length was read");
    return;
  }
  if (input.size() - 4 < length) {
    require(failedWith(failure::endOfInput), "a body cut short is the end of input");
    return;
  }
  require(source.taken() == 4 + length, "took bytes beyond the frame");

  const std::string_view body = input.substr(4, length);
  const auto alone = decodeRequest(body);
  require(got.has_value() == alone.has_value(), "the frame decodes otherwise than its body");
  if (!alone) {
    require(got.error().Kind == alone.error().Kind, "another failure than the body's own");
    require(
        alone.error().Kind == failure::malformed || alone.error().Kind == failure::trailingInput,
        "a body that does not decode fails as malformed or trailing input");
    return;
  }
  require(sameRequest(*got, *alone), "the frame decodes otherwise than its body");
  for (const std::string* text : {&got->Mode, &got->Op, &got->ID})
    require(wellFormedUtf8(*text), "a decoded text is not UTF-8", *text);
  const std::string again = encodeRequest(*got);
  const auto reread = decodeRequest(again);
  require(reread.has_value() && sameRequest(*reread, *got),
          "a request does not survive the JSON writer", again);
}

}  // namespace
}  // namespace brenvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvale::fuzz::fuzzInput in(data, size);
  // Mostly small pieces, as a pipe may deliver them; sometimes all at once.
  const std::uint8_t choice = in.byte();
  const std::size_t piece = choice < 192 ? 1 + choice % 16 : 1 << 20;
  brenvale::fuzz::checkFrame(in.rest(), piece);
  return 0;
}
