#include "host/caller.h"

#include "base/bounded_read.h"
#include "base/platform.h"
#include "channel/native_host.h"
#include "contract/host_manifest.h"

namespace brenvale {

std::filesystem::path manifestPath(const std::filesystem::path& executablePath) {
  return (executablePath.parent_path() / platform::pathFromUtf8(manifestFileName()))
      .lexically_normal();
}

bool permittedOrigin(const std::filesystem::path& executablePath, std::string_view origin) {
  if (!extensionOrigin(origin)) return false;
  auto text = readFileLimit(manifestPath(executablePath), maxManifestSize);
  if (!text) return false;
  auto decoded = decodeManifest(*text, manifestReader::host);
  if (!decoded) return false;
  const auto admitted = admittedOrigin(decoded->Name, decoded->Allowed);
  return admitted && *admitted == origin;
}

}  // namespace brenvale
