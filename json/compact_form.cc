// The quick way through compact text; see compact_form.h for what it must give.
#include "json/compact_form.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>

namespace brenvale::json {
namespace {

using pattern = objectShape::pattern;

// A pattern of pieces put together, when they fit.
pattern patternOf(std::initializer_list<std::string_view> pieces) {
  pattern made;
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  if (size == 0 || size > sizeof made.Bytes) return made;
  for (const std::string_view piece : pieces) {
    std::memcpy(made.Bytes + made.Size, piece.data(), piece.size());
    made.Size += piece.size();
  }
  for (std::size_t word = 0; word < 4; ++word) {
    made.Words[word] = scan::load(made.Bytes + 8 * word);
    const std::size_t filled =
        std::min<std::size_t>(8, made.Size > 8 * word ? made.Size - 8 * word : 0);
    made.Masks[word] = filled == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * filled)) - 1;
  }
  return made;
}

// A name that compact text can be matched against byte for byte: no character in it that
// would be escaped.
bool plainName(std::string_view name) {
  return std::ranges::none_of(name, [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

// Whether an escape, whose backslash is at at and which has its six bytes before end, is one.
[[gnu::always_inline]] inline bool validEscape(const char* at) {
  switch (at[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    case 'u':
      return isHexDigit(at[2]) && isHexDigit(at[3]) && isHexDigit(at[4]) && isHexDigit(at[5]);
    default:
      return false;
  }
}

// skipUsualRun for objects of Count members.
template <std::size_t Count>
const char* skipUsualRunOf(const char* at, const char* end, const objectShape::pattern* between) {
  const char* block = at - 64;  // the 64 bytes whose marks are at hand: none yet
  scan::blockMarks marks;
  // The closing quotation mark of the string whose text begins at from, or null.
  const auto closing = [&](const char* from) -> const char* {
    for (;;) {
      auto offset = static_cast<std::size_t>(from - block);
      if (offset >= 64) {
        if (end - from < 64) return nullptr;
        block = from;
        marks = scan::marksOf<false>(block);
        offset = 0;
      }
      const std::uint64_t quotes = marks.Quotes >> offset;
      const std::uint64_t stops = quotes | (marks.Escapes >> offset);
      if (stops == 0) {
        from = block + 64;
        continue;
      }
      const auto first = static_cast<unsigned>(std::countr_zero(stops));
      const char* const stop = from + first;
      if (((quotes >> first) & 1) != 0) return stop;
      // A backslash (or a control character, which ends the run).
      if (*stop != '\\' || end - stop < 6 || !validEscape(stop)) return nullptr;
      from = stop + (stop[1] == 'u' ? 6 : 2);
    }
  };
  // The bytes between the strings, compared two words at a time.
  const auto matches = [](const objectShape::pattern& p, const char* from) {
    return (((scan::load(from) ^ p.Words[0]) & p.Masks[0]) |
            ((scan::load(from + 8) ^ p.Words[1]) & p.Masks[1])) == 0;
  };
  for (;;) {
    if (end - at < 64 || *at != ',') return at;
    const char* next = at + 1;
    for (std::size_t i = 0; i < Count; ++i) {
      if (end - next < 16 || !matches(between[i], next)) return at;
      const char* const close = closing(next + between[i].Size);
      if (close == nullptr) return at;
      next = close + 1;
    }
    if (next >= end || *next != '}') return at;
    at = next + 1;
  }
}

}  // namespace

const char* skipUsualRun(const char* at, const char* end, const objectShape::pattern* between,
                         std::size_t count) {
  if (!scan::byWords) return at;
  for (std::size_t i = 0; i < count; ++i)
    if (between[i].Size > 16) return at;
  switch (count) {
    case 1:
      return skipUsualRunOf<1>(at, end, between);
    case 2:
      return skipUsualRunOf<2>(at, end, between);
    case 3:
      return skipUsualRunOf<3>(at, end, between);
    case 4:
      return skipUsualRunOf<4>(at, end, between);
    default:
      return at;
  }
}

objectShape::objectShape(std::span<const std::string_view> names, std::span<const kindSet> allowed)
    : Names(names), Allowed(allowed) {
  Usual = !names.empty() && names.size() <= std::size(Member);
  for (std::size_t i = 0; i < names.size() && i < std::size(Member); ++i) {
    if (!plainName(names[i])) {
      Usual = false;
      continue;
    }
    Member[i] = patternOf({"\"", names[i], "\":"});
    Between[i] = patternOf({i == 0 ? "{\"" : ",\"", names[i], "\":\""});
    Usual = Usual && Between[i].Size != 0 && (allowed[i] & kindBit(kind::string)) != 0;
  }
}

bool reader::takeUsualObject(const objectShape& shape, std::span<std::string_view> values) {
  if (!shape.Usual || values.size() < shape.Names.size() || open_.size() >= maxDepth) return false;
  for (;;) {
    skipWhitespace();
    const char* at = text_.data() + pos_;
    bool ranOut = false;
    if (skipUsualObject(at, text_.data() + text_.size(), shape.Between, shape.Names.size(),
                        values.data(), ranOut)) {
      pos_ = static_cast<std::size_t>(at - text_.data());
      return true;
    }
    // Anything else is read member by member, which reads on as it needs to.
    if (!ranOut || !more() || !refill(pos_)) return false;
  }
}

bool reader::takePlainElement(const objectShape& shape, std::span<std::string_view> texts) {
  const std::size_t count = shape.Names.size();
  if (!shape.Usual || texts.size() < count || open_.empty() || open_.back().object ||
      open_.size() >= maxDepth)
    return false;
  const char* const end = text_.data() + text_.size();
  const char* next = text_.data() + pos_;
  frame& top = open_.back();
  if (top.started) {
    if (next >= end || *next != ',') return false;
    ++next;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const objectShape::pattern& between = shape.Between[i];
    if (!begins(between, next, end)) return false;
    const char* from = next + between.Size;
    // The closing quotation mark, with nothing before it that is not plain.
    const char* close = nullptr;
    while (close == nullptr) {
      if (markBlock_ == nullptr || from < markBlock_ || from >= markBlock_ + 64) {
        if (end - from < 64) return false;
        markBlock_ = from;
        const scan::blockMarks marks = scan::marksOf<true>(from);
        markQuotes_ = marks.Quotes;
        markStops_ = marks.Escapes | marks.High;
      }
      const auto offset = static_cast<unsigned>(from - markBlock_);
      const std::uint64_t quotes = markQuotes_ >> offset;
      const std::uint64_t stops = quotes | (markStops_ >> offset);
      if (stops == 0) {
        from = markBlock_ + 64;
        continue;
      }
      const auto first = static_cast<unsigned>(std::countr_zero(stops));
      if (((quotes >> first) & 1) == 0) return false;
      close = from + first;
    }
    from = next + between.Size;
    texts[i] = std::string_view(from, static_cast<std::size_t>(close - from));
    next = close + 1;
  }
  if (next >= end || *next != '}') return false;
  pos_ = static_cast<std::size_t>(next + 1 - text_.data());
  top.started = true;
  return true;
}

}  // namespace brenvale::json
