/*
 * Writes a list of names as a JSON object with the single key "created" and reads it back through
 * a field table that must spell the key as the writer does.
 */
#include "register/system/created.h"

#include <array>
#include <optional>

#include "channel/native_host.h"
#include "json/decode.h"
#include "json/writer.h"

namespace brenvale::registration {
namespace {

struct record {
  std::optional<std::vector<std::string>> Created;
};

constexpr std::array<json::field<record>, 1> fields{{
    {"created", [](json::reader& in, record& r) { return json::readTextList(in, r.Created); }},
}};

}  // namespace

std::string createdRecordName() { return "." + std::string(hostName) + ".created.json"; }

std::string composeCreatedRecord(const std::vector<std::string>& created) {
  json::writer out;
  out.beginObject();
  out.key("created");
  out.beginArray();
  for (const std::string& place : created) out.string(place);
  out.endArray();
  out.endObject();
  return out.take() + "\n";
}

std::vector<std::string> readCreatedRecord(std::string_view text) {
  auto read = json::decodeDocument<record>(text, fields);
  // A document that decodes but lacks the key leaves Created unset and gives the same empty list
  // as one that fails to decode.
  if (!read || !read->Created) return {};
  return std::move(*read->Created);
}

}  // namespace brenvale::registration
