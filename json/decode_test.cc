/*
 * Decodes JSON held in memory into records through tables that pair a member name with a function
 * reading its value, and compares the records or failures with what is expected. Most cases go
 * through decode(), which runs a whole document against one table, and state the expected record
 * as changes to a default one. The list cases drive a reader directly: the list is read first,
 * then finish() confirms that nothing follows it. Three tables describe the same list element with
 * more or less help for fast paths, and the results must agree whichever is used.
 */
#include "json/decode.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace brenvale::json {
namespace {

// U+FFFD in UTF-8, which decoding puts in place of a lone surrogate escape or a byte that is not
// valid UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

struct item {
  std::string id;
  std::string label;
  bool operator==(const item&) const = default;
};

// With no kinds given, elements are read through these functions alone, which makes this table the
// reference for the two fuller ones further down.
const field<item> itemFields[] = {
    {"id", [](reader& in, item& r) { return readText(in, r.id); }},
    {"label", [](reader& in, item& r) { return readText(in, r.label); }},
};

// Defaults that are not the types' own, so that "left as it was" shows.
struct request {
  std::string mode = "none";
  std::string sessionID;
  std::string kind;
  bool verbose = true;
  std::int64_t count = 7;
  // The three optional members go back to empty on null, while the plain ones above keep their
  // value.
  std::optional<bool> strict;
  std::optional<std::vector<item>> items;
  std::optional<std::vector<std::string>> tags;
  bool operator==(const request&) const = default;
};

// The test library finds this function by argument lookup, so it has to stay in the namespace of
// request. Without it a failed comparison would not show the members by name.
void PrintTo(const request& r, std::ostream* os) {
  *os << "{mode=" << testing::PrintToString(r.mode)
      << " session_id=" << testing::PrintToString(r.sessionID)
      << " kind=" << testing::PrintToString(r.kind) << " verbose=" << r.verbose
      << " count=" << r.count << " strict=" << testing::PrintToString(r.strict) << " items=";
  // An absent list prints "absent" and an empty one prints nothing, so a mismatch between the two
  // can be seen in the output.
  if (r.items) {
    for (const auto& i : *r.items) *os << "(" << i.id << "," << i.label << ")";
  } else {
    *os << "absent";
  }
  *os << " tags=" << testing::PrintToString(r.tags) << "}";
}

const field<request> requestFields[] = {
    {"mode", [](reader& in, request& r) { return readText(in, r.mode); }},
    {"session_id", [](reader& in, request& r) { return readText(in, r.sessionID); }},
    {"kind", [](reader& in, request& r) { return readText(in, r.kind); }},
    {"verbose", [](reader& in, request& r) { return readFlag(in, r.verbose); }},
    {"count", [](reader& in, request& r) { return readInteger(in, r.count); }},
    {"strict", [](reader& in, request& r) { return readOptionalFlag(in, r.strict); }},
    {"items",
     [](reader& in, request& r) {
       // Elements get skip whatever policy decode() was called with, since that policy is passed
       // on for the outer object only.
       return readList(in, r.items, std::span<const field<item>>(itemFields), unknownMembers::skip);
     }},
    {"tags", [](reader& in, request& r) { return readTextList(in, r.tags); }},
};

result<request> decode(std::string_view text, unknownMembers unknown = unknownMembers::skip) {
  return decodeDocument(text, std::span<const field<request>>(requestFields), unknown);
}

// Starting from the defaults, an expectation names just the members the document sets; a member
// changed by mistake then shows up as a difference.
request with(const std::function<void(request&)>& change) {
  request r;
  change(r);
  return r;
}

struct decodeCase {
  std::string json;
  request expected;
};

void expectDecodes(const std::vector<decodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.json));
    auto decoded = decode(c.json);
    // A failure here returns from this helper, so later cases of the table are not run. It must
    // stop, because the next line reads the decoded value.
    ASSERT_TRUE(decoded) << decoded.error().Text;
    EXPECT_EQ(*decoded, c.expected);
  }
}

void expectFails(const std::vector<std::string>& documents) {
  for (const auto& text : documents) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(decode(text));
  }
}

