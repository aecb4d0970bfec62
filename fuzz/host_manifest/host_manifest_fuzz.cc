// The host manifest beside the executable, as caller verification decodes and judges it (the
// host's reading of decodeManifest, then admittedOrigin): a decoded manifest survives the round
// trip through the JSON writer, and a caller is admitted only by a manifest that names this
// host and allows exactly that one extension origin.
//
// Input: one byte choosing the caller's origin (the origin a seed manifest allows, another
// extension origin, or one taken from the input after a length byte), then the manifest text.

#include <cstdint>
#include <string>

#include "channel/native_host.h"
#include "contract/host_manifest.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "json/writer.h"

namespace brenvale::fuzz {
namespace {

bool sameManifest(const hostManifest& a, const hostManifest& b) {
  return a.Name == b.Name && a.Allowed == b.Allowed;
}

std::string encodeManifest(const hostManifest& m) {
  json::writer out;
  out.beginObject();
  out.key("name");
  out.string(m.Name);
  if (m.Allowed) {  // absent stays absent
    out.key("allowed_origins");
    out.beginArray();
    for (const std::string& origin : *m.Allowed) out.string(origin);
    out.endArray();
  }
  out.endObject();
  return out.take();
}

void checkManifest(std::string_view text, std::string_view origin) {
  const auto decoded = decodeManifest(text, manifestReader::host);
  if (!decoded) return;
  require(wellFormedUtf8(decoded->Name), "the name is not UTF-8", decoded->Name);
  require(decoded->Path.empty() && decoded->Type.empty(), "the host read the browser's members");
  if (decoded->Allowed)
    for (const std::string& allowed : *decoded->Allowed)
      require(wellFormedUtf8(allowed), "an allowed origin is not UTF-8", allowed);

  const std::string again = encodeManifest(*decoded);
  const auto reread = decodeManifest(again, manifestReader::host);
  require(reread.has_value() && sameManifest(*reread, *decoded),
          "a manifest does not survive the JSON writer", again);

  const auto admitted = admittedOrigin(decoded->Name, decoded->Allowed);
  if (!admitted) return;
  require(decoded->Name == hostName, "admitted by a manifest for another host");
  require(decoded->Allowed->size() == 1, "admitted by a list of more than one origin");
  require(extensionOrigin(*admitted), "admitted an origin that is not an extension's", *admitted);
  // The caller verification compares the whole origin, byte for byte.
  if (*admitted == origin) require(extensionOrigin(origin), "admitted a malformed caller");
}

}  // namespace
}  // namespace brenvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvale::fuzz::fuzzInput in(data, size);
  std::string origin;
  switch (in.byte() % 4) {
    case 0:
    case 1:
      origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
      break;
    case 2:
      origin = "chrome-extension://pppppppppppppppppppppppppppppppp/";
      break;
    default:
      origin = std::string(in.take(in.byte()));
  }
  brenvale::fuzz::checkManifest(in.rest(), origin);
  return 0;
}
