#include "json/writer.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "json/byte_scan.h"
#include "json/utf8.h"

namespace brenvale::json {

namespace {

// A destination that only counts what it is given.
struct byteCount {
  std::size_t Size = 0;
  void append(const char*, std::size_t size) { Size += size; }
  void append(std::string_view bytes) { Size += bytes.size(); }
  void push_back(char) { ++Size; }
};

// A destination with room enough for whatever it is given.
struct roomyBuffer {
  char* At;
  void append(const char* bytes, std::size_t size) {
    std::memcpy(At, bytes, size);
    At += size;
  }
  void push_back(char byte) { *At++ = byte; }
};

// What a text of size bytes can take at most as a JSON string: six bytes for each of its own
// (\u00xx), and the quotation marks.
constexpr std::size_t mostEncodedSize(std::size_t size) { return 6 * size + 2; }

template <class Out>
void appendHexEscape(Out& out, unsigned value) {
  constexpr std::string_view digits = "0123456789abcdef";
  char escape[6] = {'\\', 'u', 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) escape[2 + i] = digits[(value >> (12 - 4 * i)) & 0xFu];
  out.append(escape, sizeof escape);
}

// appendString into out. Plain text goes in runs; only what needs escaping or checking for
// UTF-8 is looked at byte by byte.
template <class Out>
void encodeString(Out& out, std::string_view text) {
  out.push_back('"');
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* const stop = scan::findStop<true, '"', '\\', '<', '>', '&'>(at, end);
    out.append(at, static_cast<std::size_t>(stop - at));
    at = stop;
    if (at >= end) break;
    const auto c = static_cast<unsigned char>(*at);
    if (c >= 0x80) {
      const std::size_t length = wellFormedLength(at, static_cast<std::size_t>(end - at));
      if (length == 0) {
        out.append("\xEF\xBF\xBD", 3);
        ++at;
      } else if (length == 3 && c == 0xE2 && static_cast<unsigned char>(at[1]) == 0x80 &&
                 (static_cast<unsigned char>(at[2]) == 0xA8 ||
                  static_cast<unsigned char>(at[2]) == 0xA9)) {
        // Line and paragraph separators end a line in script source.
        appendHexEscape(out, static_cast<unsigned char>(at[2]) == 0xA8 ? 0x2028u : 0x2029u);
        at += 3;
      } else {
        out.append(at, length);
        at += length;
      }
      continue;
    }
    ++at;
    switch (c) {
      case '"':
        out.append("\\\"", 2);
        break;
      case '\\':
        out.append("\\\\", 2);
        break;
      case '\b':
        out.append("\\b", 2);
        break;
      case '\t':
        out.append("\\t", 2);
        break;
      case '\n':
        out.append("\\n", 2);
        break;
      case '\f':
        out.append("\\f", 2);
        break;
      case '\r':
        out.append("\\r", 2);
        break;
      default:
        // Other control characters; and <, > and &, kept out so that the text can never be
        // read as markup.
        appendHexEscape(out, c);
    }
  }
  out.push_back('"');
}

}  // namespace

char* writeString(char* out, std::string_view text) {
  roomyBuffer into{out};
  encodeString(into, text);
  return into.At;
}

void appendString(std::string& out, std::string_view text) {
  // Written in place, with no test for room byte by byte.
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + mostEncodedSize(text.size()), [&](char* data, std::size_t) {
    roomyBuffer into{data + start};
    encodeString(into, text);
    return static_cast<std::size_t>(into.At - data);
  });
}

std::size_t stringSize(std::string_view text) {
  byteCount count;
  encodeString(count, text);
  return count.Size;
}

writer writer::counting() {
  writer counter;
  counter.counting_ = true;
  return counter;
}

void writer::boolean(bool value) {
  beforeValue();
  put(value ? "true" : "false");
}

void writer::integer(std::int64_t value) {
  beforeValue();
  char digits[24];
  const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value);
  (void)status;  // 24 characters hold every 64-bit value
  put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void writer::reserve(std::size_t size) {
  if (!counting_) out_.reserve(size);
}

std::size_t writer::size() const { return counting_ ? counted_ : out_.size(); }

std::string writer::take() {
  std::string text = std::move(out_);
  out_.clear();
  counted_ = 0;
  hasItems_.clear();
  afterKey_ = false;
  return text;
}

}  // namespace brenvale::json
