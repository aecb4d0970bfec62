#pragma once

// The built tool, run as a child process against a home and configuration folder of its own,
// and what a test looks at afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "register/browsers/locations.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace brenvale::registration::testing {

namespace fs = std::filesystem;
using brenvale::testing::childOutcome;

inline const std::string id = "abcdefghijklmnopabcdefghijklmnop";
inline const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
inline const std::string otherID = std::string(32, 'p');
inline const std::string otherOrigin = "chrome-extension://" + otherID + "/";

inline bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The line of the output that starts with start; empty when there is none.
inline std::string lineStarting(const std::string& text, std::string_view start) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.starts_with(start)) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

inline std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    hostFile = dir.write("Jürgen Ω/Stream & Co/brenvale-host", "#!/bin/sh\nexit 0\n");
    fs::permissions(hostFile, fs::perms::owner_all);
  }

  childOutcome run(const std::vector<std::string>& args) const {
    return runWith(args, environment());
  }

  childOutcome runWith(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& program = BRENVALE_REGISTER_PATH) const {
    return brenvale::testing::runChild(program, args, env);
  }

  std::vector<std::string> environment() const {
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(), "PATH=/usr/bin:/bin"};
  }

  // install/status/uninstall for this test's host, with more arguments.
  std::vector<std::string> command(std::string name, std::vector<std::string> more = {}) const {
    std::vector<std::string> args{std::move(name), "--host", hostFile.string()};
    if (args[0] == "install") more.insert(more.begin(), {"--extension-id", id});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // args for /usr/bin/unshare that run the tool with args as root in a mount namespace where
  // /run is its own, /etc/opt is machineFolder and /var/lib machineData: machine-wide runs of
  // Chrome's and Edge's registrations that never touch this machine's, and whose state
  // outlives each run; with readOnlyHost, the host's folder cannot be written, as a package's.
  // The tool is the child itself (unshare and sh give way to it), for a test that kills it.
  std::vector<std::string> isolated(const std::vector<std::string>& args,
                                    bool readOnlyHost = false) const {
    fs::create_directories(machineData);
    std::string mounts = "mount -t tmpfs -o mode=755 tmpfs /run && mount --bind '" +
                         machineFolder.string() + "' /etc/opt && mount --bind '" +
                         machineData.string() + "' /var/lib";
    if (readOnlyHost)
      mounts += " && mount --bind '" + hostFolder.string() + "' '" + hostFolder.string() +
                "' && mount -o remount,ro,bind '" + hostFolder.string() + "' '" +
                hostFolder.string() + "'";
    std::vector<std::string> all{"-m", "--propagation", "private", "/bin/sh", "-c",
                                 mounts + " || exit 99; umask 077; exec \"$0\" \"$@\"",
                                 BRENVALE_REGISTER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  fs::path copyOf(browser b) const {
    return hostsFolder(osFamily::gnuLinux, scope::user, b, config) / "com.okomari.brenvale.json";
  }

  // Puts text in place of b's registration.
  void replaceCopy(browser b, std::string_view text) const {
    dir.write(copyOf(b).lexically_relative(dir.path()), text);
  }

  // Every entry below the test's folder with its mode, the files' content and where links
  // lead: two snapshots are equal when a run has left nothing behind.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      const fs::file_status status = entry.symlink_status();
      std::string& seen = all[entry.path().string()];
      if (fs::is_symlink(status))
        seen = "<link to " + fs::read_symlink(entry.path()).string() + ">";
      else if (fs::is_regular_file(status))
        seen = slurp(entry.path());
      else
        seen = fs::is_directory(status) ? "<folder>" : "<other>";
      seen += " " + std::to_string(static_cast<unsigned>(status.permissions()));
    }
    return all;
  }

  brenvale::testing::tempDir dir;
  fs::path home = dir.path() / "home";
  fs::path config = dir.path() / "config";
  fs::path hostFolder = dir.path() / "Jürgen Ω" / "Stream & Co";
  fs::path manifest = hostFolder / "com.okomari.brenvale.json";
  fs::path hostFile;
  fs::path machineFolder = dir.path() / "etc-opt";  // /etc/opt for isolated() runs
  fs::path machineData = dir.path() / "var-lib";    // and /var/lib
};

}  // namespace brenvale::registration::testing
