#include "tests/blackbox/installation.h"

#include <boost/json.hpp>
#include <fstream>
#include <system_error>

#include "tests/blackbox/host_launch.h"

namespace brenvale::blackbox {

installation::installation(const std::filesystem::path& dir) : dir_(dir) {
  host_ = hostLaunch::current().install(dir);
  if (ready()) writeManifest(manifestText({std::string(allowedOrigin)}));
}

std::filesystem::path installation::manifestPath() const {
  return dir_ / (std::string(hostName) + ".json");
}

void installation::writeManifest(std::string_view content) const {
  std::ofstream out(manifestPath(), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void installation::removeManifest() const {
  std::error_code ignored;
  std::filesystem::remove(manifestPath(), ignored);
}

std::string installation::manifestText(const std::vector<std::string>& origins,
                                       std::string_view name) const {
  boost::json::array allowed;
  for (const std::string& origin : origins) allowed.emplace_back(origin);
  boost::json::object manifest;
  manifest["name"] = name;
  manifest["description"] = "Brenvale control panel";
  manifest["path"] = host_.string();
  manifest["type"] = "stdio";
  manifest["allowed_origins"] = std::move(allowed);
  return boost::json::serialize(manifest);
}

}  // namespace brenvale::blackbox
