// The JSON reader is our own: the library parser at hand (Boost.JSON 1.81) rejects an escaped
// lone surrogate and passes invalid UTF-8 through, where the host turns both into U+FFFD.

#include "json/reader.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "json/utf8.h"

namespace brenvale::json {

namespace {

constexpr std::string_view replacementBytes = "\xEF\xBF\xBD";

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Four hex digits at the start of text, either case; nullopt when they are not there.
std::optional<char32_t> readHex4(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = text[i];
    char32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = (value << 4) | digit;
  }
  return value;
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

reader::reader(std::string_view text) : text_(text) {}

void reader::skipWhitespace() {
  while (pos_ < text_.size() && isWhitespace(text_[pos_])) ++pos_;
}

error reader::unexpectedByte() const {
  return fail(failure::malformed, pos_ >= text_.size() ? "unexpected end" : "syntax error");
}

result<kind> reader::peek() {
  skipWhitespace();
  if (pos_ >= text_.size()) return fail(failure::malformed, "unexpected end");
  const char c = text_[pos_];
  switch (c) {
    case '{':
      return kind::object;
    case '[':
      return kind::array;
    case '"':
      return kind::string;
    case 't':
    case 'f':
      return kind::boolean;
    case 'n':
      return kind::null;
    default:
      if (c == '-' || isDigit(c)) return kind::number;
      return fail(failure::malformed, "syntax error");
  }
}

result<void> reader::enter(bool object) {
  if (open_.size() >= maxDepth) return fail(failure::malformed, "too deep");
  ++pos_;
  open_.push_back({object, false});
  return {};
}

result<void> reader::scanString(std::string* out) {
  ++pos_;  // the opening quotation mark
  for (;;) {
    if (pos_ >= text_.size()) return fail(failure::malformed, "unexpected end");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) return fail(failure::malformed, "control character in string");
    if (c >= 0x80) {
      const auto decoded = decodeFirst(text_.substr(pos_));
      if (out) {
        if (decoded.length == 1)
          out->append(replacementBytes);
        else
          out->append(text_.substr(pos_, decoded.length));
      }
      pos_ += decoded.length;
      continue;
    }
    if (c != '\\') {
      // A run of plain ASCII, copied at once.
      const std::size_t start = pos_;
      while (pos_ < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[pos_]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
        ++pos_;
      }
      if (out) out->append(text_.substr(start, pos_ - start));
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) return fail(failure::malformed, "unexpected end");
    const char escape = text_[pos_++];
    char simple = 0;
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        simple = escape;
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u':
        break;
      default:
        return fail(failure::malformed, "bad escape");
    }
    if (simple != 0) {
      if (out) out->push_back(simple);
      continue;
    }
    auto unit = readHex4(text_.substr(pos_));
    if (!unit)
      return fail(failure::malformed, text_.size() - pos_ < 4 ? "unexpected end" : "bad escape");
    pos_ += 4;
    char32_t codePoint = *unit;
    if (isHighSurrogate(codePoint)) {
      // Only an escaped low surrogate right after completes the pair; anything else is read
      // on its own, and the high surrogate stands alone.
      const auto rest = text_.substr(pos_);
      std::optional<char32_t> low;
      if (rest.starts_with("\\u")) low = readHex4(rest.substr(2));
      if (low && isLowSurrogate(*low)) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
        pos_ += 6;
      } else {
        codePoint = replacementCharacter;
      }
    } else if (isLowSurrogate(codePoint)) {
      codePoint = replacementCharacter;
    }
    if (out) appendCodePoint(*out, codePoint);
  }
}

result<std::string_view> reader::scanNumber() {
  const std::size_t start = pos_;
  const auto at = [this](auto test) { return pos_ < text_.size() && test(text_[pos_]); };
  const auto digits = [&]() -> bool {
    if (!at(isDigit)) return false;
    while (at(isDigit)) ++pos_;
    return true;
  };
  if (at([](char c) { return c == '-'; })) ++pos_;
  if (at([](char c) { return c == '0'; })) {
    ++pos_;
  } else if (!digits()) {
    return unexpectedByte();
  }
  if (at([](char c) { return c == '.'; })) {
    ++pos_;
    if (!digits()) return unexpectedByte();
  }
  if (at([](char c) { return c == 'e' || c == 'E'; })) {
    ++pos_;
    if (at([](char c) { return c == '+' || c == '-'; })) ++pos_;
    if (!digits()) return unexpectedByte();
  }
  return text_.substr(start, pos_ - start);
}

result<void> reader::expectLiteral(std::string_view literal) {
  const auto rest = text_.substr(pos_);
  if (!rest.starts_with(literal)) {
    return fail(failure::malformed, literal.starts_with(rest) ? "unexpected end" : "syntax error");
  }
  pos_ += literal.size();
  return {};
}