// An exact match anywhere in the list wins before folding is tried at all, so the order of names
// decides only between folded matches. Folding compares letters, not bytes: U+017F takes two bytes
// for one s and U+212A three for one k. "\xC5\xBFE\xC5\xBFSION_ID" is thus 12 bytes that match the
// 10 of session_id.
TEST(MatchName, PrefersAnExactMatchToAFoldedOne) {
  const std::string_view names[] = {"mode", "MODE", "kind", "session_id"};
  const struct {
    std::string_view member;
    std::optional<std::size_t> index;
  } cases[] = {
      {"mode", 0},
      {"MODE", 1},  // exact, although "mode" comes first and folds to it
      {"Mode", 0},
      {"mOdE", 0},
      {"KIND", 2},
      {"\xE2\x84\xAA"
       "ind",
       2},  // KELVIN SIGN
      {"\xC5\xBF"
       "ession_id",
       3},  // LATIN SMALL LETTER LONG S
      {"\xC5\xBF"
       "E\xC5\xBF"
       "SION_ID",
       3},
      {"session-id", std::nullopt},
      {"sessionid", std::nullopt},
      {"k\xC4\xB1nd", std::nullopt},  // U+0131 does not fold to i
      {"K\xC4\xB0ND", std::nullopt},  // nor does U+0130
      {"\xEF\xBC\xAB"
       "ind",
       std::nullopt},  // FULLWIDTH K
      {"\xC5"
       "ession_id",
       std::nullopt},
      {"mod", std::nullopt},
      {"modee", std::nullopt},
      {"mode ", std::nullopt},
      {std::string_view("mode\0", 5), std::nullopt},
      {"", std::nullopt},
  };
  // The member "mode\0" is built with an explicit length of 5, as a plain literal would end at the
  // zero byte. It matches the four letters of mode, but one byte is left over, so the match fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.member)));
    EXPECT_EQ(matchName(names, c.member), c.index);
  }
  // One-letter names test the end of the match. "\xC5\xBF" is used up after one letter, while the
  // doubled form leaves two bytes and is refused.
  const std::string_view s[] = {"s", "k"};
  EXPECT_EQ(matchName(s, "S"), 0u);
  EXPECT_EQ(matchName(s, "\xC5\xBF"), 0u);
  EXPECT_EQ(matchName(s, "\xE2\x84\xAA"), 1u);
  EXPECT_EQ(matchName(s, "\xC5\xBF\xC5\xBF"), std::nullopt);
}

TEST(DecodeDocument, MatchesMemberNames) {
  expectDecodes({
      {R"({"mode":"a"})", with([](request& r) { r.mode = "a"; })},
      {R"({"Mode":"a"})", with([](request& r) { r.mode = "a"; })},
      {R"({"MODE":"a"})", with([](request& r) { r.mode = "a"; })},
      {R"({"mOdE":"a"})", with([](request& r) { r.mode = "a"; })},
      {R"({"\u006dode":"a"})", with([](request& r) { r.mode = "a"; })},
      {R"({"\u004D\u004f\u0044\u0045":"a"})", with([](request& r) { r.mode = "a"; })},
      {"{\"\xC5\xBF"
       "ession_id\":\"s\"}",
       with([](request& r) { r.sessionID = "s"; })},
      {R"({"\u017Fession_ID":"s"})", with([](request& r) { r.sessionID = "s"; })},
      {"{\"\xE2\x84\xAA"
       "ind\":\"k\"}",
       with([](request& r) { r.kind = "k"; })},
      {R"({"\u212aIND":"k"})", with([](request& r) { r.kind = "k"; })},
      {R"({"ITEMS":[{"ID":"x","Label":"y"}]})", with([](request& r) {
         // Folding applies inside the elements too: ID and Label reach id and label.
         r.items = std::vector<item>{{"x", "y"}};
       })},
      // Names that only look alike are skipped as unknown.
      {R"({"mo_de":"x","mo-de":"x","mode ":"x","mod":"x","session-id":"x","sessionid":"x"})",
       request{}},
      {"{\"mode\xFF\":\"x\",\"mo\xFF"
       "de\":\"x\",\"mode\\ud800\":\"x\"}",
       request{}},
      {"{\"k\xC4\xB1nd\":\"x\",\"K\xC4\xB0ND\":\"x\"}", request{}},
  });
}

