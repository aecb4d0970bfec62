#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brenvale::json {

// Appends text as a JSON string by the host's writing conventions: quotation mark and
// backslash escaped; \b \t \n \f \r; other control characters as \u00xx in lower-case hex;
// <, > and & as \u003c, \u003e, \u0026; U+2028 and U+2029 escaped; every other character as
// its own UTF-8 bytes, and each byte that is not valid UTF-8 as U+FFFD.
void appendString(std::string& out, std::string_view text);

// The number of bytes appendString appends for text.
std::size_t stringSize(std::string_view text);

// appendString into memory at out, which must have room for 6 bytes for each of text's and 2:
// gives the end of what it wrote. For a writer of many strings that makes room once for all.
char* writeString(char* out, std::string_view text);

// Builds one compact JSON text: no blank or line break anywhere, none at the end. Commas are
// placed by the writer.
class writer {
 public:
  writer() = default;
  // A writer that keeps nothing and only counts the bytes of the text, so that the text can be
  // written into a buffer of its size at once.
  static writer counting();

  void beginObject() {
    beforeValue();
    put('{');
    hasItems_.push_back(0);
  }
  void endObject() {
    put('}');
    if (!hasItems_.empty()) hasItems_.pop_back();
  }
  void beginArray() {
    beforeValue();
    put('[');
    hasItems_.push_back(0);
  }
  void endArray() {
    put(']');
    if (!hasItems_.empty()) hasItems_.pop_back();
  }
  // A member name inside an object; the member's value follows.
  void key(std::string_view name) {
    beforeValue();
    quote(name);
    put(':');
    afterKey_ = true;
  }
  void string(std::string_view text) {
    beforeValue();
    quote(text);
  }
  void boolean(bool value);
  void integer(std::int64_t value);
  // Where the caller writes the next value itself, whole and compact, appending its JSON text
  // to the string given back (a long list in one go); the writer has put the comma before it.
  // Not for a writer that counts.
  std::string& valueText() {
    beforeValue();
    return out_;
  }

  // Makes room for a text of size bytes in all.
  void reserve(std::size_t size);
  // The bytes written, or counted, so far.
  std::size_t size() const;
  // The text written so far; the writer is left empty.
  std::string take();

 private:
  // Defined here: a record is written a call for each name and value, and these add none.
  void beforeValue() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (hasItems_.empty()) return;
    if (hasItems_.back() != 0) put(',');
    hasItems_.back() = 1;
  }
  void put(std::string_view bytes) {
    if (counting_)
      counted_ += bytes.size();
    else
      out_.append(bytes);
  }
  void put(char byte) {
    if (counting_)
      ++counted_;
    else
      out_.push_back(byte);
  }
  void quote(std::string_view text) {
    if (counting_)
      counted_ += stringSize(text);
    else
      appendString(out_, text);
  }

  std::string out_;
  bool counting_ = false;
  std::size_t counted_ = 0;
  // For each open container, whether it has an item yet.
  std::vector<std::uint8_t> hasItems_;
  bool afterKey_ = false;
};

}  // namespace brenvale::json
