/*
 * Reads the host name and process id from the browser's lock link, then asks the system whether
 * that process exists here.
 */
#include "register/browsers/running.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace brenvale::registration {

bool browserRunsWith(const std::filesystem::path& folder) {
  // The browser's lock is a link to "<host name>-<process id>", not a file.
  std::error_code failed;
  const std::string target = std::filesystem::read_symlink(folder / "SingletonLock", failed).string();
  if (failed) return false;
  // Host names may hold dashes themselves: "my-pc-4120" splits into "my-pc" and 4120.
  const std::size_t dash = target.rfind('-');
  if (dash == std::string::npos || dash + 1 == target.size()) return false;
  pid_t pid = 0;
  for (const char c : target.substr(dash + 1)) {
    // Tested before multiplying, so pid stays within 1000000009 and cannot overflow 32 bits.
    if (c < '0' || c > '9' || pid > 100000000) return false;
    pid = pid * 10 + (c - '0');
  }
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || target.substr(0, dash) != host) return false;
  // Signal 0 only probes; EPERM means the process exists but may not be signalled.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace brenvale::registration