TEST(DecodeDocument, AppliesRepeatedMembersInTurn) {
  expectDecodes({
      {R"({"mode":"a","mode":"b"})", with([](request& r) { r.mode = "b"; })},
      {R"({"mode":"a","MODE":"b"})", with([](request& r) { r.mode = "b"; })},
      {R"({"MODE":"a","mode":"b"})", with([](request& r) { r.mode = "b"; })},
      {R"({"count":1,"count":2,"Count":3})", with([](request& r) { r.count = 3; })},
      {R"({"strict":true,"strict":null})", request{}},
      {R"({"strict":null,"strict":false})", with([](request& r) { r.strict = false; })},
      {R"({"tags":["a"],"tags":null})", request{}},
      {R"({"items":[{"id":"1"}],"items":[{"id":"2"}]})", with([](request& r) {
         // The second list replaces the first rather than adding to it, so one element remains,
         // and its label is the default.
         r.items = std::vector<item>{{"2", ""}};
       })},
  });
}

TEST(DecodeDocument, NullLeavesScalarsAndEmptiesListsAndOptionals) {
  // Every member gets a value other than its default first, so that keeping it and resetting it
  // look different afterwards.
  const std::string set =
      R"("mode":"a","verbose":false,"count":5,"strict":true,"items":[],"tags":["t"])";
  expectDecodes({
      {"{" + set +
           R"(,"mode":null,"verbose":null,"count":null,"strict":null,"items":null,"tags":null})",
       with([](request& r) {
         // These three keep what was set. The optional flag and both lists are back to absent, as
         // in a new request, and so are not named.
         r.mode = "a";
         r.verbose = false;
         r.count = 5;
       })},
      {R"({"mode":null,"verbose":null,"count":null,"strict":null,"items":null,"tags":null})",
       request{}},
      {"null", request{}},
      {" \t\r\nnull\n", request{}},
  });
}

TEST(DecodeDocument, DecodesListsOfFreshRecords) {
  expectDecodes({
      {R"({"items":[{"id":"a","label":"A"},null,{"label":"only"},{"id":"b","id":"c"},{}]})",
       with([](request& r) {
         // Each element starts from a new record: null and {} give empty ones, and the third has
         // no id left over from the first. Within one element the later id wins, which gives "c".
         r.items = std::vector<item>{{"a", "A"}, {}, {"", "only"}, {"c", ""}, {}};
       })},
      {R"({"items":[]})", with([](request& r) { r.items = std::vector<item>{}; })},
      {R"({"items":[{"id":"a","extra":{"id":"no"}}]})", with([](request& r) {
         // The id inside the skipped value belongs to another object and must not reach the item.
         r.items = std::vector<item>{{"a", ""}};
       })},
      {R"({"tags":["a",null,"b"]})", with([](request& r) {
         // A null among texts still takes a place in the list, as an empty string, so positions
         // are kept.
         r.tags = std::vector<std::string>{"a", "", "b"};
       })},
      {R"({"tags":[]})", with([](request& r) { r.tags = std::vector<std::string>{}; })},
  });
}

TEST(DecodeDocument, DecodesValuesAndWhitespace) {
  expectDecodes({
      {" \t\r\n{ \"mode\" : \"a\" , \"count\" : -1 , \"verbose\" : false } \r\n",
       with([](request& r) {
         r.mode = "a";
         r.count = -1;
         r.verbose = false;
       })},
      {R"({"count":-9223372036854775808})",
       with([](request& r) { r.count = std::numeric_limits<std::int64_t>::min(); })},
      {R"({"count":9223372036854775807})",
       with([](request& r) { r.count = std::numeric_limits<std::int64_t>::max(); })},
      {R"({"count":-0})", with([](request& r) { r.count = 0; })},
      {R"({"mode":"a\ud800b\u00e9"})", with([](request& r) { r.mode = "a" + fffd + "b\xC3\xA9"; })},
      {"{\"mode\":\"\xC0\x80\"}", with([](request& r) { r.mode = fffd + fffd; })},
      {"{}", request{}},
  });
}

