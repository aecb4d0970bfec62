#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brenvale::standin {

// An answer's body: `unit` repeated `count` times (a plain body is its bytes once). Kept in this
// form so a body of many megabytes, or an endless one, never sits in memory whole.
struct bodySource {
  std::string unit;
  std::uint64_t count = 1;

  std::uint64_t size() const { return unit.size() * count; }
};

// Fills `out` with the body bytes from `offset` on, reading `unit` round and round; the caller
// keeps within size() unless the body is meant to go on forever. `unit` must not be empty.
void copyBody(const bodySource& body, std::uint64_t offset, std::span<char> out);

}  // namespace brenvale::standin
