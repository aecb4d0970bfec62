// The body of the bridge's 200 answer, read from a source that hands out its bytes in pieces,
// and decoded, whole and as it arrives: both agree with decodeBridgeResult on the whole body,
// a refusal carries the application's own error text and is worded by its keywords, and a
// decoded result survives the round trip through the JSON writer. The JSON reader is held against a
// second parser on the same bytes. (The 1048576-byte limit is left to the unit and black-box tests:
// bodies of a megabyte would slow the fuzzer down a hundredfold.)
//
// Input: one byte for the piece size, then the body.

#include <boost/json/parse.hpp>
#include <cstdint>
#include <string>

#include "bridge/bridge_result.h"
#include "bridge/http_answer.h"
#include "bridge/operation.h"
#include "bridge/outcome.h"
#include "fuzz/bridge_results.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tests/blackbox/expected.h"
#include "tests/support/fake_streams.h"

namespace brenvale::fuzz {
namespace {

void writeEntries(json::writer& out, std::string_view name,
                  const std::optional<std::vector<action>>& entries) {
  if (!entries) return;  // absent stays absent
  out.key(name);
  out.beginArray();
  for (const action& entry : *entries) {
    out.beginObject();
    out.key("id");
    out.string(entry.ID);
    out.key("label");
    out.string(entry.Label);
    out.endObject();
  }
  out.endArray();
}

std::string encodeResult(const bridgeResult& r) {
  json::writer out;
  out.beginObject();
  const std::pair<std::string_view, bool> flags[] = {{"ok", r.OK},
                                                     {"shield", r.Shield},
                                                     {"paused", r.Paused},
                                                     {"rewardConnected", r.RewardConnected},
                                                     {"clipReplay", r.ClipReplay}};
  for (const auto& [name, value] : flags) {
    out.key(name);
    out.boolean(value);
  }
  const std::pair<std::string_view, const std::string*> texts[] = {
      {"error", &r.Error}, {"version", &r.Version}, {"backend", &r.Backend}};
  for (const auto& [name, value] : texts) {
    out.key(name);
    out.string(*value);
  }
  writeEntries(out, "actions", r.Actions);
  writeEntries(out, "soundpads", r.Soundpads);
  out.endObject();
  return out.take();
}

void checkTexts(const bridgeResult& r) {
  for (const std::string* text : {&r.Error, &r.Version, &r.Backend})
    require(wellFormedUtf8(*text), "a decoded text is not UTF-8", *text);
  for (const auto* entries : {&r.Actions, &r.Soundpads}) {
    if (!*entries) continue;
    for (const action& entry : **entries) {
      require(wellFormedUtf8(entry.ID), "a decoded id is not UTF-8", entry.ID);
      require(wellFormedUtf8(entry.Label), "a decoded label is not UTF-8", entry.Label);
    }
  }
}

// The sentence for an application's error text, by the keywords it holds in any letter case
// (U+0130 and U+212A lower-case to i and k), written out here apart from safeError.
std::string_view wording(std::string_view text) {
  std::string lowered;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\xC4\xB0") {
      lowered += 'i';
      ++i;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      lowered += 'k';
      i += 2;
    } else {
      const char c = text[i];
      lowered += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  namespace sentence = blackbox::sentence;
  const std::pair<std::string_view, std::string_view> keywords[] = {
      {"offline", sentence::offline},
      {"shield", sentence::shieldMode},
      {"paused", sentence::automationPaused},
      {"cooldown", sentence::cooldown},
      {"rate limit", sentence::cooldown},
      {"busy", sentence::busy},
      {"timed out", sentence::resultUnconfirmed},
      {"replay", sentence::replayUnavailable},
  };
  for (const auto& [keyword, said] : keywords)
    if (lowered.find(keyword) != std::string::npos) return said;
  return sentence::actionNotConfirmed;
}

// Whatever Boost.JSON accepts as one JSON text, the reader accepts. What the reader accepts,
// Boost.JSON accepts too, but for what the reader repairs on purpose (bytes that are not UTF-8,
// escaped lone surrogates) and exponents too large for a double.
void checkSyntax(std::string_view text) {
  json::reader ours(text);
  const bool accepted = ours.skipValue().has_value() && ours.finish().has_value();
  boost::json::parse_options options;
  options.max_depth = json::maxDepth;
  boost::system::error_code ec;
  (void)boost::json::parse(text, ec, {}, options);
  if (!ec) {
    require(accepted, "the reader refuses JSON that another parser accepts", text);
  } else if (accepted && wellFormedUtf8(text) && text.find("\\u") == std::string_view::npos &&
             ec != boost::json::error::exponent_overflow) {
    finding("the reader accepts what another parser refuses: " + ec.message(), text);
  }
}

void checkBody(std::string_view body, std::size_t piece) {
  checkSyntax(body);
  // As the client reads it: a head with its length, the body in pieces.
  testing::memorySource source{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n\r\n" + std::string(body),
                               piece};
  http::answerReader reader(source);
  const auto code = reader.readHead();
  require(code.has_value() && *code == 200, "the head before the body is not read");
  const auto text = reader.readBody(maxAnswerSize);
  if (std::ssize(body) > maxAnswerSize) {
    require(!text && text.error().Kind == failure::tooLarge, "a body past the limit is read");
    return;
  }
  require(text.has_value() && *text == body, "the body is read otherwise than it was sent");
  const auto read = bridgeResultFromBody(*text);
  const auto decoded = decodeBridgeResult(body);
  {
    // As the host reads it: decoded as it arrives, through a window that the body may outgrow.
    testing::memorySource again{"HTTP/1.1 200 OK\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + std::string(body),
                                piece};
    http::answerReader arriving(again);
    require(arriving.readHead().has_value(), "the head before the body is not read");
    const auto streamed =
        bridgeResultFromSource(arriving.body(maxAnswerSize), arriving.bodyLength());
    require(sameOutcome(streamed, read),
            "decoding the body as it arrives gives another outcome than decoding it whole");
  }
  if (!decoded) {
    require(!read && read.error().Kind == decoded.error().Kind,
            "reading fails otherwise than decoding the body");
    return;
  }
  checkTexts(*decoded);
  if (!decoded->OK) {
    require(!read && read.error().Kind == failure::refused && read.error().Text == decoded->Error,
            "a refusal without the application's error text");
    progress answering;
    answering.Stage = stage::answer;
    require(sentenceFor(answering, read.error()) == wording(decoded->Error),
            "a refusal worded otherwise than its keywords say", decoded->Error);
  } else {
    require(read.has_value() && sameResult(*read, *decoded),
            "reading gives another result than decoding the body");
  }

  const std::string again = encodeResult(*decoded);
  const auto reread = decodeBridgeResult(again);
  require(reread.has_value() && sameResult(*reread, *decoded),
          "a result does not survive the JSON writer", again);
}

}  // namespace
}  // namespace brenvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvale::fuzz::fuzzInput in(data, size);
  const std::uint8_t choice = in.byte();
  const std::size_t piece = choice < 128 ? 1 + choice % 64 : 1 << 16;
  brenvale::fuzz::checkBody(in.rest(), piece);
  return 0;
}
