#include "register/manifest.h"

#include <array>

#include "json/decode.h"
#include "json/writer.h"

namespace brenvale::registration {
namespace {

constexpr std::array<json::field<manifestContent>, 4> fields{{
    {"name", [](json::reader& in, manifestContent& m) { return json::readText(in, m.Name); }},
    {"path", [](json::reader& in, manifestContent& m) { return json::readText(in, m.Path); }},
    {"type", [](json::reader& in, manifestContent& m) { return json::readText(in, m.Type); }},
    {"allowed_origins",
     [](json::reader& in, manifestContent& m) { return json::readTextList(in, m.Allowed); }},
}};

}  // namespace

std::string manifestText(std::string_view hostPath, std::string_view id) {
  json::writer out;
  out.beginObject();
  out.key("name");
  out.string(hostName);
  out.key("description");
  out.string("Brenvale stream control");
  out.key("path");
  out.string(hostPath);
  out.key("type");
  out.string("stdio");
  out.key("allowed_origins");
  out.beginArray();
  out.string(originFor(id));
  out.endArray();
  out.endObject();
  return out.take() + "\n";
}

result<manifestContent> readManifest(std::string_view text) {
  return json::decodeDocument<manifestContent>(text, fields);
}

bool usableByHost(const manifestContent& manifest) {
  return admittedOrigin(manifest.Name, manifest.Allowed).has_value();
}

}  // namespace brenvale::registration
