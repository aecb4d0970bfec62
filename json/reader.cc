// The JSON reader is our own: the library parser at hand (Boost.JSON 1.81) rejects an escaped
// lone surrogate and passes invalid UTF-8 through, where the host turns both into U+FFFD.

#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "json/byte_scan.h"
#include "json/compact_form.h"
#include "json/member_name.h"
#include "json/string_check.h"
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

template <bool Decode>
[[gnu::always_inline]] inline std::size_t findStringStop(const char* text, std::size_t from,
                                                         std::size_t size) {
  return static_cast<std::size_t>(stringStop<Decode>(text + from, text + size) - text);
}

error faultError(fault problem) {
  switch (problem) {
    case fault::kind:
      return fail(failure::malformed, "wrong kind");
    case fault::unknown:
      return fail(failure::malformed, "unknown member");
    case fault::end:
      return fail(failure::malformed, "unexpected end");
    case fault::control:
      return fail(failure::malformed, "control character in string");
    case fault::escape:
      return fail(failure::malformed, "bad escape");
    case fault::depth:
      return fail(failure::malformed, "too deep");
    default:
      return fail(failure::malformed, "syntax error");
  }
}

// The checks below work on a pointer into the text and give a fault, not a result: skipping
// a long catalogue runs through them for every entry.

[[gnu::always_inline]] inline void skipSpace(const char*& at, const char* end) {
  while (at < end && static_cast<unsigned char>(*at) <= ' ' && isWhitespace(*at)) ++at;
}

fault skipDigits(const char*& at, const char* end) {
  if (at >= end) return fault::end;
  if (!isDigit(*at)) return fault::syntax;
  while (at < end && isDigit(*at)) ++at;
  return fault::none;
}

// Over the number at at, by JSON's grammar. One that runs to the end of the text may go on in
// what is still to come, when more may come.
fault skipNumberAt(const char*& at, const char* end, bool more) {
  if (*at == '-') ++at;
  if (at < end && *at == '0') {
    ++at;
  } else if (const fault problem = skipDigits(at, end); problem != fault::none) {
    return problem;
  }
  if (at < end && *at == '.') {
    ++at;
    if (const fault problem = skipDigits(at, end); problem != fault::none) return problem;
  }
  if (at < end && (*at == 'e' || *at == 'E')) {
    ++at;
    if (at < end && (*at == '+' || *at == '-')) ++at;
    if (const fault problem = skipDigits(at, end); problem != fault::none) return problem;
  }
  return more && at >= end ? fault::end : fault::none;
}

fault skipLiteralAt(const char*& at, const char* end, std::string_view literal) {
  const std::string_view rest(at, static_cast<std::size_t>(end - at));
  if (rest.starts_with(literal)) {
    at += literal.size();
    return fault::none;
  }
  return literal.starts_with(rest) ? fault::end : fault::syntax;
}

// Over one value of any kind at at, checking it; at most depthLeft containers may be open in
// it at once. One bit per open container says whether it is an object.
fault skipValueAt(const char*& at, const char* end, std::size_t depthLeft, bool more) {
  std::uint64_t objects[(maxDepth + 63) / 64];
  std::size_t depth = 0;
  const auto push = [&](bool object) {
    const std::uint64_t bit = std::uint64_t{1} << (depth % 64);
    objects[depth / 64] = object ? objects[depth / 64] | bit : objects[depth / 64] & ~bit;
    ++depth;
  };
  const auto inObject = [&] {
    return ((objects[(depth - 1) / 64] >> ((depth - 1) % 64)) & 1) != 0;
  };
  enum class next { value, name, after } expect = next::value;
  for (;;) {
    skipSpace(at, end);
    if (at >= end) return fault::end;
    fault problem = fault::none;
    switch (expect) {
      case next::value:
        switch (*at) {
          case '{':
          case '[': {
            const bool object = *at == '{';
            if (depth >= depthLeft) return fault::depth;
            push(object);
            ++at;
            skipSpace(at, end);
            if (at >= end) return fault::end;
            if (*at == (object ? '}' : ']')) {
              ++at;
              --depth;
              expect = next::after;
            } else {
              expect = object ? next::name : next::value;
            }
            if (expect == next::after && depth == 0) return fault::none;
            continue;
          }
          case '"':
            problem = skipStringAt(at, end);
            break;
          case 't':
            problem = skipLiteralAt(at, end, "true");
            break;
          case 'f':
            problem = skipLiteralAt(at, end, "false");
            break;
          case 'n':
            problem = skipLiteralAt(at, end, "null");
            break;
          default:
            problem = *at == '-' || isDigit(*at) ? skipNumberAt(at, end, more) : fault::syntax;
        }
        if (problem != fault::none) return problem;
        expect = next::after;
        break;
      case next::name:
        if (*at != '"') return fault::syntax;
        if (problem = skipStringAt(at, end); problem != fault::none) return problem;
        skipSpace(at, end);
        if (at >= end) return fault::end;
        if (*at != ':') return fault::syntax;
        ++at;
        expect = next::value;
        break;
      case next::after:
        if (*at == ',') {
          ++at;
          expect = inObject() ? next::name : next::value;
        } else if (*at == (inObject() ? '}' : ']')) {
          ++at;
          --depth;
        } else {
          return fault::syntax;
        }
        break;
    }
    if (expect == next::after && depth == 0) return fault::none;
  }
}

