#include "contract/descriptor_location.h"

#include <string>

#include "base/platform.h"

namespace brenvale {

std::filesystem::path descriptorPath(const std::filesystem::path& configurationDirectory,
                                     std::string_view mode) {
  return (configurationDirectory / "Okomari Brenvale" / "Padlink" /
          platform::pathFromUtf8(std::string(mode) + ".json"))
      .lexically_normal();
}

}  // namespace brenvale
