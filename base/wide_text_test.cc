/*
 * Compares converted text with UTF-8 bytes written out by hand, for 16-bit units and for the
 * system's wide type.
 */
#include "base/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale {
namespace {

TEST(Utf8FromUtf16, ConvertsPairsAndReplacesLoneSurrogates) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"J\u00fcrgen \u03a9", "J\xC3\xBCrgen \xCE\xA9"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},             // a pair
      {std::u16string(1, u'\xD83D'), "\xEF\xBF\xBD"},  // a lone high surrogate
      {std::u16string{u'\xDE00', u'a'},
       "\xEF\xBF\xBD"
       "a"},  // a lone low surrogate
      {std::u16string{u'\xD83D', u'\xD83D', u'\xDE00'}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& [wide, utf8] : cases) EXPECT_EQ(utf8FromUtf16(wide), utf8);
}

TEST(Utf8FromWide, ConvertsTheSystemsWideText) {
  // The last character is one wchar_t or a surrogate pair, depending on the size of wchar_t; the
  // bytes must be the same.
  EXPECT_EQ(utf8FromWide(L"Zo\u00eb & Co \U0001F600"), "Zo\xC3\xAB & Co \xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace brenvale
