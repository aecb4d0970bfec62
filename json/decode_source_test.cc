// Documents read from a source as they arrive, through a window smaller than they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "json/decode.h"
#include "tests/support/fake_streams.h"

namespace brenvale::json {
namespace {

using brenvale::testing::memorySource;
using brenvale::testing::splitSource;

struct item {
  std::string id;
  std::string label;
  bool operator==(const item&) const = default;
};

// The entries' fields as the product gives them, with the quick ways through compact text
// (kinds to check, texts to set from), and the same fields read only member by member.
const field<item> checkedItemFields[] = {
    {"id", [](reader& in, item& r) { return readText(in, r.id); }, textKinds,
     [](item& r, std::string_view text) { r.id.assign(text); }},
    {"label", [](reader& in, item& r) { return readText(in, r.label); }, textKinds,
     [](item& r, std::string_view text) { r.label.assign(text); }},
};
const field<item> generalItemFields[] = {
    {"id", [](reader& in, item& r) { return readText(in, r.id); }},
    {"label", [](reader& in, item& r) { return readText(in, r.label); }},
};

// A catalogue of which only the first two entries are kept, the rest checked.
struct catalogue {
  std::string version;
  std::int64_t count = 0;
  std::vector<item> kept;
  // Optional, so that a list that is missing or null compares unequal to one that is present but
  // empty.
  std::optional<std::vector<std::string>> tags;
  bool operator==(const catalogue&) const = default;
};

template <const auto& ItemFields>
const field<catalogue> catalogueFieldsOf[] = {
    {"version", [](reader& in, catalogue& c) { return readText(in, c.version); }},
    {"count", [](reader& in, catalogue& c) { return readInteger(in, c.count); }},
    {"tags", [](reader& in, catalogue& c) { return readTextList(in, c.tags); }},
    {"entries",
     [](reader& in, catalogue& c) -> result<void> {
       auto read = readListInto(in, std::span<const field<item>>(ItemFields), unknownMembers::skip,
                                [&c](item&& entry) {
                                  c.kept.push_back(std::move(entry));
                                  return c.kept.size() < 2;
                                });
       if (!read) return read.error();
       return {};
     }},
};
const std::span<const field<catalogue>> catalogueFields(catalogueFieldsOf<checkedItemFields>);
const std::span<const field<catalogue>> generalCatalogueFields(
    catalogueFieldsOf<generalItemFields>);

// What decoding gives, for comparing: the record, or the kind of failure.
template <class Record>
std::variant<Record, failure> outcomeOf(const result<Record>& decoded) {
  // Only the kind of a failure is compared, not its text, so the two ways of reading may word an
  // error differently and still agree.
  if (decoded) return *decoded;
  return decoded.error().Kind;
}

// A document read from a source, with a read ending at any byte, reads ending at many, or in
// pieces of a few bytes, through windows that it overflows, decodes exactly as the whole text
// does member by member; the quick ways through compact text give what that way gives.
TEST(DecodeDocument, ReadFromASourceDecodesAsTheWholeText) {
  const std::string entry = R"({"id":"a","label":"b"})";
  std::string many;
  for (int i = 0; i < 40; ++i) many += (i ? "," : "") + entry;
  const std::string longText(300, 'x');
  const std::vector<std::string> documents = {
      R"({"version":"1.2","count":-12345,"tags":["a","b"],"entries":[)" + many + "]}",
      R"({"entries":[{"id":"\"q\\\n","label":"\u00e9\ud83d\ude00\ud800"},)"
      "{\"id\":\"\xFF\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x8E\xB5\",\"label\":\"\"},"
      R"({"label":"b","id":"a"},null,{},{ "id" : "s" , "label" : "t" },)" +
          many + "]}",
      // Past the two kept: names and texts to decode in entries that are only checked.
      R"({"entries":[)" + many +
          R"(,{"gr\u00f6\u00dfe":1,"id":"a"},)"
          "{\"größe\":[1.5e3,{\"x\":null}],\"\\u0069d\":\"\\ud83d\",\"LABEL\":\"\xFF\"},"
          R"({"\ud83d":1},)" +
          many + R"(,{"\ud83d":"\ud83d"}],"count":1})",
      "  {\"version\" : \"" + longText + "\" , \"count\" : 7 }  \n\t ",
      R"({"other":{"deep":[[[[1.5e3,-0,true,false,null,"\u0041"]]]],"n":123456789012},)"
      R"("count":9007199254740993,"version":"v"})",
      R"({"entries":[)" + many + R"(,{"id":1}]})",
      R"({"entries":[)" + many + R"(,{"id":"a","label":"b"]})",
      R"({"entries":[)" + many + R"(,{"id":"a\q"}]})",
      R"({"entries":[)" + many + R"(,{"\ud83d":1},{"id":"a","label":"b"})",
      R"({"version":"1"} x)",
      R"({"version":"1"}{})",
      R"({"count":12.5})",
      R"({"count":99999999999999999999})",
      R"({"count":123)",
      R"({"version":"abc)",
      "{\"version\":\"a\x01\"}",
      R"({"version":"\ud83d)",
      R"({"version":"\ud83d\u)",
      "{\"version\":\"\xE6\x9D\"}",
      R"({"tags":[1]})",
      R"({"other":[1,]})",
      R"({"other":)" + std::string(maxDepth + 1, '[') + std::string(maxDepth + 1, ']') + "}",
      "null",
      "",
      "   ",
      "[]",
  };
  std::mt19937 random(22);
  for (const std::string& text : documents) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 80)));
    const auto whole = outcomeOf(decodeDocument(text, generalCatalogueFields));
    EXPECT_EQ(outcomeOf(decodeDocument(text, catalogueFields)), whole);
    // Split points: every byte, but only every 331st of the deepest document.
    std::vector<std::vector<std::size_t>> layouts;
    for (std::size_t at = 0; at <= text.size(); at += text.size() > 4096 ? 331u : 1u)
      layouts.push_back({at});
    for (int round = 0; round < 20; ++round) {
      std::vector<std::size_t> splits(1 + random() % 12);
      for (std::size_t& at : splits) at = random() % (text.size() + 1);
      layouts.push_back(std::move(splits));
    }
    for (const std::size_t window : {1u, 64u, 65536u}) {
      SCOPED_TRACE("window " + std::to_string(window));
      for (const auto& fields : {catalogueFields, generalCatalogueFields}) {
        for (const auto& splits : layouts) {
          splitSource source(text, splits);
          reader in(source, window);
          ASSERT_EQ(outcomeOf(decodeDocument(in, fields)), whole)
              << "reads ending at " << ::testing::PrintToString(splits);
        }
      }
      for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        memorySource source(text, piece);
        reader in(source, window);
        EXPECT_EQ(outcomeOf(decodeDocument(in, catalogueFields)), whole);
        // A document that decodes is read to its end.
        if (std::holds_alternative<catalogue>(whole)) {
          EXPECT_EQ(source.rest(), "");
        }
      }
    }
  }
}

