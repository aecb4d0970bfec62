#include "register/manifest.h"

#include "json/writer.h"

namespace brenvale::registration {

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

bool usableByHost(const hostManifest& manifest) {
  return admittedOrigin(manifest.Name, manifest.Allowed).has_value();
}

}  // namespace brenvale::registration