TEST(DecodeDocument, SkipsUnknownMembersWithTheirValues) {
  // The outer object counts as one level, so maxDepth - 1 arrays inside it reach the limit exactly
  // and still pass. The braces and brackets inside a skipped string must not be taken for
  // structure.
  expectDecodes({
      {R"({"other":{"a":[1,2,{"b":null,"mode":"no"}],"c":"\u0000"},"mode":"a"})",
       with([](request& r) { r.mode = "a"; })},
      {R"({"":1,"\u0000":[],"x":-1.5e-7,"y":true,"z":null,"w":"}]","mode":"a"})",
       with([](request& r) { r.mode = "a"; })},
      {"{\"deep\":" + std::string(maxDepth - 1, '[') + std::string(maxDepth - 1, ']') +
           ",\"mode\":\"a\"}",
       with([](request& r) { r.mode = "a"; })},
  });
  // Skipping a value does not excuse it from the grammar: a comma too many, a missing colon or a
  // bad escape fails the document even though nobody wants the value.
  expectFails({
      R"({"other":[1,],"mode":"a"})",
      R"({"other":{"a" 1},"mode":"a"})",
      R"({"other":"\q","mode":"a"})",
      // One level more than allowed, counting the outer object.
      "{\"deep\":" + std::string(maxDepth, '[') + std::string(maxDepth, ']') + "}",
      "{\"deep\":" + std::string(maxDepth, '[') + "}",
  });
}

TEST(DecodeDocument, RefusesUnknownMembersWhenAsked) {
  // A folded match counts as known, so MODE is not refused.
  auto known = decode(R"({"MODE":"a","count":1})", unknownMembers::refuse);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->mode, "a");
  // Each text fails under one policy and decodes under the other, which shows that the unknown
  // name is the sole reason. A null value or an empty name makes no exception.
  for (const std::string_view text :
       {R"({"mode":"a","x":1})", R"({"x":null})", R"({"mo_de":"a"})", R"({"":1})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode(text, unknownMembers::refuse));
    EXPECT_TRUE(decode(text, unknownMembers::skip));
  }
}

// A number with a fraction or exponent is refused as a count even when its value is whole, as with
// 1.0 and 1e3. The two long numbers are each one step outside the range of int64_t, and must fail
// instead of wrapping.
TEST(DecodeDocument, RefusesValuesOfTheWrongKind) {
  expectFails({
      R"({"mode":1})",
      R"({"mode":true})",
      R"({"mode":[]})",
      R"({"mode":{}})",
      R"({"verbose":"true"})",
      R"({"verbose":1})",
      R"({"verbose":[]})",
      R"({"count":"1"})",
      R"({"count":1.0})",
      R"({"count":1e3})",
      R"({"count":0.5})",
      R"({"count":9223372036854775808})",
      R"({"count":-9223372036854775809})",
      R"({"count":true})",
      R"({"count":[1]})",
      R"({"strict":"yes"})",
      R"({"strict":0})",
      R"({"strict":{}})",
      R"({"items":{}})",
      R"({"items":"x"})",
      R"({"items":[1]})",
      R"({"items":[[]]})",
      R"({"items":["a"]})",
      R"({"items":[{"id":1}]})",
      R"({"items":[{"label":false}]})",
      R"({"tags":"a"})",
      R"({"tags":{}})",
      R"({"tags":[1]})",
      R"({"tags":[["a"]]})",
      R"({"tags":[true]})",
      R"({"tags":[{}]})",
  });
}

// A byte order mark and a form feed are not JSON white space, so they are refused in front of an
// object too. A bare null is the one document other than an object that decodes, but its beginning
// "nul" does not.
TEST(DecodeDocument, RefusesDocumentsThatAreNotOneObject) {
  expectFails({"", " ", "[]", "[{}]", R"("x")", "1", "true", "\xEF\xBB\xBF{}", "\f{}", "{",
               R"({"mode":"a")", R"({"mode":"a",})", R"({"mode":"a","count":x})", "nul",
               "{\"mode\":\"a\x01\"}"});
}