// The source's own failure fails the document, wherever it comes.
TEST(DecodeDocument, FailureOfTheSourceFailsTheDocument) {
  const std::string text = R"({"version":"1","entries":[{"id":"a","label":"b"}]}  )";
  for (std::size_t at = 0; at <= text.size(); ++at) {
    SCOPED_TRACE(at);
    memorySource source(text, 5, at);
    reader in(source, 64);
    const auto decoded = decodeDocument(in, catalogueFields);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().Kind, failure::unreadable);
  }
}

// Elements that are only checked, amid a long run of usual ones that are checked a block of
// bytes at a time: each is refused exactly when it would be refused decoded on its own.
TEST(ReadListInto, ChecksEachElementOfALongRunAsDecodingWould) {
  const std::string usual = R"({"id":"stream-transform:effect-00042","label":"Effect number 42"})";
  const std::string escaped = R"({"id":"a\"b\\c\/d","label":"\u00e9\ud83d\ude00\t\n"})";
  std::string run;
  for (int i = 0; i < 12; ++i) run += "," + (i % 3 == 2 ? escaped : usual);
  std::vector<std::string> elements = {
      usual,
      escaped,
      R"({"id":"","label":""})",
      R"({"id":")" + std::string(200, 'x') + R"(","label":"y"})",
      R"({"label":"b","id":"a"})",
      R"({"id":"a","label":"b","extra":[1,{"x":null}]})",
      R"({ "id":"a","label":"b"})",
      "null",
      "{}",
      R"({"id":1,"label":"b"})",
      R"({"id":"a","label":"b")",
      R"({"id":"a\q","label":"b"})",
      R"({"id":"\u12g4","label":"b"})",
      "{\"id\":\"a\x1F\",\"label\":\"b\"}",
      "{\"id\":\"a\",\"label\":\"\x7F\xFF\"}",
      R"({"id":"a","label":"b"}})",
      R"({"id":"a","label":"b",})",
      R"({"id":"a"","label":"b"})",
      // An escaped quotation mark before what would follow the string's end.
      R"({"id":"x\","label":"y"})",
      R"({"id":"x\\\","label":"y"})",
  };
  // Escapes, good and bad, at every place in the blocks of 64 bytes that a run is checked in,
  // and runs of backslashes across their ends.
  for (const std::string& escape :
       {std::string(R"(\")"), std::string(R"(\\)"), std::string(R"(\\\")"),
        std::string(R"(\u00e9)"), std::string(R"(\ud83d\ude00)"), std::string(R"(\\\u0041)"),
        std::string(R"(\u12G4)"), std::string(R"(\u12")"), std::string(R"(\q)"),
        std::string("\\\x01"), std::string("\x01"), std::string(30, '\\'),
        std::string(31, '\\') + '"', std::string(64, '\\'), std::string(65, '\\') + 't'}) {
    for (std::size_t before = 0; before < 140; ++before) {
      elements.push_back(R"({"id":"a","label":")" + std::string(before, 'x') + escape + R"(y"})");
    }
  }
  for (const std::string& element : elements) {
    SCOPED_TRACE(::testing::PrintToString(element));
    const std::string single = "[" + element + "]";
    reader alone(single);
    std::optional<std::vector<item>> decoded;
    const bool decodes = readList(alone, decoded, std::span<const field<item>>(generalItemFields),
                                  unknownMembers::skip) &&
                         alone.finish();
    const std::string text = "[" + usual + run + "," + element + run + "]";
    for (const std::size_t window : {64u, 65536u}) {
      SCOPED_TRACE(window);
      memorySource source(text, 1000);
      reader in(source, window);
      std::size_t taken = 0;
      auto read = readListInto(in, std::span<const field<item>>(checkedItemFields),
                               unknownMembers::skip, [&taken](item&&) { return ++taken < 1; });
      EXPECT_EQ(read && *read && in.finish(), decodes);
    }
  }
}

}  // namespace
}  // namespace brenvale::json
