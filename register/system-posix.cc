#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ranges>
#include <vector>

#include "base/platform.h"
#include "register/manifest.h"
#include "register/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t maxFileSize = 1 << 20;

std::string shown(const fs::path& p) { return platform::pathToUtf8(p); }

error systemFailure(std::string_view what, const fs::path& p) {
  return fail(failure::unwritable,
              std::string(what) + " " + shown(p) + ": " + std::strerror(errno));
}

bool absent(int code) { return code == ENOENT || code == ENOTDIR; }

result<void> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(failure::unwritable, std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// A new file holding bytes, readable by everyone (a machine-wide manifest must be), on disk
// before it is renamed into place. False when a file of that name exists already.
result<bool> writeNewFile(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return fail(failure::unwritable, std::strerror(errno));
  }
  auto written = writeAll(fd, bytes);
  if (written && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0))
    written = fail(failure::unwritable, std::strerror(errno));
  if (::close(fd) != 0 && written) written = fail(failure::unwritable, std::strerror(errno));
  if (!written) {
    ::unlink(file.c_str());
    return written.error();
  }
  return true;
}

}  // namespace

result<void> putFile(const fs::path& file, std::string_view bytes) {
  const std::string stem = "." + file.filename().string() + "." + std::to_string(::getpid());
  for (int attempt = 0;; ++attempt) {
    const fs::path temporary = file.parent_path() / (stem + "-" + std::to_string(attempt) + ".tmp");
    auto written = writeNewFile(temporary, bytes);
    if (!written)
      return fail(failure::unwritable, "cannot write " + shown(file) + ": " + written.error().Text);
    if (!*written) {
      if (attempt < 100) continue;
      return fail(failure::unwritable,
                  "cannot write " + shown(file) + ": no free name for a temporary file");
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
      auto failed = systemFailure("cannot write", file);
      ::unlink(temporary.c_str());
      return failed;
    }
    return {};
  }
}

namespace {

// Creates folder and the folders above it that are missing; log learns to remove each one.
result<void> createFolders(const fs::path& folder, undoLog& log) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        return fail(failure::unwritable, "cannot create the folder " + shown(folder) + ": " +
                                             shown(p) + " is a file, not a folder");
      break;
    }
    // A file higher up makes this ENOTDIR; going on up finds it.
    if (!absent(errno)) return systemFailure("cannot create the folder", folder);
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (const fs::path& p : std::views::reverse(missing)) {
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)
      return systemFailure("cannot create the folder", p);
    log.steps.push_back({"remove the folder " + shown(p), [p]() -> result<void> {
                           // A folder that others have put files into since is theirs now.
                           if (::rmdir(p.c_str()) != 0 && !absent(errno) && errno != ENOTEMPTY &&
                               errno != EEXIST)
                             return fail(failure::unwritable, std::strerror(errno));
                           return {};
                         }});
  }
  return {};
}

result<fs::path> folderOf(const target& t) {
  fs::path base;
  if (t.where == scope::user) {
    auto configuration = platform::configurationDirectory();
    if (!configuration)
      return fail(failure::unwritable,
                  "cannot find your configuration folder: " + configuration.error().Text);
    base = *configuration;
  }
  return hostsFolder(thisFamily(), t.where, t.owner, base);
}

result<fs::path> fileOf(const target& t) {
  auto folder = folderOf(t);
  if (!folder) return folder.error();
  return *folder / manifestFileName();
}

}  // namespace

osFamily thisFamily() {
#if defined(__APPLE__)
  return osFamily::macos;
#else
  return osFamily::gnuLinux;
#endif
}

std::string_view hostProgramName() { return "brenvale-host"; }

result<fs::path> hostFilePath(const fs::path& given) {
  std::error_code code;
  const fs::path absolute = fs::absolute(given, code);
  if (code)
    return fail(failure::unwritable,
                "cannot make " + shown(given) + " absolute: " + code.message());
  const fs::path resolved = fs::weakly_canonical(absolute, code);
  return code ? absolute.lexically_normal() : resolved;
}

bool samePath(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

result<std::optional<std::string>> readSmallFile(const fs::path& file) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (absent(errno)) return std::optional<std::string>();
    return systemFailure("cannot read", file);
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      auto failed = systemFailure("cannot read", file);
      ::close(fd);
      return failed;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > maxFileSize) {
      ::close(fd);
      return fail(failure::unreadable, "cannot read " + shown(file) + ": larger than 1 MiB");
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

result<bool> removeFile(const fs::path& file) {
  if (::unlink(file.c_str()) == 0) return true;
  if (absent(errno)) return false;
  return systemFailure("cannot remove", file);
}

result<std::string> location(const target& t) {
  auto file = fileOf(t);
  if (!file) return file.error();
  return shown(*file);
}

result<void> writeRegistration(const target& t, const fs::path&, std::string_view manifestText,
                               undoLog& log) {
  auto folder = folderOf(t);
  if (!folder) return folder.error();
  if (auto created = createFolders(*folder, log); !created) return created;
  return replaceFile(*folder / manifestFileName(), manifestText, log);
}

result<bool> removeRegistration(const target& t) {
  auto file = fileOf(t);
  if (!file) return file.error();
  return removeFile(*file);
}

result<std::optional<registered>> findRegistration(const target& t) {
  auto file = fileOf(t);
  if (!file) return file.error();
  struct stat st;
  if (::lstat(file->c_str(), &st) != 0) {
    if (absent(errno)) return std::optional<registered>();
    return systemFailure("cannot look at", *file);
  }
  return std::optional<registered>(registered{shown(*file), *file, true});
}

}  // namespace brenvale::registration
