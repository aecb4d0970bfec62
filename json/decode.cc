/*
 * Reads single values and lists of texts from a reader into a record's fields. Apart from
 * readText, each function peeks at the kind first, consumes a null, refuses other kinds, and sets
 * its target only once the read has succeeded.
 */
#include "json/decode.h"

#include <utility>

namespace brenvale::json {

result<void> readText(reader& in, std::string& value) {
  auto text = in.readNullableStringView();
  if (!text) return text.error();
  // The outer result holds an optional that is empty for null, in which case value keeps what it
  // had.
  if (*text) value.assign(**text);
  return {};
}

result<void> readFlag(reader& in, bool& value) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) return in.readNull();
  if (*next != kind::boolean) return fail(failure::malformed, "flag expected");
  auto flag = in.readBoolean();
  if (!flag) return flag.error();
  value = *flag;
  return {};
}

result<void> readInteger(reader& in, std::int64_t& value) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) return in.readNull();
  if (*next != kind::number) return fail(failure::malformed, "integer expected");
  auto number = in.readInteger();
  if (!number) return number.error();
  value = *number;
  return {};
}

result<void> readOptionalFlag(reader& in, std::optional<bool>& value) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) {
    // Unlike readFlag, null clears an earlier value: true followed by null for a repeated member
    // ends as absent, not true.
    value.reset();
    return in.readNull();
  }
  if (*next != kind::boolean) return fail(failure::malformed, "flag expected");
  auto flag = in.readBoolean();
  if (!flag) return flag.error();
  value = *flag;
  return {};
}

result<void> readTextList(reader& in, std::optional<std::vector<std::string>>& list) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) {
    list.reset();
    return in.readNull();
  }
  if (*next != kind::array) return fail(failure::malformed, "list expected");
  if (auto begun = in.beginArray(); !begun) return begun;
  // Collected apart from list, so a failure midway leaves list as it was: ["a",null,7] gathers two
  // texts, then fails on 7.
  std::vector<std::string> items;
  for (;;) {
    auto more = in.nextElement();
    if (!more) return more.error();
    if (!*more) break;
    // A null element stands for an empty text.
    std::string item;
    // item has to be new for each element, because readText does not touch it on null.
    if (auto read = readText(in, item); !read) return read;
    items.push_back(std::move(item));
  }
  list = std::move(items);
  return {};
}

}  // namespace brenvale::json
