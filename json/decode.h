#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/reader.h"

namespace brenvale::json {

// One field of a record that a JSON object decodes into.
template <class Record>
struct field {
  std::string_view name;  // the JSON member name; always ASCII
  result<void> (*decode)(reader& in, Record& record);
};

// What to do with a member that names no field of the record.
enum class unknownMembers { skip, refuse };

// The index of the name that a member name selects: an exact match first, then a match by
// Unicode simple case folding (for ASCII names that is ASCII case plus U+017F for s and
// U+212A for k). nullopt when none matches.
std::optional<std::size_t> matchName(std::span<const std::string_view> names,
                                     std::string_view member);

// Field readers. JSON null leaves a text, flag or integer field as it was, and makes a list
// or an optional member absent; a value of the wrong kind is an error.
[[nodiscard]] result<void> readText(reader& in, std::string& value);
[[nodiscard]] result<void> readFlag(reader& in, bool& value);
[[nodiscard]] result<void> readInteger(reader& in, std::int64_t& value);
[[nodiscard]] result<void> readOptionalFlag(reader& in, std::optional<bool>& value);

// Decodes an object, or null (which leaves record untouched), into record. Members are
// applied in turn, so of repeated members the last wins.
template <class Record>
[[nodiscard]] result<void> readObject(reader& in, Record& record,
                                      std::span<const field<Record>> fields,
                                      unknownMembers unknown) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) return in.readNull();
  if (*next != kind::object) return fail(failure::malformed, "object expected");
  if (auto begun = in.beginObject(); !begun) return begun;
  std::string_view names[32];
  if (fields.size() > std::size(names))
    return fail(failure::unexpected, "record has too many fields");
  for (std::size_t i = 0; i < fields.size(); ++i) names[i] = fields[i].name;
  const std::span<const std::string_view> nameList(names, fields.size());
  for (;;) {
    auto member = in.nextMember();
    if (!member) return member.error();
    if (!*member) return {};
    const auto index = matchName(nameList, **member);
    if (!index) {
      if (unknown == unknownMembers::refuse) return fail(failure::malformed, "unknown member");
      if (auto skipped = in.skipValue(); !skipped) return skipped;
      continue;
    }
    if (auto decoded = fields[*index].decode(in, record); !decoded) return decoded;
  }
}

// Decodes a list whose elements are records; each element starts as a fresh record, and a
// null element stays a fresh record.
template <class Record>
[[nodiscard]] result<void> readList(reader& in, std::optional<std::vector<Record>>& list,
                                    std::span<const field<Record>> fields, unknownMembers unknown) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) {
    list.reset();
    if (auto read = in.readNull(); !read) return read;
    return {};
  }
  if (*next != kind::array) return fail(failure::malformed, "array expected");
  if (auto begun = in.beginArray(); !begun) return begun;
  std::vector<Record> items;
  for (;;) {
    auto more = in.nextElement();
    if (!more) return more.error();
    if (!*more) break;
    Record item{};
    if (auto decoded = readObject(in, item, fields, unknown); !decoded) return decoded;
    items.push_back(std::move(item));
  }
  list = std::move(items);
  return {};
}

// Decodes a list of texts.
[[nodiscard]] result<void> readTextList(reader& in, std::optional<std::vector<std::string>>& list);

// Decodes a whole document into a fresh record: exactly one value, an object or null, with
// only JSON whitespace around it. Nothing of a partly decoded record is given back.
template <class Record>
[[nodiscard]] result<Record> decodeDocument(std::string_view text,
                                            std::span<const field<Record>> fields,
                                            unknownMembers unknown = unknownMembers::skip) {
  reader in(text);
  Record record{};
  if (auto decoded = readObject(in, record, fields, unknown); !decoded) return decoded.error();
  if (auto finished = in.finish(); !finished) return finished.error();
  return record;
}

}  // namespace brenvale::json
