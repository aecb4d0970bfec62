/*
 * Builds the host manifest for one extension, and tells whether a program's path survives being
 * written into a manifest and whether the host would admit a caller with a given one.
 */
#include "register/browsers/manifest.h"

#include "base/platform.h"
#include "json/utf8.h"

namespace brenvale::registration {

std::string manifestText(std::string_view hostPath, std::string_view id) {
  const hostManifest manifest{std::string(hostName), std::string(hostPath), "stdio",
                              std::vector<std::string>{originFor(id)}};
  return encodeManifest(manifest, "Brenvale stream control");
}

bool fitsManifest(const std::filesystem::path& program) {
  const std::string text = platform::pathToUtf8(program);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = json::wellFormedLength(text.data() + at, text.size() - at);
    // 0 means a malformed sequence; without this return the loop would also stand still.
    if (length == 0) return false;
    at += length;
  }
  return platform::pathFromUtf8(text) == program;
}

bool usableByHost(const hostManifest& manifest) {
  return admittedOrigin(manifest.Name, manifest.Allowed).has_value();
}

}  // namespace brenvale::registration
