#include "host/caller.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/bounded_read.h"
#include "base/platform.h"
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
  return (executablePath.parent_path() / platform::pathFromUtf8(std::string(hostName) + ".json"))
      .lexically_normal();
}

bool extensionOrigin(std::string_view origin) {
  constexpr std::string_view scheme = "chrome-extension://";
  if (origin.size() != scheme.size() + 33 || !origin.starts_with(scheme) || origin.back() != '/')
    return false;
  const std::string_view id = origin.substr(scheme.size(), 32);
  return std::ranges::all_of(id, [](char c) { return c >= 'a' && c <= 'p'; });
}

bool permittedOrigin(const std::filesystem::path& executablePath, std::string_view origin) {
  if (!extensionOrigin(origin)) return false;
  auto text = readFileLimit(manifestPath(executablePath), maxManifestSize);
  if (!text) return false;
  auto decoded = json::decodeDocument<manifest>(*text, manifestFields);
  if (!decoded || decoded->Name != hostName) return false;
  return decoded->Allowed && decoded->Allowed->size() == 1 && decoded->Allowed->front() == origin;
}

}  // namespace brenvale
