#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "channel/native_host.h"
#include "contract/host_manifest.h"

// The host manifest: what install writes beside the host and what status reads back. The host's
// name, the manifest's file name and the form of an origin are the host's own
// (channel/native_host.h), and the manifest is read with the host's decoder
// (contract/host_manifest.h), as a browser reads it.
namespace brenvale::registration {

// The manifest for the host program at hostPath (UTF-8, absolute) that lets the one extension
// id in: compact JSON, UTF-8 without byte-order mark, with one line break at the end.
std::string manifestText(std::string_view hostPath, std::string_view id);

// True when a manifest can carry program as its path so that the browser, which reads the path
// as UTF-8, finds this very file: the name is valid UTF-8 (Linux, macOS) or comes back unchanged
// from UTF-8 (Windows, where an unpaired surrogate does not).
bool fitsManifest(const std::filesystem::path& program);

// True when the host would accept its callers with this manifest beside it: the host admits
// exactly one origin with it.
bool usableByHost(const hostManifest& manifest);

}  // namespace brenvale::registration
