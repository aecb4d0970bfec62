#include "tests/blackbox/file_kinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

namespace brenvale::blackbox {

const std::vector<fileKind>& fileKinds() {
  static const std::vector<fileKind> kinds = {
      {"a named pipe holding the file", false},
      {"a link to /dev/zero", false},
      {"a link to /dev/urandom", false},
      {"a folder", false},
      {"a link to a regular file", true},
  };
  return kinds;
}

placedFile::~placedFile() {
  if (pipe_ >= 0) ::close(pipe_);
}

std::string placedFile::unread() {
  std::string left;
  char buffer[4096];
  for (ssize_t got; pipe_ >= 0 && (got = ::read(pipe_, buffer, sizeof buffer)) > 0;)
    left.append(buffer, static_cast<std::size_t>(got));
  return left;
}

std::optional<placedFile> placeFileKind(const std::filesystem::path& at, const fileKind& kind,
                                        std::string_view content) {
  std::error_code ec;
  std::filesystem::remove_all(at, ec);
  std::filesystem::create_directories(at.parent_path(), ec);
  if (kind.Name == "a named pipe holding the file") {
    // Open for reading and writing at once, as Linux allows: a reader that opened it would
    // find a writer there instead of waiting for one, and read content.
    if (::mkfifo(at.c_str(), 0600) != 0) return std::nullopt;
    const int pipe = ::open(at.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0) return std::nullopt;
    placedFile placed(pipe);
    // Far below a pipe's capacity, so that it is written whole without a reader.
    if (::write(pipe, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
      return std::nullopt;
    return placed;
  }
  if (kind.Name == "a folder") {
    if (!std::filesystem::create_directory(at, ec)) return std::nullopt;
    return placedFile();
  }
  std::filesystem::path target;
  if (kind.Name == "a link to /dev/zero") {
    target = "/dev/zero";
  } else if (kind.Name == "a link to /dev/urandom") {
    target = "/dev/urandom";
  } else {
    target = at.parent_path() / ("linked-" + at.filename().string());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return std::nullopt;
  }
  std::filesystem::create_symlink(target, at, ec);
  if (ec) return std::nullopt;
  return placedFile();
}

}  // namespace brenvale::blackbox
