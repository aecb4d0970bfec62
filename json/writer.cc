#include "json/writer.h"

#include <array>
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

// The escape of each ASCII character that is written escaped, at most six bytes, by the byte:
// labels are full of markup, and each of its characters costs an escape.
struct asciiEscape {
  char Bytes[6];
  unsigned char Size;
};

constexpr std::array<asciiEscape, 128> asciiEscapes = [] {
  std::array<asciiEscape, 128> table{};
  constexpr std::string_view digits = "0123456789abcdef";
  for (unsigned c = 0; c < table.size(); ++c) {
    asciiEscape& e = table[c];
    const char named = c == '"'    ? '"'
                       : c == '\\' ? '\\'
                       : c == '\b' ? 'b'
                       : c == '\t' ? 't'
                       : c == '\n' ? 'n'
                       : c == '\f' ? 'f'
                       : c == '\r' ? 'r'
                                   : 0;
    if (named != 0) {
      e = {{'\\', named}, 2};
    } else {
      e = {{'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]}, 6};
    }
  }
  return table;
}();

// A line or paragraph separator, which ends a line in script source, at the start of a
// well-formed sequence of length bytes.
bool lineSeparator(const char* at, std::size_t length) {
  return length == 3 && static_cast<unsigned char>(at[0]) == 0xE2 &&
         static_cast<unsigned char>(at[1]) == 0x80 &&
         (static_cast<unsigned char>(at[2]) == 0xA8 || static_cast<unsigned char>(at[2]) == 0xA9);
}

// appendString into out. Text that is written as it stands (plain ASCII, and UTF-8 but for the
// separators) goes in runs; only what needs escaping or is not UTF-8 is looked at on its own.
template <class Out>
void encodeString(Out& out, std::string_view text) {
  out.push_back('"');
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* const run = at;
    std::size_t length = 0;
    for (;;) {
      at = scan::findStop<true, '"', '\\', '<', '>', '&'>(at, end);
      if (at >= end || static_cast<unsigned char>(*at) < 0x80) break;
      length = wellFormedLength(at, static_cast<std::size_t>(end - at));
      if (length == 0 || lineSeparator(at, length)) break;
      at += length;
    }
    out.append(run, static_cast<std::size_t>(at - run));
    if (at >= end) break;
    const auto c = static_cast<unsigned char>(*at);
    if (c >= 0x80) {
      if (length == 0) {
        out.append("\xEF\xBF\xBD", 3);
        ++at;
      } else {
        appendHexEscape(out, static_cast<unsigned char>(at[2]) == 0xA8 ? 0x2028u : 0x2029u);
        at += 3;
      }
      continue;
    }
    // The other stops: quotation mark and backslash, control characters; and <, > and &, kept
    // out so that the text can never be read as markup.
    const asciiEscape& escape = asciiEscapes[c];
    out.append(escape.Bytes, escape.Size);
    ++at;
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
