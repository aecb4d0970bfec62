#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The host manifest, the browser's file that names the host and the one extension it serves:
// the host reads the copy beside its executable to admit its caller, and the registration tool
// reads every copy it finds as a browser would. Both read it with the one decoder below.
namespace brenvale {

// The members of a host manifest that are read; the others are the browser's alone.
struct hostManifest {
  std::string Name;
  std::string Path;
  std::string Type;
  std::optional<std::vector<std::string>> Allowed;  // allowed_origins
};

// The host reads no more of the manifest beside it than this; a longer one admits nobody.
inline constexpr std::int64_t maxManifestSize = 16384;

// Who reads a manifest, and so which of its members count. The host reads name and
// allowed_origins and passes over every other member, whatever its value, leaving Path and
// Type empty; a browser also reads path and type, which must then be texts.
enum class manifestReader { host, browser };

// Decodes a manifest's JSON text as reader reads it: one object, or null for an empty record,
// by the project's JSON reading rules. A member that reader reads, with a value of the wrong
// kind, fails the whole text.
[[nodiscard]] result<hostManifest> decodeManifest(std::string_view text, manifestReader reader);

// The JSON text of manifest, with description as its description member: compact, UTF-8
// without byte-order mark, the members name, description, path, type and allowed_origins in
// that order (an absent list as an empty one), and one line break at the end. What
// decodeManifest reads back as a browser is manifest.
std::string encodeManifest(const hostManifest& manifest, std::string_view description);

}  // namespace brenvale
