#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/error.h"

namespace brenvale::json {

enum class kind { object, array, string, number, boolean, null };

// A set of kinds: the bits that kindBit gives, or-ed together.
using kindSet = std::uint8_t;
constexpr kindSet kindBit(kind k) { return static_cast<kindSet>(1u << static_cast<unsigned>(k)); }

// Containers nested deeper than this are a decoding error, so that no input can exhaust the
// stack, even inside values that are skipped.
inline constexpr std::size_t maxDepth = 10000;

// The members that an object is looked at for: their names, the kinds of value allowed for
// each, and to know them quickly each name as compact text writes it and the usual object
// whole, with each member once, in order, its value a string, and no blanks. It holds views of
// names and allowed, which must outlive it.
class objectShape {
 public:
  objectShape(std::span<const std::string_view> names, std::span<const kindSet> allowed);

  // Bytes that the text is compared with where it stands, a word at a time.
  struct pattern {
    std::size_t Size = 0;  // 0: none
    char Bytes[32] = {};
    std::uint64_t Words[4] = {};
    std::uint64_t Masks[4] = {};  // the bytes of each word that Bytes fills
  };

 private:
  friend class reader;
  std::span<const std::string_view> Names;
  std::span<const kindSet> Allowed;
  pattern Member[16];  // "name":
  // The usual object: Between[0] ({"name":"), a string, Between[1] (,"name":"), a string, and so
  // on, then the closing brace. Only when every member may hold a string.
  bool Usual = false;
  pattern Between[16];
};

// Whether text holds neither a backslash nor a byte outside printable ASCII and blank: the
// inside of a JSON string that decodes to itself.
bool plainAscii(std::string_view text);

// A pull reader over one JSON text, reading by the host's conventions: strings come back with
// escapes resolved, each byte that is not valid UTF-8 and each escaped lone surrogate turned
// into U+FFFD; a raw control character inside a string is a syntax error. After any error the
// reader must not be used further.
class reader {
 public:
  // The whole text, held in memory by the caller.
  explicit reader(std::string_view text);
  // The text as source gives it, read as it is needed into a window of windowSize bytes (at
  // least 1). The window holds a little more than what is being read (an item of a list, a
  // member of an object), and grows only for a single one larger than it. Reads exactly as the
  // whole text would, wherever the source's reads end; a failure of the source is the reader's
  // failure.
  reader(byteSource& source, std::size_t windowSize);

  // The kind of the next value, after JSON whitespace; an error when no value can begin there
  // (including at the end of the text). Does not consume the value.
  [[nodiscard]] result<kind> peek();

  [[nodiscard]] result<std::string> readString();
  // readString without a copy: a view of the text itself when the string holds no escape and
  // only valid UTF-8, else of the reader's own buffer. Valid until the reader is used again.
  [[nodiscard]] result<std::string_view> readStringView();
  // readStringView for a string, nullopt for null; any other kind is an error.
  [[nodiscard]] result<std::optional<std::string_view>> readNullableStringView();
  // A plain JSON integer within the signed 64-bit range; a fraction or an exponent is an error.
  [[nodiscard]] result<std::int64_t> readInteger();
  [[nodiscard]] result<bool> readBoolean();
  [[nodiscard]] result<void> readNull();
  // Consumes one value of any kind, checking its syntax; strings are checked, not decoded.
  [[nodiscard]] result<void> skipValue();

  // Consumes the opening brace of an object.
  [[nodiscard]] result<void> beginObject();
  // After beginObject or a member's value: the next member's name, with the reader placed at
  // its value, or nullopt once the closing brace has been consumed.
  [[nodiscard]] result<std::optional<std::string>> nextMember();
  // nextMember without a copy; the name is valid as readStringView's strings are.
  [[nodiscard]] result<std::optional<std::string_view>> nextMemberName();

  // Consumes the opening bracket of an array.
  [[nodiscard]] result<void> beginArray();
  // After beginArray or an element: true with the reader placed at the next element, or false
  // once the closing bracket has been consumed.
  [[nodiscard]] result<bool> nextElement();

