#include "json/writer.h"

#include <charconv>
#include <utility>

#include "json/utf8.h"

namespace brenvale::json {

namespace {

void appendHexEscape(std::string& out, unsigned value) {
  constexpr std::string_view digits = "0123456789abcdef";
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(value >> shift) & 0xFu]);
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      const auto decoded = decodeFirst(text.substr(pos));
      if (decoded.length == 1) {
        out.append("\xEF\xBF\xBD");
      } else if (decoded.codePoint == 0x2028 || decoded.codePoint == 0x2029) {
        // Line and paragraph separators end a line in script source.
        appendHexEscape(out, static_cast<unsigned>(decoded.codePoint));
      } else {
        out.append(text.substr(pos, decoded.length));
      }
      pos += decoded.length;
      continue;
    }
    ++pos;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      // Kept out so that the text can never be read as markup.
      case '<':
      case '>':
      case '&':
        appendHexEscape(out, c);
        break;
      default:
        if (c < 0x20)
          appendHexEscape(out, c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

void writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_.push_back(',');
  hasItems_.back() = true;
}

void writer::beginObject() {
  beforeValue();
  out_.push_back('{');
  hasItems_.push_back(false);
}

void writer::endObject() {
  out_.push_back('}');
  if (!hasItems_.empty()) hasItems_.pop_back();
}

void writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  hasItems_.push_back(false);
}

void writer::endArray() {
  out_.push_back(']');
  if (!hasItems_.empty()) hasItems_.pop_back();
}

void writer::key(std::string_view name) {
  beforeValue();
  appendString(out_, name);
  out_.push_back(':');
  afterKey_ = true;
}

void writer::string(std::string_view text) {
  beforeValue();
  appendString(out_, text);
}

void writer::boolean(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
}

void writer::integer(std::int64_t value) {
  beforeValue();
  char digits[24];
  const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value);
  (void)status;  // 24 characters hold every 64-bit value
  out_.append(digits, end);
}

std::string writer::take() {
  std::string text = std::move(out_);
  out_.clear();
  hasItems_.clear();
  afterKey_ = false;
  return text;
}

}  // namespace brenvale::json
