#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "register/browser.h"
#include "register/locations.h"

// The command line of brenvale-register.
namespace brenvale::registration {

enum class command { install, uninstall, status, help };

struct options {
  command what = command::help;
  std::string extensionId;        // install only; checked
  std::vector<browser> browsers;  // as named, each once; empty for all
  scope where = scope::user;
  std::optional<std::string> host;  // as given, UTF-8
};

// The options that args (without the program name) ask for; an error is a usage error, with a
// short text naming the offending argument.
[[nodiscard]] result<options> parseOptions(std::span<const std::string> args);

// The text for --help. Which browsers share a registration depends on the system.
std::string helpText(osFamily family);

}  // namespace brenvale::registration
