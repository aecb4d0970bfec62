#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// HTTP answers as a bridge might send them, made and spoilt by a seeded generator: what the
// hostile bridge's runs (hostile_runs.h) are made of. The same seed gives the same answer on
// every machine.
namespace brenvale::blackbox {

// Pseudo-random numbers from a seed (splitmix64): the same sequence everywhere, unlike the
// standard library's distributions.
class seededRandom {
 public:
  explicit seededRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  std::size_t below(std::size_t bound);  // 0 to bound - 1; bound must not be 0
  bool percent(unsigned chance);         // true `chance` times in a hundred
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// A pause, then bytes.
struct sendStep {
  std::chrono::milliseconds Pause{0};
  std::string Bytes;
};

// How an answer's body is delimited.
enum class framing { length, chunked, untilClose };

// An answer in its parts, so that a change can reach into any of them.
struct answerParts {
  std::string StatusLine;           // without its line end
  std::vector<std::string> Fields;  // "Name: value", without line ends
  std::string Body;                 // as framed
  framing Framing = framing::length;
};

// The status line and fields, with the blank line that ends them.
std::string headOf(const answerParts& parts);
// The whole answer.
std::string joined(const answerParts& parts);

// value in hex digits, lower-case or capitals.
std::string hex(std::size_t value, bool upper);

// A well-formed answer with this status code and JSON body, varied as HTTP allows: version,
// reason, fields, their order, letter case and blanks, framing, chunk sizes, extensions and
// trailers, whitespace in the JSON. The token goes only into fields that the host must not
// pass on. What was chosen is added to plan.
answerParts cleanAnswer(seededRandom& random, int code, std::string_view json,
                        std::string_view token, std::string& plan);

// The bytes in writes of chosen sizes, each after a pause: mostly none, now and then a few
// milliseconds, rarely a few hundred; never more than a second and a bit in all.
std::vector<sendStep> delivered(seededRandom& random, std::string_view bytes, std::string& plan);

// The bytes cut short, overwritten, added to or taken from.
std::string changedBytes(seededRandom& random, std::string bytes, std::string& plan);

// One change that a bridge with faults, or one that means harm, might make to an answer: to
// its bytes, lengths, chunk sizes, fields, framing, status line, line ends or body.
std::string mutated(seededRandom& random, answerParts parts, std::string& plan);

}  // namespace brenvale::blackbox