TEST(DecodeDocument, RefusesTrailingInput) {
  for (const std::string_view text :
       {"{}{}", "{}}", "{} 0", "{}0", "null null", "{}x", "{}[", "{}\"", "{} \xEF\xBB\xBF", "null,",
        "{}\f", R"({"mode":"a"}])", "{}\x80"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    auto decoded = decode(text);
    ASSERT_FALSE(decoded);
    // The text is compared as well, to show that the value in front was accepted and that what
    // follows it caused the error.
    EXPECT_EQ(decoded.error().Text, "trailing input");
  }
}

// This thread's processor time: unlike the wall clock, it does not count the time that other
// processes of a loaded machine take.
std::chrono::nanoseconds threadTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds timeToDecode(const std::string& text) {
  // The shortest of three runs is kept, because interruptions and cold caches can only add time.
  auto best = std::chrono::nanoseconds::max();
  for (int run = 0; run < 3; ++run) {
    const auto start = threadTime();
    auto decoded = decode(text);
    best = std::min(best, threadTime() - start);
    EXPECT_TRUE(decoded) << decoded.error().Text;
  }
  // At least one nanosecond, as the caller divides by this and a coarse clock could report zero.
  return std::max(best, std::chrono::nanoseconds(1));
}

TEST(DecodeDocument, TakesLinearTimeOnLargeDocuments) {
  // Eight times the size: about eight times the time when linear, sixty-four when quadratic.
  const auto wide = [](std::size_t size) {
    // The block repeats a skipped value, a name matched by folding and an integer, so all three
    // costs grow with the size.
    std::string text = "{";
    while (text.size() < size) text += R"("unknown":[1,{"a":"b"}],"MODE":"a","count":1,)";
    // Each block ends in a comma, so one more member is needed to close the object validly. The
    // list below ends with null for the same reason.
    return text + R"("tags":[]})";
  };
  const auto list = [](std::size_t size) {
    std::string text = R"({"items":[)";
    while (text.size() < size) text += R"({"id":"1","LABEL":"x","other":[]},)";
    return text + "null]}";
  };
  constexpr std::size_t mib = 1 << 20;
  // Each lambda has a type of its own; std::function gives both the one type that the loop needs.
  for (const auto& shape : {std::function<std::string(std::size_t)>(wide),
                            std::function<std::string(std::size_t)>(list)}) {
    const auto small = timeToDecode(shape(mib / 8));
    const auto large = timeToDecode(shape(mib));
    // Dividing durations gives a whole number. With 1 ms for the small text, linear decoding gives
    // about 8 and quadratic about 64, so a limit of 24 leaves room for noise on one side and still
    // catches the other.
    EXPECT_LT(large / small, 24);
  }
}

TEST(DecodeDocument, EveryPrefixOfADocumentIsAnError) {
  const std::string document =
      R"( {"mode":"a\u00e9","MODE":null,"count":-12,"strict":true,"verbose":false,)"
      R"("items":[{"id":"1","label":"\ud83d\ude00"},null],"tags":["x",null],"other":[{}]} )";
  // The full text must decode, or the failures below would prove nothing about cutting it short.
  ASSERT_TRUE(decode(document));
  // The document ends in a space, so the prefix without its last byte is still complete. The bound
  // leaves that one out; the longest prefix tried lacks the closing brace.
  for (std::size_t length = 0; length + 1 < document.size(); ++length) {
    // An exact-size copy, so that a read past the end is caught by the address sanitizer.
    const std::vector<char> prefix(document.begin(),
                                   document.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(decode(std::string_view(prefix.data(), prefix.size()))) << length;
  }
}

// The same entries with checks, for the elements of a list that are not kept.
const field<item> checkedItemFields[] = {
    {"id", [](reader& in, item& r) { return readText(in, r.id); }, textKinds},
    {"label", [](reader& in, item& r) { return readText(in, r.label); }, textKinds},
};

// The same, set from plain texts without a reader.
const field<item> assignedItemFields[] = {
    {"id", [](reader& in, item& r) { return readText(in, r.id); }, textKinds,
     [](item& r, std::string_view text) { r.id.assign(text); }},
    {"label", [](reader& in, item& r) { return readText(in, r.label); }, textKinds,
     [](item& r, std::string_view text) { r.label.assign(text); }},
};

// The list that text holds, decoded with fields.
std::vector<item> decodedList(const std::string& text, std::span<const field<item>> fields) {
  reader in(text);
  std::optional<std::vector<item>> list;
  EXPECT_TRUE(readList(in, list, fields, unknownMembers::skip));
  EXPECT_TRUE(in.finish());
  // The checks above do not stop the function, so a failed read still has to return something: an
  // empty list.
  return list.value_or(std::vector<item>{});
}

// [first, element]: the first element taken, element only checked.
result<bool> checkSecond(const std::string& element, unknownMembers unknown) {
  // The callback below answers false at once, so the element given is never turned into a record.
  const std::string text = R"([{"id":"kept"},)" + element + "]";
  reader in(text);
  std::vector<item> taken;
  auto read = readListInto(in, std::span<const field<item>>(checkedItemFields), unknown,
                           [&taken](item&& i) {
                             taken.push_back(std::move(i));
                             return false;
                           });
  if (!read) return read.error();
  if (auto finished = in.finish(); !finished) return finished.error();
  // Failure to read and a wrong first record are kept apart: the first is an error, the second a
  // successful result holding false.
  return taken.size() == 1 && taken[0].id == "kept";
}

// [element]: decoded.
bool decodesAlone(const std::string& element, unknownMembers unknown) {
  const std::string text = "[" + element + "]";
  reader in(text);
  std::optional<std::vector<item>> list;
  // Uses the table without kinds, so the answer comes from the read functions and not from the
  // checks being tested.
  return readList(in, list, std::span<const field<item>>(itemFields), unknown) && in.finish();
}

TEST(ReadListInto, ChecksTheElementsItDoesNotTakeAsDecodingWould) {
  const std::string deep = std::string(maxDepth - 3, '[') + std::string(maxDepth - 3, ']');
  const std::string tooDeep = std::string(maxDepth - 2, '[') + std::string(maxDepth - 2, ']');
  const std::vector<std::string> elements = {
      // The usual shape, and the same read member by member.
      R"({"id":"a","label":"b"})",
      R"({"label":"b","id":"a"})",
      R"({ "id" : "a" , "label" : "b" })",
      R"({"id":"a\"q\\","label":"\u00e9\ud83d\ude00"})",
      R"({"id":null,"label":"b"})",
      R"({"id":"a","label":"b","id":"c"})",
      "{}",
      "null",
      " null ",
      // Names matched as decoding matches them.
      R"({"ID":"a","LABEL":"b"})",
      R"({"\u0069d":"a"})",
      "{\"\xC4\xB0"
      "d\":1}",
      "{\"\xE2\x84\xAA"
      "ey\":1}",
      R"({"idx":1,"i":[],"":{}})",
      // Values of the wrong kind, for known members only.
      R"({"id":1})",
      R"({"id":"a","label":[]})",
      R"({"label":{}})",
      R"({"ID":true})",
      R"({"id":"a","id":2})",
      R"({"other":{"id":1,"x":[1,2,{"y":null}]}})",
      // Broken syntax, anywhere in the element.
      R"({"id":"a")",
      R"({"id":"a",})",
      R"({,})",
      R"({"id" "a"})",
      R"({"id":"a\q"})",
      R"({"id":"\u12"})",
      "{\"id\":\"a\x01\"}",
      "{\"id\":\"\xFF\"}",
      R"({"id":"\ud800"})",
      R"({"id":tru})",
      R"({"other":[1,]})",
      R"({"id":"a"}x)",
      R"({"id":"a"} {})",
      "[]",
      "\"x\"",
      "1",
      "{\"other\":" + deep + "}",
      "{\"other\":" + tooDeep + "}",
  };
  // Both policies are tried because an unknown name is accepted under one and refused under the
  // other, and checking has to follow decoding in each.
  for (const unknownMembers unknown : {unknownMembers::skip, unknownMembers::refuse}) {
    for (const std::string& element : elements) {
      SCOPED_TRACE(testing::PrintToString(element));
      const auto checked = checkSecond(element, unknown);
      // Only acceptance is compared here, since a checked element leaves no record to look at.
      EXPECT_EQ(checked.has_value(), decodesAlone(element, unknown));
      if (checked) {
        EXPECT_TRUE(*checked);
      }
    }
  }
}

