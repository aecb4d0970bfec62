#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/reader.h"

// Reading the JSON files that browsers and extensions write, where only a few members matter:
// everything else is skipped, and a value of another kind than the one looked for is skipped
// as if it were absent. Member names are compared exactly, as the browser compares them.
namespace brenvale::registration {

// Each member of the object at in, handed to visit(name, reader), which must consume its
// value. A value that is not an object is skipped.
template <class Visit>
[[nodiscard]] result<void> forEachMember(json::reader& in, Visit&& visit) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next != json::kind::object) return in.skipValue();
  if (auto begun = in.beginObject(); !begun) return begun;
  for (;;) {
    auto name = in.nextMember();
    if (!name) return name.error();
    if (!*name) return {};
    if (auto visited = visit(**name, in); !visited) return visited;
  }
}

// Each element of the array at in, handed to visit(reader), which must consume it. A value
// that is not an array is skipped.
template <class Visit>
[[nodiscard]] result<void> forEachElement(json::reader& in, Visit&& visit) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next != json::kind::array) return in.skipValue();
  if (auto begun = in.beginArray(); !begun) return begun;
  for (;;) {
    auto more = in.nextElement();
    if (!more) return more.error();
    if (!*more) return {};
    if (auto visited = visit(in); !visited) return visited;
  }
}

// Goes down a path of member names from the object at in, leaving in at the last one's value;
// false when the path ends earlier.
[[nodiscard]] result<bool> enterPath(json::reader& in,
                                     std::initializer_list<std::string_view> path);

// The string at in into text, or the value skipped when it is not a string.
[[nodiscard]] result<void> readStringIf(json::reader& in, std::string& text);

}  // namespace brenvale::registration
