#include "contract/host_manifest.h"

#include <array>
#include <span>

#include "json/decode.h"

namespace brenvale {
namespace {

// The host's members first: the host reads the first two, a browser all four.
constexpr std::array<json::field<hostManifest>, 4> manifestFields{{
    {"name", [](json::reader& in, hostManifest& m) { return json::readText(in, m.Name); }},
    {"allowed_origins",
     [](json::reader& in, hostManifest& m) { return json::readTextList(in, m.Allowed); }},
    {"path", [](json::reader& in, hostManifest& m) { return json::readText(in, m.Path); }},
    {"type", [](json::reader& in, hostManifest& m) { return json::readText(in, m.Type); }},
}};
constexpr std::size_t hostFieldCount = 2;

}  // namespace

result<hostManifest> decodeManifest(std::string_view text, manifestReader reader) {
  const std::span<const json::field<hostManifest>> fields =
      reader == manifestReader::host ? std::span(manifestFields).first(hostFieldCount)
                                     : std::span(manifestFields);
  return json::decodeDocument<hostManifest>(text, fields);
}

}  // namespace brenvale