// The kind of value that c begins, or nullopt when none can begin with it.
[[gnu::always_inline]] inline std::optional<kind> kindOf(char c) {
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
      return std::nullopt;
  }
}

// matchName, with the exact match, which is the usual one, done here.
[[gnu::always_inline]] inline std::optional<std::size_t> selectName(
    std::span<const std::string_view> names, std::string_view member) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (name.size() != member.size() || name.empty() || name[0] != member[0]) continue;
    std::size_t same = 1;
    while (same < name.size() && name[same] == member[same]) ++same;
    if (same == name.size()) return i;
  }
  return matchName(names, member);
}

}  // namespace

bool plainAscii(std::string_view text) {
  const char* const end = text.data() + text.size();
  return stringStop<true>(text.data(), end) == end;
}

reader::reader(std::string_view text) : text_(text) {}

reader::reader(byteSource& source, std::size_t windowSize)
    : text_(), source_(&source), ended_(false), capacity_(std::max<std::size_t>(windowSize, 1)) {
  window_ = std::make_unique_for_overwrite<char[]>(capacity_);
  text_ = std::string_view(window_.get(), 0);
}

error reader::endOfText() {
  if (more()) starved_ = true;
  return fail(failure::malformed, "unexpected end");
}

template <class Op>
auto reader::attempt(Op&& op) -> decltype(op()) {
  if (source_ == nullptr) return op();
  for (;;) {
    // Where the last whole token ended: an operation changes no more than the innermost
    // container (its commas, or its closing bracket) and those that it opens.
    const std::size_t start = pos_;
    const std::size_t depth = open_.size();
    const std::optional<frame> innermost =
        depth > 0 ? std::optional<frame>(open_.back()) : std::nullopt;
    starved_ = false;
    auto got = op();
    // What succeeded had all it needed; only a failure for want of bytes is made again.
    if (got || !starved_) return got;
    pos_ = start;
    open_.resize(std::min(open_.size(), depth));
    if (innermost) {
      if (open_.size() < depth) open_.push_back(*innermost);
      open_.back() = *innermost;
    }
    if (auto more = refill(start); !more) return more.error();
  }
}

result<void> reader::refill(std::size_t keepFrom) {
  const std::size_t kept = text_.size() - keepFrom;
  // A window that what is kept fills by half grows, so that something long is read in a few
  // reads and not looked at again for each.
  if (2 * kept > capacity_) {
    const std::size_t size = 2 * std::max(capacity_, kept);
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(bigger.get(), text_.data() + keepFrom, kept);
    window_ = std::move(bigger);
    capacity_ = size;
  } else if (keepFrom > 0) {
    std::memmove(window_.get(), text_.data() + keepFrom, kept);
  }
  pos_ -= keepFrom;
  text_ = std::string_view(window_.get(), kept);
  markBlock_ = nullptr;
  // At least as much again as what is kept, which is looked at again from its start: each
  // byte is looked at a bounded number of times, however few bytes each read gives.
  std::size_t filled = kept;
  do {
    auto got = source_->read(std::span<char>(window_.get() + filled, capacity_ - filled));
    if (!got) return got.error();
    if (*got == 0) ended_ = true;
    filled += *got;
    text_ = std::string_view(window_.get(), filled);
  } while (!ended_ && filled < 2 * kept && filled < capacity_);
  return {};
}