// Entries of the usual compact form are decoded from their values' texts: the same records as
// member by member.
TEST(ReadListInto, DecodesUsualEntriesAsMemberByMember) {
  const std::string text =
      "["
      R"({"id":"a","label":"b"},{"id":"\"q\\\n","label":"\u00e9\ud83d\ude00\ud800"},)"
      "{\"id\":\"\xFF\xC3\xA9\",\"label\":\"\"},"
      R"({"label":"b","id":"a"},null,{},)"
      R"({"id":"a","label":"b","extra":1},{ "id":"s","label":"t"}, {"id":"u","label":"v"}])";
  const auto usual = decodedList(text, checkedItemFields);
  EXPECT_EQ(usual, decodedList(text, itemFields));
  // The size is asserted before elements are picked by index.
  ASSERT_EQ(usual.size(), 9u);
  EXPECT_EQ(usual[1], (item{"\"q\\\n", "\xC3\xA9\xF0\x9F\x98\x80" + fffd}));
  EXPECT_EQ(usual[2], (item{fffd + "\xC3\xA9", ""}));
}

TEST(ReadListInto, HandsOutFreshRecordsUntilTakeWantsNoMore) {
  // The last element has a number for its id, so the list as a whole is refused however many
  // records were handed out before it.
  const std::string text = R"([{"id":"1"},null,{"label":"x"},{"id":"4"},{"id":5}])";
  for (const std::size_t wanted : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(wanted);
    reader in(text);
    std::vector<item> taken;
    auto read = readListInto(in, std::span<const field<item>>(checkedItemFields),
                             unknownMembers::skip, [&](item&& i) {
                               taken.push_back(std::move(i));
                               return taken.size() < wanted;
                             });
    // The fifth element is refused, taken or not.
    EXPECT_FALSE(read);
    // Once the callback has answered false it is not called again. With wanted at 2, the record
    // and the null are taken and the next two are only checked.
    EXPECT_EQ(taken.size(), wanted);
  }
  reader null("null");
  auto absent = readListInto(null, std::span<const field<item>>(checkedItemFields),
                             unknownMembers::skip, [](item&&) { return true; });
  ASSERT_TRUE(absent);
  // A null list is read successfully but holds false, which lets a caller tell it from an empty
  // list.
  EXPECT_FALSE(*absent);
}

// Entries set from the plain texts of their values are the entries decoded.
TEST(ReadListInto, SetsPlainTextsAsDecodingWould) {
  const std::string some =
      R"({"id":"a","label":"b c"},{"id":"\"q\\\n","label":"\u00e9\ud83d\ude00\ud800"},)"
      "{\"id\":\"\xFF\xC3\xA9\",\"label\":\"\"},{\"id\":\"\x7F~ \",\"label\":\"<&>\"},"
      R"({"id":"\/","label":"x"},{"id":")" + std::string(100, 'y') + R"(","label":"z"},)"
      R"({ "id":"s","label":"t"},{"label":"u","id":"v"},null,{})";
  std::string text = "[" + some;
  // The block has ten entries, so nine more copies make the 100 expected below. The repeats put
  // each form after every other kind of neighbour in a long list.
  for (int i = 0; i < 9; ++i) text += "," + some;
  text += "]";
  const auto assigned = decodedList(text, assignedItemFields);
  EXPECT_EQ(assigned, decodedList(text, checkedItemFields));
  EXPECT_EQ(assigned.size(), 100u);
}

}  // namespace
}  // namespace brenvale::json
