#include "json/decode.h"

#include <utility>

namespace brenvale::json {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether member equals name (ASCII) under simple case folding. Only three non-ASCII
// characters fold to ASCII letters: U+017F to s and U+212A to k (U+0130 and U+0131 do not
// fold to i).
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

}  // namespace

std::optional<std::size_t> matchName(std::span<const std::string_view> names,
                                     std::string_view member) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == member) return i;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (foldedEqual(names[i], member)) return i;
  return std::nullopt;
}

result<void> readText(reader& in, std::string& value) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) return in.readNull();
  if (*next != kind::string) return fail(failure::malformed, "text expected");
  auto text = in.readString();
  if (!text) return text.error();
  value = std::move(*text);
  return {};
}

result<void> readFlag(reader& in, bool& value) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) return in.readNull();
  if (*next != kind::boolean) return fail(failure::malformed, "flag expected");
  auto flag = in.readBoolean();
  if (!flag) return flag.error();
  value = *flag;
  return {};
}

result<void> readInteger(reader& in, std::int64_t& value) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) return in.readNull();
  if (*next != kind::number) return fail(failure::malformed, "integer expected");
  auto number = in.readInteger();
  if (!number) return number.error();
  value = *number;
  return {};
}

result<void> readOptionalFlag(reader& in, std::optional<bool>& value) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) {
    value.reset();
    return in.readNull();
  }
  if (*next != kind::boolean) return fail(failure::malformed, "flag expected");
  auto flag = in.readBoolean();
  if (!flag) return flag.error();
  value = *flag;
  return {};
}

result<void> readTextList(reader& in, std::optional<std::vector<std::string>>& list) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) {
    list.reset();
    return in.readNull();
  }
  if (*next != kind::array) return fail(failure::malformed, "list expected");
  if (auto begun = in.beginArray(); !begun) return begun;
  std::vector<std::string> items;
  for (;;) {
    auto more = in.nextElement();
    if (!more) return more.error();
    if (!*more) break;
    // A null element stands for an empty text.
    std::string item;
    if (auto read = readText(in, item); !read) return read;
    items.push_back(std::move(item));
  }
  list = std::move(items);
  return {};
}

}  // namespace brenvale::json