void reader::skipWhitespace() {
  while (pos_ < text_.size() && isWhitespace(text_[pos_])) ++pos_;
}

error reader::unexpectedByte() {
  if (pos_ >= text_.size()) return endOfText();
  return fail(failure::malformed, "syntax error");
}

result<kind> reader::peek() {
  return attempt([this] { return peekNow(); });
}

result<kind> reader::peekNow() {
  skipWhitespace();
  if (pos_ >= text_.size()) return endOfText();
  if (const auto next = kindOf(text_[pos_])) return *next;
  return fail(failure::malformed, "syntax error");
}

result<void> reader::enter(bool object) {
  if (open_.size() >= maxDepth) return fail(failure::malformed, "too deep");
  ++pos_;
  open_.push_back({object, false});
  return {};
}

namespace {

// The end of the run from at on that decodes to itself: plain ASCII and well-formed UTF-8,
// before a quotation mark, a backslash, a control character, a byte that begins no well-formed
// sequence or the end of the text.
[[gnu::always_inline]] inline std::size_t plainRunEnd(const char* text, std::size_t at,
                                                      std::size_t size) {
  for (;;) {
    at = findStringStop<true>(text, at, size);
    if (at >= size || static_cast<unsigned char>(text[at]) < 0x80) return at;
    const std::size_t length = wellFormedLength(text + at, size - at);
    if (length == 0) return at;
    at += length;
  }
}

// Decodes the rest of a string into out, from text[at] on, up to size: at ends after the
// closing quotation mark. fault::end when the text ends first, and also, when more may come
// after it, where its end may cut a UTF-8 sequence or an escaped surrogate's partner.
fault decodeStringRest(std::string& out, const char* text, std::size_t size, std::size_t& at,
                       bool more) {
  for (;;) {
    // A run of text that decodes to itself, plain ASCII and well-formed UTF-8, copied at once.
    const std::size_t run = at;
    at = plainRunEnd(text, at, size);
    out.append(text + run, at - run);
    if (at >= size) return fault::end;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"') {
      ++at;
      return fault::none;
    }
    if (c < 0x20) return fault::control;
    if (c >= 0x80) {
      // A sequence that the end of the text cuts may be whole with what comes next.
      if (more && size - at < 4) return fault::end;
      out.append(replacementBytes);
      ++at;
      continue;
    }
    ++at;
    if (at >= size) return fault::end;
    const char escape = text[at++];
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
        return fault::escape;
    }
    if (simple != 0) {
      out.push_back(simple);
      continue;
    }
    const std::string_view rest(text + at, size - at);
    auto unit = readHex4(rest);
    if (!unit) return rest.size() < 4 ? fault::end : fault::escape;
    at += 4;
    char32_t codePoint = *unit;
    if (isHighSurrogate(codePoint)) {
      // Only an escaped low surrogate right after completes the pair; anything else is read
      // on its own, and the high surrogate stands alone.
      const std::string_view after = rest.substr(4);
      // Its partner may be cut by the end of the text.
      if (more && after.size() < 6) return fault::end;
      std::optional<char32_t> low;
      if (after.starts_with("\\u")) low = readHex4(after.substr(2));
      if (low && isLowSurrogate(*low)) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
        at += 6;
      } else {
        codePoint = replacementCharacter;
      }
    } else if (isLowSurrogate(codePoint)) {
      codePoint = replacementCharacter;
    }
    appendCodePoint(out, codePoint);
  }
}

}  // namespace

