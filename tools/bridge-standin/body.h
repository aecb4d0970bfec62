#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brenvale::standin {

// An answer's body: `Unit` repeated `Count` times (a plain body is its bytes once). Kept in this
// form so a body of many megabytes, or an endless one, never sits in memory whole.
struct bodySource {
  std::string Unit;
  std::uint64_t Count = 1;

  std::uint64_t size() const { return Unit.size() * Count; }
};

// Fills `out` with the body bytes from `offset` on, reading `Unit` round and round; the caller
// keeps within size() unless the body is meant to go on forever. `Unit` must not be empty.
void copyBody(const bodySource& body, std::uint64_t offset, std::span<char> out);

}  // namespace brenvale::standin
