#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/member_name.h"
#include "json/reader.h"

namespace brenvale::json {

// One field of a record that a JSON object decodes into.
template <class Record>
struct field {
  std::string_view name;  // the JSON member name; always ASCII
  result<void> (*decode)(reader& in, Record& record);
  // For the elements of a list that are not kept: the kinds of which decode accepts every
  // value, so that checking the kind and the syntax checks the value. None: each such value is
  // decoded into a record that is dropped.
  kindSet check = 0;
  // For a field that decode reads as a text: sets it from the plain text of a string value
  // (no escape, only ASCII), which is its decoded text, without a reader. None: always decode.
  void (*assign)(Record& record, std::string_view text) = nullptr;
};

// The kinds that readText accepts.
inline constexpr kindSet textKinds = kindBit(kind::string) | kindBit(kind::null);

// What to do with a member that names no field of the record.
enum class unknownMembers { skip, refuse };

// matchName over the names of fields.
template <class Record>
std::optional<std::size_t> matchField(std::span<const field<Record>> fields,
                                      std::string_view member) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == member) return i;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (foldedEqual(fields[i].name, member)) return i;
  return std::nullopt;
}

// Field readers. JSON null leaves a text, flag or integer field as it was, and makes a list
// or an optional member absent; a value of the wrong kind is an error.
[[nodiscard]] result<void> readText(reader& in, std::string& value);
[[nodiscard]] result<void> readFlag(reader& in, bool& value);
[[nodiscard]] result<void> readInteger(reader& in, std::int64_t& value);
[[nodiscard]] result<void> readOptionalFlag(reader& in, std::optional<bool>& value);

// The members of an object, each given to visit(member index or nullopt, reader) with the
// reader at its value; nullopt for a name that matches no field, whose value visit must consume.
template <class Record, class Visit>
[[nodiscard]] result<void> readMembers(reader& in, std::span<const field<Record>> fields,
                                       Visit&& visit) {
  if (auto begun = in.beginObject(); !begun) return begun;
  for (;;) {
    auto member = in.nextMemberName();
    if (!member) return member.error();
    if (!*member) return {};
    if (auto visited = visit(matchField(fields, **member), in); !visited) return visited;
  }
}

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
  return readMembers(in, fields, [&](std::optional<std::size_t> index, reader& at) -> result<void> {
    if (index) return fields[*index].decode(at, record);
    if (unknown == unknownMembers::refuse) return fail(failure::malformed, "unknown member");
    return at.skipValue();
  });
}

// The fields as the reader looks for them (their names and the kinds their checks accept):
// usable only when every field has a check, and there are at most 16.
struct checkPlan {
  static constexpr std::size_t most = 16;

  template <class Record>
  explicit checkPlan(std::span<const field<Record>> fields)
      : Count(fields.size()), Usable(fields.size() <= std::size(Names)) {
    for (std::size_t i = 0; Usable && i < fields.size(); ++i) {
      Names[i] = fields[i].name;
      Allowed[i] = fields[i].check;
      Usable = fields[i].check != 0;
    }
    if (Usable) Shape.emplace(std::span(Names, Count), std::span(Allowed, Count));
  }
  checkPlan(const checkPlan&) = delete;
  checkPlan& operator=(const checkPlan&) = delete;

  std::string_view Names[most];
  kindSet Allowed[most] = {};
  std::size_t Count;
  bool Usable;
  std::optional<objectShape> Shape;  // once Names and Allowed are filled in
};

// Checks what readObject would read, keeping nothing: the same members are refused.
template <class Record>
[[nodiscard]] result<void> checkObject(reader& in, std::span<const field<Record>> fields,
                                       unknownMembers unknown) {
  const checkPlan plan(fields);
  if (plan.Usable) return in.checkObject(*plan.Shape, unknown == unknownMembers::refuse);
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) return in.readNull();
  if (*next != kind::object) return fail(failure::malformed, "object expected");
  return readMembers(in, fields, [&](std::optional<std::size_t> index, reader& at) -> result<void> {
    if (!index) {
      if (unknown == unknownMembers::refuse) return fail(failure::malformed, "unknown member");
      return at.skipValue();
    }
    Record dropped{};
    return fields[*index].decode(at, dropped);
  });
}

