#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A folder holding a copy of the host and, beside it, the host manifest the test writes.
namespace brenvale::blackbox {

inline constexpr std::string_view hostName = BRENVALE_TEST_HOST_NAME;
inline constexpr std::string_view allowedOrigin =
    "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

class installation {
 public:
  // Installs the host into `dir` with the manifest allowing `allowedOrigin`.
  explicit installation(const std::filesystem::path& dir);

  bool ready() const { return !host_.empty(); }
  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& host() const { return host_; }
  std::filesystem::path manifestPath() const;

  void writeManifest(std::string_view content) const;
  void removeManifest() const;

  // A manifest as an installer writes it, with `name` and `allowed_origins` as given.
  std::string manifestText(const std::vector<std::string>& origins,
                           std::string_view name = hostName) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path host_;
};

}  // namespace brenvale::blackbox