result<std::string> reader::readString() {
  auto next = peek();
  if (!next) return next.error();
  if (*next != kind::string) return fail(failure::malformed, "wrong kind");
  std::string value;
  if (auto scanned = scanString(&value); !scanned) return scanned.error();
  return value;
}

result<std::int64_t> reader::readInteger() {
  auto next = peek();
  if (!next) return next.error();
  if (*next != kind::number) return fail(failure::malformed, "wrong kind");
  auto number = scanNumber();
  if (!number) return number.error();
  if (number->find_first_of(".eE") != std::string_view::npos)
    return fail(failure::malformed, "not an integer");
  std::int64_t value = 0;
  const char* const end = number->data() + number->size();
  const auto [stop, status] = std::from_chars(number->data(), end, value);
  if (status == std::errc::result_out_of_range)
    return fail(failure::malformed, "number out of range");
  if (status != std::errc{} || stop != end) return fail(failure::malformed, "syntax error");
  return value;
}

result<bool> reader::readBoolean() {
  auto next = peek();
  if (!next) return next.error();
  if (*next != kind::boolean) return fail(failure::malformed, "wrong kind");
  const bool value = text_[pos_] == 't';
  if (auto read = expectLiteral(value ? "true" : "false"); !read) return read.error();
  return value;
}

result<void> reader::readNull() {
  auto next = peek();
  if (!next) return next.error();
  if (*next != kind::null) return fail(failure::malformed, "wrong kind");
  return expectLiteral("null");
}

result<void> reader::skipValue() {
  // Iterates over the reader's own stack of open containers rather than recursing, so the
  // depth limit holds here too and deep input costs no C++ stack.
  const std::size_t base = open_.size();
  for (;;) {
    auto next = peek();
    if (!next) return next.error();
    result<void> skipped;
    switch (*next) {
      case kind::object:
        skipped = enter(true);
        break;
      case kind::array:
        skipped = enter(false);
        break;
      case kind::string:
        skipped = scanString(nullptr);
        break;
      case kind::number:
        if (auto number = scanNumber(); !number) skipped = number.error();
        break;
      case kind::boolean:
        skipped = expectLiteral(text_[pos_] == 't' ? "true" : "false");
        break;
      case kind::null:
        skipped = expectLiteral("null");
        break;
    }
    if (!skipped) return skipped;
    // On to the next value inside, closing the containers that end here.
    for (;;) {
      if (open_.size() == base) return {};
      auto more = open_.back().object ? nextName(nullptr) : nextElement();
      if (!more) return more.error();
      if (*more) break;
    }
  }
}

result<void> reader::beginObject() {
  auto next = peek();
  if (!next) return next.error();
  if (*next != kind::object) return fail(failure::malformed, "wrong kind");
  return enter(true);
}

result<bool> reader::nextItem(bool object) {
  if (open_.empty() || open_.back().object != object)
    return fail(failure::malformed, object ? "not in an object" : "not in an array");
  skipWhitespace();
  if (pos_ >= text_.size()) return fail(failure::malformed, "unexpected end");
  frame& top = open_.back();
  if (text_[pos_] == (object ? '}' : ']')) {
    ++pos_;
    open_.pop_back();
    return false;
  }
  if (top.started) {
    if (text_[pos_] != ',') return fail(failure::malformed, "syntax error");
    ++pos_;
  }
  // The item itself is checked by whatever reads it: after a comma, a closing bracket cannot
  // begin one.
  top.started = true;
  return true;
}

result<bool> reader::nextName(std::string* out) {
  auto more = nextItem(true);
  if (!more || !*more) return more;
  skipWhitespace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return unexpectedByte();
  if (auto scanned = scanString(out); !scanned) return scanned.error();
  skipWhitespace();
  if (pos_ >= text_.size() || text_[pos_] != ':') return unexpectedByte();
  ++pos_;
  return true;
}

result<std::optional<std::string>> reader::nextMember() {
  std::string name;
  auto more = nextName(&name);
  if (!more) return more.error();
  if (!*more) return std::nullopt;
  return name;
}

result<void> reader::beginArray() {
  auto next = peek();
  if (!next) return next.error();
  if (*next != kind::array) return fail(failure::malformed, "wrong kind");
  return enter(false);
}

result<bool> reader::nextElement() { return nextItem(false); }

result<void> reader::finish() {
  skipWhitespace();
  if (pos_ < text_.size()) return fail(failure::trailingInput, "trailing input");
  if (!open_.empty()) return fail(failure::malformed, "unexpected end");
  return {};
}

}  // namespace brenvale::json
