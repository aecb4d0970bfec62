#pragma once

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

// Builds one compact JSON text: no blank or line break anywhere, none at the end. Commas are
// placed by the writer.
class writer {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // A member name inside an object; the member's value follows.
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void integer(std::int64_t value);

  // The text written so far; the writer is left empty.
  std::string take();

 private:
  void beforeValue();

  std::string out_;
  std::vector<bool> hasItems_;
  bool afterKey_ = false;
};

}  // namespace brenvale::json
