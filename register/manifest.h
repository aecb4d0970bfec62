#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/native_host.h"

// The host manifest: what install writes beside the host and what status reads back. The host's
// name, the manifest's file name and the form of an origin are the host's own
// (channel/native_host.h).
namespace brenvale::registration {

// The manifest for the host program at hostPath (UTF-8, absolute) that lets the one extension
// id in: compact JSON, UTF-8 without byte-order mark, with one line break at the end.
std::string manifestText(std::string_view hostPath, std::string_view id);

// What status and check need of a manifest found on disk.
struct manifestContent {
  std::string Name;
  std::string Path;
  std::string Type;
  std::optional<std::vector<std::string>> Allowed;
};

[[nodiscard]] result<manifestContent> readManifest(std::string_view text);

// True when the host would accept its callers with this manifest beside it: the host admits
// exactly one origin with it.
bool usableByHost(const manifestContent& manifest);

}  // namespace brenvale::registration
