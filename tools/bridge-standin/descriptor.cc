#include "tools/bridge-standin/descriptor.h"

#include <unistd.h>

#include <system_error>

#include "base/platform.h"
#include "tools/bridge-standin/files.h"

namespace brenvale::standin {

std::filesystem::path locateDescriptor(const std::filesystem::path& configDir,
                                       std::string_view mode) {
  return configDir / "Okomari Brenvale" / "Padlink" / (std::string(mode) + ".json");
}

std::string descriptorContent(std::uint16_t port, std::string_view token) {
  return R"({"version":1,"port":)" + std::to_string(port) + R"(,"token":")" + std::string(token) +
         R"("})";
}

result<void> writeDescriptor(const std::filesystem::path& path, std::string_view content) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec)
    return fail(failure::unwritable,
                "cannot create " + path.parent_path().string() + ": " + ec.message());
  auto written = platform::writeFileAtomically(path, content, platform::readers::owner);
  if (!written) return addContext(written.error(), "cannot write " + path.string());
  return {};
}

void removeDescriptorIfUnchanged(const std::filesystem::path& path, std::string_view content) {
  auto current = readWholeFile(path);
  if (current && *current == content) ::unlink(path.c_str());
}

}  // namespace brenvale::standin
