#include "tests/blackbox/host_launch.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "tests/support/child_process.h"
#include "tests/support/windows_path.h"

namespace brenvale::blackbox {
namespace {

using namespace std::chrono_literals;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// What a launcher such as Wine needs from the test's own environment to start at all.
constexpr const char* launcherVariables[] = {
    "HOME",        "USER",       "WINEPREFIX",      "WINEARCH",
    "WINEDEBUG",   "WINESERVER", "WINELOADER",      "WINEDLLOVERRIDES",
    "WINEDLLPATH", "DISPLAY",    "XDG_RUNTIME_DIR", "LANG",
};

}  // namespace

hostLaunch::hostLaunch() {
  const std::string exe = variable("BRENVALE_HOST_EXE");
  executable_ =
      exe.empty() ? std::filesystem::path(BRENVALE_HOST_PATH) : std::filesystem::path(exe);
  std::istringstream words(variable("BRENVALE_HOST_LAUNCHER"));
  for (std::string word; words >> word;) launcher_.push_back(word);
}

const hostLaunch& hostLaunch::current() {
  static const hostLaunch launch;
  return launch;
}

std::filesystem::path hostLaunch::install(const std::filesystem::path& dir) const {
  const std::filesystem::path target = dir / executable_.filename();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The host finds its manifest beside the real file, so a symbolic link would not do.
  if (!viaLauncher()) {
    std::filesystem::create_hard_link(executable_, target, ec);
    if (!ec) return target;
  }
  std::filesystem::copy_file(executable_, target, std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) return {};
  return target;
}

std::vector<std::string> hostLaunch::commandLine(const std::filesystem::path& installedHost,
                                                 const std::vector<std::string>& args) const {
  std::vector<std::string> line = launcher_;
  line.push_back(installedHost.string());
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

std::vector<std::string> hostLaunch::baseEnvironment() const {
  std::vector<std::string> env{"PATH=" + testing::pathVariable()};
  if (viaLauncher()) {
    for (const char* name : launcherVariables) {
      if (const char* value = std::getenv(name); value != nullptr)
        env.push_back(std::string(name) + "=" + value);
    }
    // Wine maps Unix file names by the locale's character set: without a UTF-8 one, a folder
    // named with letters beyond ASCII cannot be opened at all.
    env.push_back("LC_CTYPE=C.UTF-8");
  }
  return env;
}

std::vector<std::string> hostLaunch::profileAt(const std::filesystem::path& configDir) const {
  if (viaLauncher())
    return {"AppData=" + testing::windowsPath(std::filesystem::absolute(configDir))};
  return {"XDG_CONFIG_HOME=" + std::filesystem::absolute(configDir).string()};
}

std::vector<noProfile> hostLaunch::noProfiles() const {
  if (viaLauncher()) return {{"AppData unset", {}}, {"AppData empty", {"AppData="}}};
  const std::string relative(relativeConfigFolder);
  return {
      {"XDG_CONFIG_HOME and HOME unset", {}},
      {"XDG_CONFIG_HOME relative, HOME unset", {"XDG_CONFIG_HOME=" + relative}},
      {"XDG_CONFIG_HOME unset, HOME empty", {"HOME="}},
      {"XDG_CONFIG_HOME empty, HOME empty", {"XDG_CONFIG_HOME=", "HOME="}},
      {"XDG_CONFIG_HOME relative, HOME empty", {"XDG_CONFIG_HOME=" + relative, "HOME="}},
  };
}

std::chrono::milliseconds hostLaunch::deadlineSlack() const {
  // A Windows process under Wine ends through the Wine server, which a loaded machine slows.
  return viaLauncher() ? 2000ms : 1000ms;
}

bool launcherFailedToStart(const brenvale::testing::childOutcome& outcome) {
  return hostLaunch::current().viaLauncher() && testing::wineFailedToStart(outcome);
}

}  // namespace brenvale::blackbox
