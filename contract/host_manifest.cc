#include "contract/host_manifest.h"

#include <array>
#include <span>

#include "json/decode.h"
#include "json/writer.h"

namespace brenvale {
namespace {

constexpr std::string_view nameMember = "name";
constexpr std::string_view descriptionMember = "description";
constexpr std::string_view pathMember = "path";
constexpr std::string_view typeMember = "type";
constexpr std::string_view allowedMember = "allowed_origins";

// The host's members first: the host reads the first two, a browser all four.
constexpr std::array<json::field<hostManifest>, 4> manifestFields{{
    {nameMember, [](json::reader& in, hostManifest& m) { return json::readText(in, m.Name); }},
    {allowedMember,
     [](json::reader& in, hostManifest& m) { return json::readTextList(in, m.Allowed); }},
    {pathMember, [](json::reader& in, hostManifest& m) { return json::readText(in, m.Path); }},
    {typeMember, [](json::reader& in, hostManifest& m) { return json::readText(in, m.Type); }},
}};
constexpr std::size_t hostFieldCount = 2;

}  // namespace

result<hostManifest> decodeManifest(std::string_view text, manifestReader reader) {
  const std::span<const json::field<hostManifest>> fields =
      reader == manifestReader::host ? std::span(manifestFields).first(hostFieldCount)
                                     : std::span(manifestFields);
  return json::decodeDocument<hostManifest>(text, fields);
}

std::string encodeManifest(const hostManifest& manifest, std::string_view description) {
  json::writer out;
  out.beginObject();
  out.key(nameMember);
  out.string(manifest.Name);
  out.key(descriptionMember);
  out.string(description);
  out.key(pathMember);
  out.string(manifest.Path);
  out.key(typeMember);
  out.string(manifest.Type);
  out.key(allowedMember);
  out.beginArray();
  if (manifest.Allowed)
    for (const std::string& origin : *manifest.Allowed) out.string(origin);
  out.endArray();
  out.endObject();
  return out.take() + "\n";
}

}  // namespace brenvale
