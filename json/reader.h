#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brenvale::json {

enum class kind { object, array, string, number, boolean, null };

// Containers nested deeper than this are a decoding error, so that no input can exhaust the
// stack, even inside values that are skipped.
inline constexpr std::size_t maxDepth = 10000;

// A pull reader over one JSON text held in memory, reading by the host's conventions: strings
// come back with escapes resolved, each byte that is not valid UTF-8 and each escaped lone
// surrogate turned into U+FFFD; a raw control character inside a string is a syntax error.
// After any error the reader must not be used further.
class reader {
 public:
  explicit reader(std::string_view text);

  // The kind of the next value, after JSON whitespace; an error when no value can begin there
  // (including at the end of the text). Does not consume the value.
  [[nodiscard]] result<kind> peek();

  [[nodiscard]] result<std::string> readString();
  // A plain JSON integer within the signed 64-bit range; a fraction or an exponent is an error.
  [[nodiscard]] result<std::int64_t> readInteger();
  [[nodiscard]] result<bool> readBoolean();
  [[nodiscard]] result<void> readNull();
  // Consumes one value of any kind, checking its syntax.
  [[nodiscard]] result<void> skipValue();

  // Consumes the opening brace of an object.
  [[nodiscard]] result<void> beginObject();
  // After beginObject or a member's value: the next member's name, with the reader placed at
  // its value, or nullopt once the closing brace has been consumed.
  [[nodiscard]] result<std::optional<std::string>> nextMember();

  // Consumes the opening bracket of an array.
  [[nodiscard]] result<void> beginArray();
  // After beginArray or an element: true with the reader placed at the next element, or false
  // once the closing bracket has been consumed.
  [[nodiscard]] result<bool> nextElement();

  // Succeeds when nothing but JSON whitespace is left; otherwise fails with "trailing input".
  [[nodiscard]] result<void> finish();

 private:
  // One open container: its kind and whether a member or element has been read yet (for the
  // commas).
  struct frame {
    bool object;
    bool started;
  };

  void skipWhitespace();
  [[nodiscard]] result<void> enter(bool object);
  [[nodiscard]] result<void> scanString(std::string* out);
  [[nodiscard]] result<std::string_view> scanNumber();
  [[nodiscard]] result<void> expectLiteral(std::string_view literal);
  // In the innermost container, which must be an object or an array as asked: false after
  // consuming its closing bracket, true when another item follows (its comma consumed).
  [[nodiscard]] result<bool> nextItem(bool object);
  // nextMember, with the name stored only when out is not null.
  [[nodiscard]] result<bool> nextName(std::string* out);
  // The error for a byte that does not fit the grammar where pos_ stands.
  error unexpectedByte() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  // The open containers, innermost last; its size is the nesting depth.
  std::vector<frame> open_;
};

}  // namespace brenvale::json