template <bool Decode>
result<std::string_view> reader::scanString() {
  if constexpr (!Decode) {
    const char* at = text_.data() + pos_;
    if (const fault problem = skipStringAt(at, text_.data() + text_.size()); problem != fault::none)
      return problem == fault::end ? endOfText() : faultError(problem);
    pos_ = static_cast<std::size_t>(at - text_.data());
    return std::string_view();
  }
  const char* const text = text_.data();
  const std::size_t size = text_.size();
  const std::size_t start = pos_ + 1;  // after the opening quotation mark
  std::size_t at = plainRunEnd(text, start, size);
  if (at >= size) return endOfText();
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '"') {
    pos_ = at + 1;
    return std::string_view(text + start, at - start);
  }
  if (c < 0x20) return fail(failure::malformed, "control character in string");
  // A sequence that the end of the window cuts may be whole with what comes next.
  if (c >= 0x80 && more() && size - at < 4) return endOfText();
  // An escape or a byte that is not UTF-8: the text changes, so it is decoded apart.
  scratch_.assign(text + start, at - start);
  if (const fault problem = decodeStringRest(scratch_, text, size, at, more());
      problem != fault::none)
    return problem == fault::end ? endOfText() : faultError(problem);
  pos_ = at;
  return std::string_view(scratch_);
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
  // A number that runs to the end of the window may go on in what comes next.
  if (more() && pos_ >= text_.size()) return endOfText();
  return text_.substr(start, pos_ - start);
}

result<void> reader::expectLiteral(std::string_view literal) {
  const auto rest = text_.substr(pos_);
  if (!rest.starts_with(literal)) {
    return literal.starts_with(rest) ? endOfText() : fail(failure::malformed, "syntax error");
  }
  pos_ += literal.size();
  return {};
}

result<std::string> reader::readString() {
  auto value = readStringView();
  if (!value) return value.error();
  return std::string(*value);
}

result<std::string_view> reader::readStringView() {
  return attempt([this] { return readStringViewNow(); });
}

result<std::string_view> reader::readStringViewNow() {
  auto next = peekNow();
  if (!next) return next.error();
  if (*next != kind::string) return fail(failure::malformed, "wrong kind");
  return scanString<true>();
}

result<std::optional<std::string_view>> reader::readNullableStringView() {
  return attempt([this] { return readNullableStringViewNow(); });
}

result<std::optional<std::string_view>> reader::readNullableStringViewNow() {
  skipWhitespace();
  if (pos_ < text_.size() && text_[pos_] == '"') {
    auto value = scanString<true>();
    if (!value) return value.error();
    return *value;
  }
  auto next = peekNow();
  if (!next) return next.error();
  if (*next != kind::null) return fail(failure::malformed, "wrong kind");
  if (auto read = expectLiteral("null"); !read) return read.error();
  return std::nullopt;
}

result<std::int64_t> reader::readInteger() {
  return attempt([this] { return readIntegerNow(); });
}

result<std::int64_t> reader::readIntegerNow() {
  auto next = peekNow();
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
  return attempt([this] { return readBooleanNow(); });
}

result<bool> reader::readBooleanNow() {
  auto next = peekNow();
  if (!next) return next.error();
  if (*next != kind::boolean) return fail(failure::malformed, "wrong kind");
  const bool value = text_[pos_] == 't';
  if (auto read = expectLiteral(value ? "true" : "false"); !read) return read.error();
  return value;
}

result<void> reader::readNull() {
  return attempt([this] { return readNullNow(); });
}

result<void> reader::readNullNow() {
  auto next = peekNow();
  if (!next) return next.error();
  if (*next != kind::null) return fail(failure::malformed, "wrong kind");
  return expectLiteral("null");
}

result<void> reader::skipValue() {
  return attempt([this] { return skipValueNow(); });
}

result<void> reader::skipValueNow() {
  skipWhitespace();
  const char* at = text_.data() + pos_;
  // The containers open around the value count towards the depth inside it.
  const fault problem =
      skipValueAt(at, text_.data() + text_.size(), maxDepth - open_.size(), more());
  pos_ = static_cast<std::size_t>(at - text_.data());
  if (problem == fault::end) return endOfText();
  if (problem != fault::none) return faultError(problem);
  return {};
}

std::string_view reader::textOf(std::string_view checkedString) {
  return decodeChecked(checkedString.data(), checkedString.data() + checkedString.size());
}

