#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "register/browsers/browser.h"
#include "register/browsers/locations.h"

// The command line of brenvale-register. Its commands and options are rows of table.cc.
namespace brenvale::registration {

// A new command is an enumerator before help, a row of commandRows (table.cc) and a case of
// registerMain (register/commands.cc).
enum class command { install, uninstall, status, check, help, version };

// What the command line asks for. A new option is a field here and a row of optionRows
// (table.cc), which also says which commands take it.
struct options {
  command What = command::help;
  std::string ExtensionID;          // install: required, check: optional (empty: none); checked
  std::vector<browser> Browsers;    // as named, each once; empty for all
  scope Where = scope::user;        // install: where to register; uninstall: system for both
  std::optional<std::string> Host;  // as given, UTF-8
  std::string Mode = "public";      // check: the installation the host is asked about
  bool Json = false;                // one JSON document instead of lines
  bool Summary = false;             // check: one line of what it found
  bool Fix = false;                 // check: run the fixes it finds, then check again
  bool AnyInstallation = false;     // uninstall: also registrations of other installations
  bool KeepRegistered = false;      // install: what this installation's registrations admit stays
  // install: the registrations of the installation whose host this is, as given (UTF-8), move
  // to this one, each with the extension it admits
  std::optional<std::string> MoveFrom;
};

// The extension id in what someone pasted: blanks around it dropped, and an origin
// chrome-extension://ID/ (with or without the slash) read as its id. nullopt when what is left
// is not 32 letters from a to p.
std::optional<std::string> readExtensionID(std::string_view pasted);

// The options that args (without the program name) ask for; an error is a usage error, with a
// short text naming the offending argument.
[[nodiscard]] result<options> parseOptions(std::span<const std::string> args);

// This build's version, as --version shows it: set by the build.
inline constexpr std::string_view programVersion = BRENVALE_VERSION;

// The text for --help. Which browsers share a registration depends on the system.
std::string composeHelp(osFamily family);

}  // namespace brenvale::registration