  // Consumes an object or null, checking it without decoding anything: a member whose name
  // selects one of the shape's names (as matchName selects) must hold a value of the kinds
  // allowed for it, any other member is an error when refuseUnknown, and every value's syntax
  // is checked.
  [[nodiscard]] result<void> checkObject(const objectShape& shape, bool refuseUnknown);
  // After an element of an array: checks every element left as checkObject does, then
  // consumes the closing bracket.
  [[nodiscard]] result<void> checkRemainingObjects(const objectShape& shape, bool refuseUnknown);
  // When the next value is an object of the shape's usual form, consumes it and gives, for
  // each member in turn, the JSON text of its value (a string, quotation marks included);
  // otherwise consumes nothing and gives false.
  [[nodiscard]] bool takeUsualObject(const objectShape& shape, std::span<std::string_view> values);
  // The decoded text of a string that takeUsualObject gave (its JSON text, quotation marks
  // included), as readStringView would give it; valid until the reader is used again.
  [[nodiscard]] std::string_view textOf(std::string_view checkedString);
  // In an array: when the next element, after its comma unless it is the first, is an object of
  // the shape's usual form whose strings hold only plain ASCII (no escape), consumes it and gives
  // the text inside each string, which is its decoded text; otherwise consumes nothing and gives
  // false. The quick way through the entries of a catalogue that are kept.
  [[nodiscard]] bool takePlainElement(const objectShape& shape, std::span<std::string_view> texts);

  // Succeeds when nothing but JSON whitespace is left; otherwise fails with "trailing input".
  // Of a source, reads the rest to its end.
  [[nodiscard]] result<void> finish();

 private:
  // One open container: its kind and whether a member or element has been read yet (for the
  // commas).
  struct frame {
    bool object;
    bool started;
  };

  // Whether more of the text may come after what the window holds.
  bool more() const { return source_ != nullptr && !ended_; }
  // The error for wanting a byte past the end of the text. When more may come, the operation
  // under way is made again once more has been read (attempt). Whatever gets it fails with it:
  // it is never set aside.
  error endOfText();
  // Runs op, an operation of the public interface, until it no longer fails for want of a byte
  // past the end of the window; each time it does, the reader is put back where op began,
  // which is where the last whole token ended, and more is read. The window keeps what op
  // began on.
  template <class Op>
  auto attempt(Op&& op) -> decltype(op());
  // Reads more of the source into the window, keeping text_ from keepFrom on.
  [[nodiscard]] result<void> refill(std::size_t keepFrom);

  result<kind> peekNow();
  result<std::string_view> readStringViewNow();
  result<std::optional<std::string_view>> readNullableStringViewNow();
  result<std::int64_t> readIntegerNow();
  result<bool> readBooleanNow();
  result<void> readNullNow();
  result<void> skipValueNow();
  result<void> checkObjectNow(const objectShape& shape, bool refuseUnknown);
  // checkRemainingObjects on what the window holds, as the index of a fault of reader.cc: none
  // once the closing bracket is consumed; end when the window runs out first, the reader then
  // after the last whole element, where reading on starts, whatever was read after it.
  [[nodiscard]] int checkRemainingInWindow(const objectShape& shape, bool refuseUnknown);

  void skipWhitespace();
  [[nodiscard]] result<void> enter(bool object);
  // The string whose opening quotation mark is at pos_, decoded when Decode is true (else only
  // checked, and the view is empty).
  template <bool Decode>
  [[nodiscard]] result<std::string_view> scanString();
  [[nodiscard]] result<std::string_view> scanNumber();
  [[nodiscard]] result<void> expectLiteral(std::string_view literal);
  // In the innermost container, which must be an object or an array as asked: false after
  // consuming its closing bracket, true when another item follows (its comma consumed).
  [[nodiscard]] result<bool> nextItem(bool object);
  // The next member's name, decoded or only checked; nullopt at the closing brace.
  template <bool Decode>
  [[nodiscard]] result<std::optional<std::string_view>> nextName();
  // The error for a byte that does not fit the grammar where pos_ stands.
  error unexpectedByte();
  // checkObject on the object or null at at, which stops where a fault is found; gives its
  // index in the faults of reader.cc (0 for none).
  [[nodiscard]] int checkObjectAt(const char*& at, const objectShape& shape, bool refuseUnknown);
  // The decoded text of the checked string from its opening quotation mark at quote to its
  // closing one before after, in scratch_; the reader stays where it is.
  std::string_view decodeChecked(const char* quote, const char* after);

  std::string_view text_;  // the whole text, or the window onto it
  std::size_t pos_ = 0;
  byteSource* source_ = nullptr;
  bool ended_ = true;     // the source has nothing more after text_
  bool starved_ = false;  // the operation under way failed for want of a byte past text_
  std::unique_ptr<char[]> window_;
  std::size_t capacity_ = 0;
  // takePlainElement's marks of the 64 bytes from markBlock_ on (none when null).
  const char* markBlock_ = nullptr;
  std::uint64_t markQuotes_ = 0;
  std::uint64_t markStops_ = 0;  // escapes, control characters and bytes of 0x80 and above
  // The open containers, innermost last; its size is the nesting depth.
  std::vector<frame> open_;
  // The decoded text of the last string that could not be given as a view of text_.
  std::string scratch_;
};

}  // namespace brenvale::json
