#pragma once

#include <expected>
#include <string>
#include <utility>

namespace brenvale {

// A failure, with a short text for the host's own use. Callers only test whether one came
// back; the text never reaches the browser.
struct error {
  std::string text;
};

template <class T>
using result = std::expected<T, error>;

inline std::unexpected<error> fail(std::string text) {
  return std::unexpected<error>(error{std::move(text)});
}

}  // namespace brenvale
