// The host manifest as the registration tool writes it and reads it back: a manifest that
// install writes for any host path and extension id reads back, as a browser reads it, with that
// path and the one origin, and is usable, and the host admits that origin with it; and whatever
// text stands in a browser's folder, the browser's reading of decodeManifest and the host's agree
// on what both read, and the tool calls it usable exactly when the host would admit its one
// origin.
//
// Input: 32 bytes that choose the extension id, then the text, which is also the host path.

#include <cstdint>
#include <string>

#include "channel/native_host.h"
#include "contract/host_manifest.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "register/browsers/manifest.h"

namespace brenvale::fuzz {
namespace {

void checkWritten(std::string_view hostPath, std::string_view id) {
  const std::string text = registration::manifestText(hostPath, id);
  require(wellFormedUtf8(text), "a written manifest is not UTF-8", text);
  const auto read = decodeManifest(text, manifestReader::browser);
  require(read.has_value(), "a written manifest does not read back", text);
  require(read->Name == hostName, "a written manifest names another host", text);
  if (wellFormedUtf8(hostPath))
    require(read->Path == hostPath, "a written manifest reads back another path", text);
  require(read->Type == "stdio", "a written manifest reads back another type", text);
  require(read->Allowed && read->Allowed->size() == 1 && read->Allowed->front() == originFor(id),
          "a written manifest reads back other origins", text);
  require(registration::usableByHost(*read), "a written manifest is not usable", text);
  const auto host = decodeManifest(text, manifestReader::host);
  require(host.has_value() && admittedOrigin(host->Name, host->Allowed) == originFor(id),
          "the host does not admit the origin of a written manifest", text);
}

void checkFound(std::string_view text) {
  // A browser also reads the path and the type, which the host passes over: a path that is not
  // a text makes the manifest unreadable to the browser, and to the tool, alone.
  const auto browser = decodeManifest(text, manifestReader::browser);
  if (!browser) return;
  const auto host = decodeManifest(text, manifestReader::host);
  require(host.has_value() && browser->Name == host->Name && browser->Allowed == host->Allowed,
          "the browser's reading and the host's read a manifest apart");
  require(
      registration::usableByHost(*browser) == admittedOrigin(host->Name, host->Allowed).has_value(),
      "the tool judges a manifest otherwise than the host");
}

}  // namespace
}  // namespace brenvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvale::fuzz::fuzzInput in(data, size);
  std::string id;
  for (const char c : in.take(32))
    id.push_back(static_cast<char>('a' + static_cast<unsigned char>(c) % 16));
  id.resize(32, 'a');
  const std::string_view text = in.rest();
  brenvale::fuzz::checkWritten(text, id);
  brenvale::fuzz::checkFound(text);
  return 0;
}
