#include "register/manifest.h"

#include <algorithm>
#include <array>

#include "json/decode.h"
#include "json/writer.h"

namespace brenvale::registration {
namespace {

constexpr std::array<json::field<manifestContent>, 3> fields{{
    {"name", [](json::reader& in, manifestContent& m) { return json::readText(in, m.name); }},
    {"path", [](json::reader& in, manifestContent& m) { return json::readText(in, m.path); }},
    {"allowed_origins",
     [](json::reader& in, manifestContent& m) { return json::readTextList(in, m.allowedOrigins); }},
}};

bool isOrigin(std::string_view text) {
  constexpr std::string_view scheme = "chrome-extension://";
  return text.size() == scheme.size() + 33 && text.starts_with(scheme) && text.back() == '/' &&
         validExtensionId(text.substr(scheme.size(), 32));
}

}  // namespace

std::string manifestFileName() { return std::string(hostName) + ".json"; }

bool validExtensionId(std::string_view id) {
  return id.size() == 32 && std::ranges::all_of(id, [](char c) { return c >= 'a' && c <= 'p'; });
}

std::string extensionOrigin(std::string_view id) {
  return "chrome-extension://" + std::string(id) + "/";
}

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
  out.string(extensionOrigin(id));
  out.endArray();
  out.endObject();
  return out.take() + "\n";
}

result<manifestContent> readManifest(std::string_view text) {
  return json::decodeDocument<manifestContent>(text, fields);
}

bool usableByHost(const manifestContent& manifest) {
  return manifest.name == hostName && manifest.allowedOrigins &&
         manifest.allowedOrigins->size() == 1 && isOrigin(manifest.allowedOrigins->front());
}

}  // namespace brenvale::registration