// readObject for an element of a list read by plan: the usual object is decoded from its
// values' texts, each read on its own; any other goes member by member.
template <class Record>
[[nodiscard]] result<void> readElement(reader& in, Record& record,
                                       std::span<const field<Record>> fields,
                                       unknownMembers unknown, const checkPlan& plan) {
  std::string_view values[checkPlan::most];
  if (plan.Usable && in.takeUsualObject(*plan.Shape, values)) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The value's text, a string with its quotation marks, is mostly plain.
      const std::string_view inner = values[i].substr(1, values[i].size() - 2);
      if (fields[i].assign != nullptr) {
        fields[i].assign(record, plainAscii(inner) ? inner : in.textOf(values[i]));
        continue;
      }
      reader value(values[i]);
      if (auto decoded = fields[i].decode(value, record); !decoded) return decoded;
    }
    return {};
  }
  return readObject(in, record, fields, unknown);
}

// Decodes a list whose elements are records, each starting as a fresh record (a null element
// stays one), and hands them in turn to take (bool(Record&&): whether it wants more). Once take
// wants no more, the remaining elements are checked as they would be decoded but not built.
// True for a list, false for null.
template <class Record, class Take>
[[nodiscard]] result<bool> readListInto(reader& in, std::span<const field<Record>> fields,
                                        unknownMembers unknown, Take&& take) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next == kind::null) {
    if (auto read = in.readNull(); !read) return read.error();
    return false;
  }
  if (*next != kind::array) return fail(failure::malformed, "array expected");
  if (auto begun = in.beginArray(); !begun) return begun.error();
  const checkPlan plan(fields);
  // Plain entries of the usual form go straight into their records when each field can be set
  // from its text.
  const bool settable =
      plan.Usable && std::ranges::all_of(fields, [](const field<Record>& f) { return f.assign; });
  std::string_view texts[checkPlan::most];
  bool wanted = true;
  for (;;) {
    if (!wanted && plan.Usable) {
      auto checked = in.checkRemainingObjects(*plan.Shape, unknown == unknownMembers::refuse);
      if (!checked) return checked.error();
      return true;
    }
    if (wanted && settable && in.takePlainElement(*plan.Shape, texts)) {
      Record item{};
      for (std::size_t i = 0; i < fields.size(); ++i) fields[i].assign(item, texts[i]);
      wanted = take(std::move(item));
      continue;
    }
    auto more = in.nextElement();
    if (!more) return more.error();
    if (!*more) return true;
    if (!wanted) {
      if (auto checked = checkObject(in, fields, unknown); !checked) return checked.error();
      continue;
    }
    Record item{};
    if (auto decoded = readElement(in, item, fields, unknown, plan); !decoded)
      return decoded.error();
    wanted = take(std::move(item));
  }
}

// Decodes a list whose elements are records; each element starts as a fresh record, and a
// null element stays a fresh record.
template <class Record>
[[nodiscard]] result<void> readList(reader& in, std::optional<std::vector<Record>>& list,
                                    std::span<const field<Record>> fields, unknownMembers unknown) {
  std::vector<Record> items;
  auto read = readListInto(in, fields, unknown, [&items](Record&& item) {
    items.push_back(std::move(item));
    return true;
  });
  if (!read) return read.error();
  if (*read)
    list = std::move(items);
  else
    list.reset();
  return {};
}

// Decodes a list of texts.
[[nodiscard]] result<void> readTextList(reader& in, std::optional<std::vector<std::string>>& list);

// Decodes a whole document into a fresh record: exactly one value, an object or null, with
// only JSON whitespace around it. Nothing of a partly decoded record is given back.
template <class Record>
[[nodiscard]] result<Record> decodeDocument(reader& in, std::span<const field<Record>> fields,
                                            unknownMembers unknown = unknownMembers::skip) {
  Record record{};
  if (auto decoded = readObject(in, record, fields, unknown); !decoded) return decoded.error();
  if (auto finished = in.finish(); !finished) return finished.error();
  return record;
}

// decodeDocument of a text held in memory.
template <class Record>
[[nodiscard]] result<Record> decodeDocument(std::string_view text,
                                            std::span<const field<Record>> fields,
                                            unknownMembers unknown = unknownMembers::skip) {
  reader in(text);
  return decodeDocument(in, fields, unknown);
}

// The window in which a document read from a source is decoded: a list element or a member
// needs no more, and a large document costs no more.
inline constexpr std::size_t sourceWindow = 65536;

// decodeDocument of a text that source gives as it is read, to its end, through a window of
// window bytes; a failure of the source fails the document. A document known to be shorter
// than the window (length bytes) gets a window of its size.
template <class Record>
[[nodiscard]] result<Record> decodeDocument(byteSource& source,
                                            std::span<const field<Record>> fields,
                                            unknownMembers unknown = unknownMembers::skip,
                                            std::optional<std::uint64_t> length = std::nullopt,
                                            std::size_t window = sourceWindow) {
  reader in(source, length && *length < window ? static_cast<std::size_t>(*length) + 1 : window);
  return decodeDocument(in, fields, unknown);
}

}  // namespace brenvale::json
