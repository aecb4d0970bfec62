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

struct manifest {
  std::string Name;
  std::optional<std::vector<std::string>> Allowed;
};

constexpr std::array<json::field<manifest>, 2> manifestFields{{
    {"name", [](json::reader& in, manifest& m) { return json::readText(in, m.Name); }},
    {"allowed_origins",
     [](json::reader& in, manifest& m) { return json::readTextList(in, m.Allowed); }},
}};

}  // namespace

std::filesystem::path manifestPath(const std::filesystem::path& executablePath) {
  return (executablePath.parent_path() / platform::pathFromUtf8(manifestFileName()))
      .lexically_normal();
}

bool permittedOrigin(const std::filesystem::path& executablePath, std::string_view origin) {
  if (!extensionOrigin(origin)) return false;
  auto text = readFileLimit(manifestPath(executablePath), maxManifestSize);
  if (!text) return false;
  auto decoded = json::decodeDocument<manifest>(*text, manifestFields);
  if (!decoded) return false;
  const auto admitted = admittedOrigin(decoded->Name, decoded->Allowed);
  return admitted && *admitted == origin;
}

}  // namespace brenvale
