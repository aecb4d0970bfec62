#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/utf8.h"

namespace brenvale::json {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string quoted(std::string_view text) {
  std::string out;
  appendString(out, text);
  return out;
}

TEST(AppendString, WritesByTheHostsConventions) {
  const struct {
    std::string_view text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"\x01", R"("\u0001")"},
      {"\x0B", R"("\u000b")"},
      {"\x1A", R"("\u001a")"},
      {"\x1F", R"("\u001f")"},
      {"<a href>&amp;", R"("\u003ca href\u003e\u0026amp;")"},
      {"\x7F", "\"\x7F\""},
      {" ~", R"(" ~")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"\xE2\x80\xA9", R"("\u2029")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
      // not UTF-8: one replacement per byte
      {"\xE2\x82"
       "a",
       "\"" + fffd + fffd + "a\""},
      {"\xC0\x80", "\"" + fffd + fffd + "\""},
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"\x80", "\"" + fffd + "\""},
      {"\xFF", "\"" + fffd + "\""},
      {"a\xC3", "\"a" + fffd + "\""},
      {"\xE2\x80", "\"" + fffd + fffd + "\""},  // a cut-off U+2028
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(quoted(c.text), c.json);
    EXPECT_EQ(stringSize(c.text), c.json.size());
  }
}

// Plain text goes in runs: a byte that needs attention is found wherever it stands in one.
TEST(AppendString, FindsWhatNeedsEscapingAnywhereInALongRun) {
  const std::string run(48, 'a');
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\x01", "\\u0001"},
      {"\x1F", "\\u001f"},
      {"<", "\\u003c"},
      {"&", "\\u0026"},
      {"\x7F", "\x7F"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x80\xA8", "\\u2028"},
      {"\xFF", fffd},
  };
  for (const auto& [special, escaped] : specials) {
    for (std::size_t at = 0; at <= run.size(); ++at) {
      SCOPED_TRACE(testing::PrintToString(special) + " at " + std::to_string(at));
      const std::string text = run.substr(0, at) + special + run.substr(at);
      const std::string json = "\"" + run.substr(0, at) + escaped + run.substr(at) + "\"";
      EXPECT_EQ(quoted(std::string_view(text)), json);
      EXPECT_EQ(stringSize(text), json.size());
    }
  }
}

TEST(AppendString, AppendsToWhatIsThere) {
  std::string out = "x";
  appendString(out, "y");
  EXPECT_EQ(out, R"(x"y")");
}

TEST(AppendString, WritesNothingUnsafeForAnyTwoBytes) {
  // Every output is valid UTF-8 with no raw control character and none of < > &.
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const char bytes[] = {static_cast<char>(first), static_cast<char>(second)};
      const std::string json = quoted(std::string_view(bytes, 2));
      std::string_view rest = json;
      while (!rest.empty()) {
        const auto decoded = decodeFirst(rest);
        const char32_t c = decoded.codePoint;
        if ((c == replacementCharacter && decoded.length == 1) || c < 0x20 || c == '<' ||
            c == '>' || c == '&') {
          FAIL() << "bytes " << first << " " << second << " give " << json;
        }
        rest.remove_prefix(decoded.length);
      }
    }
  }
}

TEST(AppendString, ReadsBackAsTheSameText) {
  std::string everyAscii;
  for (int c = 0; c < 0x80; ++c) everyAscii.push_back(static_cast<char>(c));
  for (const std::string_view text :
       {std::string_view(everyAscii), std::string_view("\xE2\x80\xA8\xE2\x80\xA9<&>\\\"/"),
        std::string_view("\xF0\x9F\x98\x80\xEF\xBF\xBD\xC2\x80\xDF\xBF")}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    const std::string json = quoted(text);
    reader in(json);
    EXPECT_EQ(in.readString(), std::string(text));
  }
}

TEST(Writer, BuildsCompactText) {
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::function<void(writer&)> write;
    std::string_view json;
  } cases[] = {
      {[](writer& w) {
         w.beginObject();
         w.key("ok");
         w.boolean(false);
         w.key("message");
         w.string("Invalid browser request.");
         w.endObject();
       },
       R"({"ok":false,"message":"Invalid browser request."})"},
      {[](writer& w) {
         w.beginArray();
         w.endArray();
       },
       "[]"},
      {[](writer& w) {
         w.beginObject();
         w.endObject();
       },
       "{}"},
      {[](writer& w) {
         w.beginArray();
         w.beginArray();
         w.endArray();
         w.beginArray();
         w.endArray();
         w.endArray();
       },
       "[[],[]]"},
      {[](writer& w) {
         w.beginArray();
         for (const auto* id : {"a", "b"}) {
           w.beginObject();
           w.key("id");
           w.string(id);
           w.key("tags");
           w.beginArray();
           w.boolean(true);
           w.integer(0);
           w.endArray();
           w.key("none");
           w.beginObject();
           w.endObject();
           w.endObject();
         }
         w.endArray();
       },
       R"([{"id":"a","tags":[true,0],"none":{}},{"id":"b","tags":[true,0],"none":{}}])"},
      {[](writer& w) {
         w.beginObject();
         w.key("list");
         w.beginArray();
         w.beginArray();
         w.integer(1);
         w.endArray();
         w.integer(2);
         w.endArray();
         w.key("after");
         w.boolean(true);
         w.endObject();
       },
       R"({"list":[[1],2],"after":true})"},
      {[](writer& w) {
         w.beginArray();
         for (const std::int64_t n : {min, max, std::int64_t{0}, std::int64_t{-1}}) w.integer(n);
         w.endArray();
       },
       "[-9223372036854775808,9223372036854775807,0,-1]"},
      {[](writer& w) {
         w.beginObject();
         w.key("a\"<b>\n");
         w.string("</script>");
         w.endObject();
       },
       R"({"a\"\u003cb\u003e\n":"\u003c/script\u003e"})"},
      {[](writer& w) { w.string("alone"); }, R"("alone")"},
      {[](writer& w) { w.integer(-5); }, "-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    writer w;
    c.write(w);
    EXPECT_EQ(w.take(), c.json);
  }
}

TEST(Writer, CountsWhatItWouldWrite) {
  const auto write = [](writer& w) {
    w.beginObject();
    w.key("list");
    w.beginArray();
    w.string("a<b>\xE2\x80\xA8\xFF");
    w.integer(-12);
    w.boolean(true);
    w.beginObject();
    w.endObject();
    w.endArray();
    w.key("k\"ey");
    w.string(std::string(300, 'x'));
    w.endObject();
  };
  writer counter = writer::counting();
  write(counter);
  writer text;
  write(text);
  EXPECT_EQ(counter.size(), text.size());
  EXPECT_EQ(counter.take(), "");
  EXPECT_EQ(counter.size(), 0u);
}

TEST(Writer, TakeStartsAFreshText) {
  writer w;
  w.beginArray();
  w.integer(1);
  w.endArray();
  EXPECT_EQ(w.take(), "[1]");
  w.beginArray();
  w.integer(2);
  w.endArray();
  EXPECT_EQ(w.take(), "[2]");
  // Even when taken half-way, nothing of the earlier text's state is carried over.
  w.beginArray();
  w.integer(3);
  EXPECT_EQ(w.take(), "[3");
  w.integer(4);
  EXPECT_EQ(w.take(), "4");
}

}  // namespace
}  // namespace brenvale::json
