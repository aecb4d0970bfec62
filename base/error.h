#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace brenvale {

// What went wrong, as far as a caller may need to tell failures apart. The kind says what
// failed, never what the user is told: the host picks its sentence by the stage it was in.
enum class failure : std::uint8_t {
  endOfInput,     // the input ended before what was asked for
  notFound,       // no file or folder of that name
  unreadable,     // opening or reading failed, or the file is not one that can be read whole
  unwritable,     // writing, creating or renaming failed
  tooLarge,       // more than the limit
  invalidSize,    // a length outside its bounds
  malformed,      // not the form its format requires (JSON, HTTP)
  trailingInput,  // more follows a complete value
  invalidValue,   // well formed, but a value is not one that is accepted
  unreachable,    // no connection, or no answer before the deadline
  denied,         // the peer no longer accepts our credential
  busy,           // the peer is too busy to serve us
  unconfirmed,    // the peer answered, but not with success
  refused,        // the peer or a check said no; the text may say why
  outOfMemory,
  unexpected,  // a fault of the program itself, such as an exception
};

// A failure: its kind, and a short text for the host's own use. The text never reaches the
// browser.
struct error {
  failure Kind = failure::unexpected;
  std::string Text;
};

// A value or the error that stopped it. A failure converts to any result, so passing one on
// is `if (!got) return got.error();`, and an ignored result is a compiler warning.
template <class T>
class [[nodiscard]] result : public std::expected<T, error> {
  using base = std::expected<T, error>;

 public:
  using base::base;
  result() = default;
  result(const error& e) : base(std::unexpect, e) {}
  result(error&& e) : base(std::unexpect, std::move(e)) {}
};

// A failure of the given kind.
[[nodiscard]] inline error fail(failure kind, std::string text) {
  return error{kind, std::move(text)};
}

// The same failure, its text led by what was being done: addContext(e, "cannot read /x")
// gives "cannot read /x: " and then e's own text. The kind stays, so that a caller can still
// tell the failures apart.
[[nodiscard]] inline error addContext(error e, std::string_view context) {
  e.Text.insert(0, std::string(context) + ": ");
  return e;
}

}  // namespace brenvale