std::string_view reader::decodeChecked(const char* quote, const char* after) {
  // The string is whole: nothing after it is looked at, so that nothing the window may cut
  // is waited for, and the reader's place is left where it is.
  scratch_.clear();
  std::size_t at = 1;
  (void)decodeStringRest(scratch_, quote, static_cast<std::size_t>(after - quote), at, false);
  return scratch_;
}

int reader::checkObjectAt(const char*& at, const objectShape& members, bool refuseUnknown) {
  const char* const end = text_.data() + text_.size();
  // Whitespace, which compact text does not have, is looked for only where the next byte is
  // not what is wanted.
  const auto toNext = [&] {
    if (at < end && ' ' < static_cast<unsigned char>(*at)) return true;
    skipSpace(at, end);
    return at < end;
  };
  const auto fails = [](fault problem) { return static_cast<int>(problem); };
  if (*at == 'n') return fails(skipLiteralAt(at, end, "null"));
  if (*at != '{') return fails(fault::kind);
  if (open_.size() >= maxDepth) return fails(fault::depth);
  const std::size_t depthLeft = maxDepth - open_.size() - 1;
  // The usual object is checked by comparing the bytes between its strings; anything else in
  // it, and any fault, is left to the member by member check from its start.
  bool ranOut = false;
  if (members.Usual &&
      skipUsualObject(at, end, members.Between, members.Names.size(), nullptr, ranOut))
    return 0;
  ++at;
  if (!toNext()) return fails(fault::end);
  if (*at == '}') {
    ++at;
    return 0;
  }
  const std::size_t count = members.Names.size();
  for (;;) {
    if (*at != '"') return fails(fault::syntax);
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < count && i < std::size(members.Member); ++i) {
      if (begins(members.Member[i], at, end)) {
        index = i;
        at += members.Member[i].Size;
        break;
      }
    }
    if (!index) {
      // Any other name: read in full, decoded when it must be, and matched as matchName does.
      std::string_view name;
      if (const char* close = stringStop<true>(at + 1, end); close < end && *close == '"') {
        name = std::string_view(at + 1, static_cast<std::size_t>(close - at - 1));
        at = close + 1;
      } else {
        const char* const quote = at;
        if (const fault problem = skipStringAt(at, end); problem != fault::none)
          return fails(problem);
        name = decodeChecked(quote, at);
      }
      if (!toNext()) return fails(fault::end);
      if (*at != ':') return fails(fault::syntax);
      ++at;
      index = selectName(members.Names, name);
      if (!index && refuseUnknown) return fails(fault::unknown);
    }
    if (!toNext()) return fails(fault::end);
    if (index) {
      const auto valueKind = kindOf(*at);
      if (!valueKind) return fails(fault::syntax);
      if ((members.Allowed[*index] & kindBit(*valueKind)) == 0) return fails(fault::kind);
    }
    const fault problem =
        *at == '"' ? skipStringAt(at, end) : skipValueAt(at, end, depthLeft, more());
    if (problem != fault::none) return fails(problem);
    if (!toNext()) return fails(fault::end);
    if (*at == '}') {
      ++at;
      return 0;
    }
    if (*at != ',') return fails(fault::syntax);
    ++at;
    if (!toNext()) return fails(fault::end);
  }
}

result<void> reader::checkObject(const objectShape& shape, bool refuseUnknown) {
  return attempt([&] { return checkObjectNow(shape, refuseUnknown); });
}

result<void> reader::checkObjectNow(const objectShape& shape, bool refuseUnknown) {
  auto next = peekNow();
  if (!next) return next.error();
  const char* at = text_.data() + pos_;
  const int problem = checkObjectAt(at, shape, refuseUnknown);
  pos_ = static_cast<std::size_t>(at - text_.data());
  if (problem == static_cast<int>(fault::end)) return endOfText();
  if (problem != 0) return faultError(static_cast<fault>(problem));
  return {};
}

result<void> reader::checkRemainingObjects(const objectShape& shape, bool refuseUnknown) {
  if (open_.empty() || open_.back().object) return fail(failure::malformed, "not in an array");
  // Read on from the last whole element each time the window runs out, so that a long list
  // needs no larger window than one of its elements.
  for (;;) {
    const auto problem = static_cast<fault>(checkRemainingInWindow(shape, refuseUnknown));
    if (problem == fault::none) return {};
    if (problem != fault::end || !more()) return faultError(problem);
    if (auto read = refill(pos_); !read) return read.error();
  }
}

