#include "host/caller.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "channel/native_host.h"
#include "json/decode.h"

namespace brenvale {
namespace {

constexpr std::int64_t maxManifestSize = 16384;

constexpr std::array<json::field<hostManifest>, 2> manifestFields{{
    {"name", [](json::reader& in, hostManifest& m) { return json::readText(in, m.Name); }},
    {"allowed_origins",
     [](json::reader& in, hostManifest& m) { return json::readTextList(in, m.AllowedOrigins); }},
}};

}  // namespace

std::filesystem::path manifestPath(const std::filesystem::path& executablePath) {
  return (executablePath.parent_path() / platform::pathFromUtf8(manifestFileName()))
      .lexically_normal();
}

result<hostManifest> decodeManifest(std::string_view text) {
  return json::decodeDocument<hostManifest>(text, manifestFields);
}

bool permittedOrigin(const std::filesystem::path& executablePath, std::string_view origin) {
  if (!extensionOrigin(origin)) return false;
  auto text = readFileLimit(manifestPath(executablePath), maxManifestSize);
  if (!text) return false;
  auto decoded = decodeManifest(*text);
  if (!decoded) return false;
  const auto admitted = admittedOrigin(decoded->Name, decoded->AllowedOrigins);
  return admitted && *admitted == origin;
}

}  // namespace brenvale
