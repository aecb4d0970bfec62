#include "tools/bridge-standin/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/bridge-standin/files.h"
#include "tools/bridge-standin/token.h"

namespace brenvale::standin {

namespace {

std::string systemError(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path descriptorPath(const std::filesystem::path& configDir,
                                     std::string_view mode) {
  return configDir / "Okomari Brenvale" / "Padlink" / (std::string(mode) + ".json");
}

std::string descriptorContent(std::uint16_t port, std::string_view token) {
  return R"({"version":1,"port":)" + std::to_string(port) + R"(,"token":")" + std::string(token) +
         R"("})";
}

std::expected<void, std::string> writeDescriptor(const std::filesystem::path& path,
                                                 std::string_view content) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec)
    return std::unexpected("cannot create " + path.parent_path().string() + ": " + ec.message());

  // A random suffix keeps two stand-ins started at once from sharing a temporary file.
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + freshToken().substr(0, 12);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(systemError("cannot create", temporary, errno));
  bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected(systemError("cannot write", temporary, error));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(systemError("cannot rename into", path, error));
  }
  return {};
}

void removeDescriptorIfUnchanged(const std::filesystem::path& path, std::string_view content) {
  auto current = readWholeFile(path);
  if (current && *current == content) ::unlink(path.c_str());
}

}  // namespace brenvale::standin