int reader::checkRemainingInWindow(const objectShape& shape, bool refuseUnknown) {
  const char* const text = text_.data();
  const char* const end = text + text_.size();
  // Where the last whole element ends, which is where the reader stands when the window runs
  // out: whatever is looked at or decoded after it is looked at again from there.
  const char* resume = text + pos_;
  const char* at = resume;
  const auto stop = [&](int problem) {
    pos_ = static_cast<std::size_t>((problem == static_cast<int>(fault::end) ? resume : at) - text);
    return problem;
  };
  bool first = !open_.back().started;
  for (;;) {
    if (at >= end || (*at != ',' && *at != ']')) skipSpace(at, end);
    if (at >= end) return stop(static_cast<int>(fault::end));
    if (*at == ']') {
      pos_ = static_cast<std::size_t>(at + 1 - text);
      open_.pop_back();
      return 0;
    }
    if (!first) {
      if (*at != ',') return stop(static_cast<int>(fault::syntax));
      ++at;
      if (at >= end || (*at != '{' && *at != 'n')) skipSpace(at, end);
      if (at >= end) return stop(static_cast<int>(fault::end));
    }
    first = false;
    if (shape.Usual && open_.size() < maxDepth && at > text && at[-1] == ',') {
      // The usual elements after this one, a run at a time.
      const char* const after = skipUsualRun(at - 1, end, shape.Between, shape.Names.size());
      if (after != at - 1) {
        at = resume = after;
        open_.back().started = true;
        continue;
      }
    }
    bool ranOut = false;
    if (!(shape.Usual && open_.size() < maxDepth &&
          skipUsualObject(at, end, shape.Between, shape.Names.size(), nullptr, ranOut))) {
      if (const int problem = checkObjectAt(at, shape, refuseUnknown); problem != 0)
        return stop(problem);
    }
    // A whole element: reading on starts after it.
    resume = at;
    open_.back().started = true;
  }
}

result<void> reader::beginObject() {
  return attempt([this]() -> result<void> {
    auto next = peekNow();
    if (!next) return next.error();
    if (*next != kind::object) return fail(failure::malformed, "wrong kind");
    return enter(true);
  });
}

result<bool> reader::nextItem(bool object) {
  if (open_.empty() || open_.back().object != object)
    return fail(failure::malformed, object ? "not in an object" : "not in an array");
  skipWhitespace();
  if (pos_ >= text_.size()) return endOfText();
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

template <bool Decode>
result<std::optional<std::string_view>> reader::nextName() {
  auto more = nextItem(true);
  if (!more) return more.error();
  if (!*more) return std::nullopt;
  skipWhitespace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return unexpectedByte();
  auto name = scanString<Decode>();
  if (!name) return name.error();
  skipWhitespace();
  if (pos_ >= text_.size() || text_[pos_] != ':') return unexpectedByte();
  ++pos_;
  return *name;
}

result<std::optional<std::string>> reader::nextMember() {
  auto name = nextMemberName();
  if (!name) return name.error();
  if (!*name) return std::nullopt;
  return std::string(**name);
}

result<std::optional<std::string_view>> reader::nextMemberName() {
  return attempt([this] { return nextName<true>(); });
}

result<void> reader::beginArray() {
  return attempt([this]() -> result<void> {
    auto next = peekNow();
    if (!next) return next.error();
    if (*next != kind::array) return fail(failure::malformed, "wrong kind");
    return enter(false);
  });
}

result<bool> reader::nextElement() {
  return attempt([this] { return nextItem(false); });
}

result<void> reader::finish() {
  // Whitespace read is dropped, however much of it comes.
  for (;;) {
    skipWhitespace();
    if (pos_ < text_.size()) return fail(failure::trailingInput, "trailing input");
    if (!more()) break;
    if (auto read = refill(pos_); !read) return read.error();
  }
  if (!open_.empty()) return fail(failure::malformed, "unexpected end");
  return {};
}

}  // namespace brenvale::json
