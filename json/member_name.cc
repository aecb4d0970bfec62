#include "json/member_name.h"

namespace brenvale::json {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Only three non-ASCII characters fold to ASCII letters: U+017F to s and U+212A to k (U+0130
// and U+0131 do not fold to i).
bool foldedEqual(std::string_view name, std::string_view member) {
  std::size_t m = 0;
  for (const char n : name) {
    if (m >= member.size()) return false;
    const char wanted = asciiLower(n);
    const auto rest = member.substr(m);
    if (wanted == 's' && rest.starts_with("\xC5\xBF")) {
      m += 2;
    } else if (wanted == 'k' && rest.starts_with("\xE2\x84\xAA")) {
      m += 3;
    } else if (asciiLower(member[m]) == wanted) {
      ++m;
    } else {
      return false;
    }
  }
  return m == member.size();
}

std::optional<std::size_t> matchName(std::span<const std::string_view> names,
                                     std::string_view member) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == member) return i;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (foldedEqual(names[i], member)) return i;
  return std::nullopt;
}

}  // namespace brenvale::json
