/*
 * Tests the reader on texts held in memory, from single numbers up to nesting past the depth
 * bound. Whole documents go through check, which skips one value and then asks finish whether
 * anything is left, so grammar tests need no knowledge of the content; other tests pull values out
 * one call at a time and compare what comes back. A reader holds only a view, so each generated
 * text is kept in a named variable or buffer that outlives it. The last tests cut and damage
 * sample documents inside buffers of exact size, so that an access past the end can be detected.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvale::json {
namespace {

// The UTF-8 form of U+FFFD, three bytes, expected once for each invalid byte and for each lone
// escaped surrogate.
const std::string fffd = "\xEF\xBF\xBD";

std::string repeat(std::string_view part, std::size_t count) {
  std::string out;
  out.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(part);
  return out;
}

// The next member's name, or a marker for the end of the object or an error.
std::string memberName(reader& in) {
  // Folds the three outcomes of nextMember into one string, so that a single comparison tells a
  // name, the end and an error apart. A member really named <end> or <error> could not be told
  // from them.
  auto member = in.nextMember();
  if (!member) return "<error>";
  return member->value_or("<end>");
}

// Depth 2 gives [[]]: the innermost array is empty, so depth is exactly the number of containers
// open at once.
std::string nestedArrays(std::size_t depth) { return repeat("[", depth) + repeat("]", depth); }

// Depth 2 gives {"a":{"a":1}}. The number in the middle is no container, so it adds nothing to the
// depth.
std::string nestedObjects(std::size_t depth) {
  return repeat("{\"a\":", depth) + "1" + repeat("}", depth);
}

// One whole document, any value, checked by the grammar.
result<void> check(std::string_view text) {
  reader in(text);
  // Returns at the first error, because a reader must not be used after one. Without finish, a
  // text such as [1]] would pass: its first three characters are a whole value.
  if (auto skipped = in.skipValue(); !skipped) return skipped;
  return in.finish();
}

TEST(Reader, AcceptsStrictJson) {
  // Some of these look doubtful but are valid: a raw 0x7F does not count as a control character
  // here, an empty member name is allowed, and a repeated name is no syntax error.
  const std::string_view documents[] = {"0",
                                        "-0",
                                        "7",
                                        "-12",
                                        "123",
                                        "1.5",
                                        "-0.0",
                                        "0.125",
                                        "1e3",
                                        "1E+3",
                                        "1e-3",
                                        "-1.25e10",
                                        "0e0",
                                        "true",
                                        "false",
                                        "null",
                                        R"("")",
                                        R"("a")",
                                        "[]",
                                        "{}",
                                        "[1,2,3]",
                                        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
                                        " \t\r\n[ 1 , [ ] , { } ]\r\n\t ",
                                        R"({ "a" : 1 , "b" : 2 })",
                                        R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u00E9\uABCD")",
                                        "\"\x7F\"",
                                        "\"\xC3\xA9\xF0\x9F\x98\x80\"",
                                        R"({"":""})",
                                        R"({"a":1,"a":2})"};
  for (const auto text : documents) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    auto checked = check(text);
    EXPECT_TRUE(checked) << checked.error().Text;
  }
}

TEST(Reader, RefusesAnythingElse) {
  // It does not matter whether skipping or finishing refuses the text. The entries holding a NUL
  // give their length, since a view made from a plain literal would stop at the NUL and test a
  // different text. The no-break space is split from the 1 after it because a hex escape would
  // otherwise take that digit as its own.
  const std::string_view documents[] = {
      // numbers
      "01", "-01", "00", "-", "+1", "1.", ".5", "-.5", "1e", "1e+", "1.e3", "0x10", "NaN",
      "Infinity", "-Infinity", "1_000", "--1",
      // literals
      "tru", "True", "nul", "NULL", "nulll", "falsey", "t",
      // containers
      "[", "]", "{", "}", "[1,]", "[,1]", "[,]", "[1 2]", "[1;2]", R"({"a"})", R"({"a":})",
      R"({"a":1,})", "{,}", "{a:1}", "{'a':1}", R"({"a" 1})", R"({"a"::1})", R"({1:1})",
      R"({"a":1 "b":2})", "[}", "{]", "[1]]", R"({"a":1}})",
      // strings
      R"("abc)", "\"", R"("\x")", R"("\u12")", R"("\u12g4")", R"("\U0041")", R"("\'")", R"("\a")",
      R"("\0")", R"("\)", "\"a\tb\"", "\"\n\"", "\"\x01\"", "\"\x1F\"",
      std::string_view("\"\0\"", 3), "'a'",
      // whitespace other than JSON's own
      "", " ", "\xEF\xBB\xBF{}", "\f1", "\v1",
      "\xC2\xA0"
      "1",
      "1\f", std::string_view("1\0", 2)};
  for (const auto text : documents) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_FALSE(check(text));
  }
}

TEST(Reader, FinishRefusesAnythingAfterTheValue) {
  // Some tails are whole JSON values and others are broken from their first byte; the error must
  // be the same for both.
  const std::string_view tails[] = {"{}",    "}",        "]",   "0", "x",  "[",
                                    "\"abc", ",",        " ,",  ":", "\"", "\xEF\xBB\xBF",
                                    "\x80",  "{\"a\":1", "null"};
  for (const std::string_view value : {"{}", "null", "1", "\"s\"", "[1]"}) {
    for (const auto tail : tails) {
      if (value == "1" && tail == "0") continue;  // that is just the number 10
      const std::string text = std::string(value) + std::string(tail);
      SCOPED_TRACE(testing::PrintToString(text));
      reader in(text);
      ASSERT_TRUE(in.skipValue());
      auto finished = in.finish();
      ASSERT_FALSE(finished);
      EXPECT_EQ(finished.error().Text, "trailing input");
    }
  }
  reader spaced(" {} \t\r\n");
  ASSERT_TRUE(spaced.skipValue());
  EXPECT_TRUE(spaced.finish());
}

TEST(Reader, PeekNamesTheNextValueWithoutTakingIt) {
  const struct {
    std::string_view text;
    kind expected;
  } cases[] = {{"{}", kind::object},    {"[]", kind::array},      {R"("")", kind::string},
               {"1", kind::number},     {"-1", kind::number},     {"0", kind::number},
               {"true", kind::boolean}, {"false", kind::boolean}, {" \r\n\tnull", kind::null}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    reader in(c.text);
    ASSERT_EQ(in.peek(), c.expected);
    // The second call shows that the first consumed nothing, and skipValue must then still find
    // the whole value.
    ASSERT_EQ(in.peek(), c.expected);
    EXPECT_TRUE(in.skipValue());
    EXPECT_TRUE(in.finish());
  }
  for (const std::string_view text : {"", "   ", "]", "}", ",", ":", "x", "+1", ".5", "'a'"}) {
    SCOPED_TRACE(text);
    reader in(text);
    EXPECT_FALSE(in.peek());
  }
}

TEST(Reader, ReadsOnlyTheKindAsked) {
  // Each document against each typed read: only the matching kind succeeds.
  const std::string_view documents[] = {"{}", "[]", R"("1")", "1", "true", "null"};
  for (std::size_t d = 0; d < std::size(documents); ++d) {
    // Makes a new reader for each attempt, since a failed read leaves the old one unusable.
    const auto tryRead = [&](std::size_t which) -> bool {
      reader in(documents[d]);
      switch (which) {
        case 0:
          return in.beginObject().has_value();
        case 1:
          return in.beginArray().has_value();
        case 2:
          return in.readString().has_value();
        case 3:
          return in.readInteger().has_value();
        case 4:
          return in.readBoolean().has_value();
        default:
          return in.readNull().has_value();
      }
    };
    for (std::size_t which = 0; which < std::size(documents); ++which) {
      SCOPED_TRACE(testing::Message() << documents[d] << " read " << which);
      // The cases above stand in the order of the documents, so of the 36 pairs only the six with
      // equal indices may succeed. Reading the string "1" as an integer, for example, is document
      // 2 with read 3 and must fail. A new document needs its read at the same index.
      EXPECT_EQ(tryRead(which), which == d);
    }
  }
}

TEST(Reader, ResolvesStringsByTheHostsConventions) {
  const struct {
    std::string_view json;
    std::string expected;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u00E9\u20ac")", "A\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\x7F\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD\"", "\x7F\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      // escaped surrogates
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {R"("\ud800")", fffd},
      {R"("\udc00")", fffd},
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\udc00\ud800")", fffd + fffd},
      {R"("\ud800x")", fffd + "x"},
      {R"("\ud800\n")", fffd + "\n"},
      {R"("\ud800\"")", fffd + "\""},
      // raw bytes that are not UTF-8: one replacement each
      {"\"\xE2\x82"
       "a\"",
       fffd + fffd + "a"},
      {"\"\xC0\x80\"", fffd + fffd},
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},
      {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
      {"\"\x80\"", fffd},
      {"\"\xE2\"", fffd},  // the quotation mark still ends the string
      {"\"\xF0\x9F\x98\"", fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.json)));
    reader in(c.json);
    auto text = in.readString();
    ASSERT_TRUE(text) << text.error().Text;
    EXPECT_EQ(*text, c.expected);
    EXPECT_TRUE(in.finish());
  }
  // A high surrogate followed by a broken escape: the escape is read on its own, and fails.
  for (const std::string_view text : {R"("\ud800\u12x4")", R"("\ud800\u")", R"("\ud800\x")"}) {
    SCOPED_TRACE(text);
    reader broken(text);
    EXPECT_FALSE(broken.readString());
  }
}

// Strings are searched many bytes at a time: what ends a plain run is found wherever it stands.
TEST(Reader, FindsWhatEndsAPlainRunAnywhereInIt) {
  const std::string run(48, 'a');
  // The upper bound is included: at 48 the inserted text stands after the whole run, right before
  // the closing quotation mark.
  for (std::size_t at = 0; at <= run.size(); ++at) {
    SCOPED_TRACE(at);
    const std::string before = run.substr(0, at);
    const std::string after = run.substr(at);
    const auto text = [&](std::string_view middle) {
      return "\"" + before + std::string(middle) + after + "\"";
    };
    // 0x1F is the last control character before the blank. Decoding and skipping are both tried,
    // since skipping must check strings as strictly although it yields no text.
    for (const char* control : {"\x01", "\x1F"}) {
      const std::string json = text(control);
      reader decoded(json);
      EXPECT_FALSE(decoded.readString());
      reader skipped(json);
      EXPECT_FALSE(skipped.skipValue());
    }
    // Only the first pair names its type; the type of the whole list is deduced from it, so it has
    // to stay on the first entry.
    for (const auto& [middle, expected] : {std::pair<std::string, std::string>{"\xFF", fffd},
                                           {"\\n", "\n"},
                                           {"\\u00e9", "\xC3\xA9"},
                                           {"\xC3\xA9", "\xC3\xA9"},
                                           {"\x7F", "\x7F"}}) {
      const std::string json = text(middle);
      reader decoded(json);
      EXPECT_EQ(decoded.readString(), before + expected + after);
      reader skipped(json);
      EXPECT_TRUE(skipped.skipValue());
      EXPECT_TRUE(skipped.finish());
    }
    // The inserted quotation mark ends the string early, so the read succeeds with just the text
    // before it. The original closing mark is left over even when nothing follows the run, which
    // is why finish fails at every position.
    const std::string cutShort = text("\"");
    reader cut(cutShort);
    EXPECT_EQ(cut.readString(), before);
    EXPECT_FALSE(cut.finish());
    const std::string escape = text("\\q");
    reader badEscape(escape);
    EXPECT_FALSE(badEscape.skipValue());
  }
}

TEST(Reader, ReadsIntegersInTheSigned64BitRange) {
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  // The lowest value has a magnitude one above the highest, so it cannot be read as a positive
  // signed number and then negated. 18446744073709551616 is 2^64, which would wrap to 0 in
  // unsigned 64-bit arithmetic. 1.0 and 1e0 are whole in value but are refused for how they are
  // written.
  const struct {
    std::string_view json;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"-42", -42},
      {"9223372036854775807", max},
      {"-9223372036854775808", min},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"1E3", std::nullopt},
      {"0.5", std::nullopt},
      {"-1.5e2", std::nullopt},
      {"1e0", std::nullopt},
      {R"("1")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    reader in(c.json);
    auto value = in.readInteger();
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.expected);
    }
  }
}

TEST(Reader, WalksObjectsAndArrays) {
  reader in(R"( { "\u006dode" : [ 1 , { "b" : null } ] , "c" : "d" , "e" : { } } )");
  ASSERT_TRUE(in.beginObject());
  EXPECT_EQ(memberName(in), "mode");
  ASSERT_TRUE(in.beginArray());
  EXPECT_EQ(in.nextElement(), true);
  EXPECT_EQ(in.readInteger(), 1);
  EXPECT_EQ(in.nextElement(), true);
  ASSERT_TRUE(in.beginObject());
  EXPECT_EQ(memberName(in), "b");
  EXPECT_TRUE(in.readNull());
  EXPECT_EQ(memberName(in), "<end>");
  // The inner object has just been closed, so the array is innermost again; this call consumes its
  // bracket, and the next name comes from the outer object.
  EXPECT_EQ(in.nextElement(), false);
  EXPECT_EQ(memberName(in), "c");
  EXPECT_EQ(in.readString(), "d");
  EXPECT_EQ(memberName(in), "e");
  ASSERT_TRUE(in.beginObject());
  // The first end closes the empty object under e, the second the outermost one.
  EXPECT_EQ(memberName(in), "<end>");
  EXPECT_EQ(memberName(in), "<end>");
  EXPECT_TRUE(in.finish());
}

TEST(Reader, MemberNamesAreResolvedLikeValues) {
  reader in("{\"a\\ud800\xFF\":1}");
  ASSERT_TRUE(in.beginObject());
  EXPECT_EQ(memberName(in), "a" + fffd + fffd);
}

TEST(Reader, CallsOutOfPlaceFailWithoutHarm) {
  reader number("1");
  EXPECT_FALSE(number.nextMember());
  EXPECT_FALSE(number.nextElement());
  // Here a container is open, but of the other kind: asking an array for a member must fail, as
  // must asking an object for an element.
  reader array("[]");
  ASSERT_TRUE(array.beginArray());
  EXPECT_FALSE(array.nextMember());
  reader object("{}");
  ASSERT_TRUE(object.beginObject());
  EXPECT_FALSE(object.nextElement());
  reader open("[");
  ASSERT_TRUE(open.beginArray());
  // All of the text has been consumed, yet finish must fail because the array is still open.
  EXPECT_FALSE(open.finish());
}

TEST(Reader, SkipValueStopsRightAfterTheValue) {
  // The brackets, braces and escaped quotation marks inside the strings must not count as
  // structure, or the skip would stop too early or too late.
  reader in(R"([{"x":[1,[2,{"y":"]}\"["}]],"z":{}},-3.5e1,"a\"]",3])");
  ASSERT_TRUE(in.beginArray());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(in.nextElement(), true);
    ASSERT_TRUE(in.skipValue());
  }
  ASSERT_EQ(in.nextElement(), true);
  EXPECT_EQ(in.readInteger(), 3);
  EXPECT_EQ(in.nextElement(), false);
  EXPECT_TRUE(in.finish());
}

TEST(Reader, SkipValueChecksWhatItSkips) {
  for (const std::string_view text :
       {R"({"a":[1,]})", R"({"a":{"b" 1}})", R"({"a":["\x"]})", R"({"a":[01]})", R"({"a":[tru]})",
        R"({"a":["b)", "{\"a\":[\"\x01\"]}", R"({"a":{"b":1,}})"}) {
    SCOPED_TRACE(text);
    reader in(text);
    // The fault lies inside the value of a, so opening the object and reading the name still
    // succeed and only the skip may fail.
    ASSERT_TRUE(in.beginObject());
    ASSERT_TRUE(in.nextMember());
    EXPECT_FALSE(in.skipValue());
  }
}

TEST(Reader, BoundsNestingDepth) {
  // The texts below are built from maxDepth and would follow any change to it, so this pins the
  // number itself.
  ASSERT_EQ(maxDepth, 10000u);
  EXPECT_TRUE(check(nestedArrays(maxDepth)));
  EXPECT_TRUE(check(nestedObjects(maxDepth)));
  // The last two texts are never closed and still must report the depth: the error comes at the
  // bracket that goes too far, before the end of the text is noticed.
  for (const auto& text : {nestedArrays(maxDepth + 1), nestedObjects(maxDepth + 1),
                           repeat("[", maxDepth + 1), repeat("[", 100000)}) {
    auto checked = check(text);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().Text, "too deep");
  }
  // Unclosed but within the bound: simply cut off.
  EXPECT_FALSE(check(repeat("[", maxDepth)));
}

TEST(Reader, CountsOpenContainersTowardsTheDepthOfASkippedValue) {
  // The object takes one level, so 9999 arrays inside it reach 10000 and pass, while 10000 arrays
  // make 10001 and fail.
  for (const bool tooDeep : {false, true}) {
    // The object is the first level; its member holds the rest.
    const std::string text = "{\"x\":" + nestedArrays(maxDepth - 1 + (tooDeep ? 1 : 0)) + "}";
    reader in(text);
    ASSERT_TRUE(in.beginObject());
    ASSERT_TRUE(in.nextMember());
    EXPECT_EQ(in.skipValue().has_value(), !tooDeep);
  }
}

TEST(Reader, PullingOpensContainersUpToTheBound) {
  const std::string text = nestedArrays(maxDepth + 1);
  reader in(text);
  for (std::size_t i = 0; i < maxDepth; ++i) {
    ASSERT_TRUE(in.beginArray()) << i;
    // Leaves out nextElement after the last array opened, so that the call after the loop can show
    // an element is there and the final failure is due to depth alone.
    if (i + 1 < maxDepth) {
      ASSERT_EQ(in.nextElement(), true);
    }
  }
  ASSERT_EQ(in.nextElement(), true);
  EXPECT_FALSE(in.beginArray());
}

// Copies text into a buffer of its exact size, so that a read past its end is caught by the
// address sanitizer.
class exactBuffer {
 public:
  explicit exactBuffer(std::string_view text) : bytes_(text.begin(), text.end()) {}
  // Valid only while the buffer lives. No terminating NUL follows the bytes, as it would in a
  // std::string, where reading one byte too far would go unnoticed.
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }

 private:
  std::vector<char> bytes_;
};

// Each must be valid as a whole, and no shorter prefix may be. A bare number would break that,
// since 12 starts with the valid 1, and so would trailing blanks.
const std::string_view sampleDocuments[] = {
    R"({"ok":false,"message":"Invalid \"browser\" request.\u00e9\ud83d\ude00","n":-12.5e+3})",
    R"([[],{},[{"a":[true,false,null]}],"\ud800\u0041",0,-0.1,1E-2])",
    "{\"\xE2\x82\xAC\":\"\xF0\x9F\x98\x80\xE2\x82\",\"k\":[\"\\/\"]}",
    R"("\"\\\/\b\f\n\r\t")",
};

TEST(Reader, EveryPrefixOfADocumentIsAnError) {
  for (const auto document : sampleDocuments) {
    ASSERT_TRUE(check(document)) << document;
    // Starts at the empty text and stops one byte short of the whole document.
    for (std::size_t length = 0; length < document.size(); ++length) {
      const exactBuffer prefix(document.substr(0, length));
      EXPECT_FALSE(check(prefix.view())) << document.substr(0, length);
    }
  }
}

TEST(Reader, SurvivesDamagedDocuments) {
  // Outcomes are not checked here, only that every read stays within the text.
  const std::string_view damage = "{}[]\",:\\u0-e. \x01\x80\xFF";
  for (const auto document : sampleDocuments) {
    for (std::size_t at = 0; at < document.size(); ++at) {
      for (const char byte : damage) {
        // Starts from a fresh copy each time, so that exactly one position is overwritten.
        std::string text(document);
        text[at] = byte;
        const exactBuffer damaged(text);
        (void)check(damaged.view());
        // Ends the text right after the damaged byte, so that a backslash or the first byte of a
        // longer sequence has nothing behind it.
        const exactBuffer cut(std::string_view(text).substr(0, at + 1));
        (void)check(cut.view());
      }
    }
  }
}

}  // namespace
}  // namespace brenvale::json
