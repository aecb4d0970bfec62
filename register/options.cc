#include "register/options.h"

#include <algorithm>
#include <string_view>

#include "register/manifest.h"

namespace brenvale::registration {
namespace {

// The value of an option written as "--name VALUE" or "--name=VALUE", advancing i past it.
// nullopt when args[i] is not that option.
result<std::optional<std::string>> readOptionValue(std::span<const std::string> args,
                                                   std::size_t& i, std::string_view name) {
  const std::string_view arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size())
      return fail(failure::invalidValue, std::string(name) + " needs a value");
    i += 1;
    return std::optional<std::string>(args[i]);
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
    return std::optional<std::string>(std::string(arg.substr(name.size() + 1)));
  return std::optional<std::string>();
}

result<command> parseCommand(std::string_view name) {
  if (name == "install") return command::install;
  if (name == "uninstall") return command::uninstall;
  if (name == "status") return command::status;
  if (name == "check") return command::check;
  if (name.starts_with("-"))
    return fail(failure::invalidValue,
                "the command must come first: install, uninstall, status or check");
  return fail(failure::invalidValue, "unknown command '" + std::string(name) +
                                         "': use install, uninstall, status or check");
}

std::string_view commandName(command c) {
  switch (c) {
    case command::install:
      return "install";
    case command::uninstall:
      return "uninstall";
    case command::status:
      return "status";
    case command::check:
      return "check";
    case command::version:
      return "--version";
    case command::help:
      break;
  }
  return "--help";
}

// Blanks that come along when an id is copied from a web page or a chat: ASCII white space,
// the no-break space, the zero-width space and the byte-order mark.
std::string_view dropBlanks(std::string_view text) {
  constexpr std::string_view blanks[] = {" ",  "\t",       "\r",           "\n",          "\v",
                                         "\f", "\xC2\xA0", "\xE2\x80\x8B", "\xEF\xBB\xBF"};
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (const std::string_view blank : blanks) {
      if (text.starts_with(blank)) {
        text.remove_prefix(blank.size());
        dropped = true;
      }
      if (text.ends_with(blank)) {
        text.remove_suffix(blank.size());
        dropped = true;
      }
    }
  }
  return text;
}

std::string listBrowserNames() {
  std::string names;
  for (const browser b : allBrowsers) {
    if (!names.empty()) names += b == allBrowsers.back() ? " or " : ", ";
    names += b->Name;
  }
  return names;
}

// A count as a word, for "all five".
std::string spellCount(std::size_t n) {
  constexpr std::string_view words[] = {"no",    "one",   "two",  "three", "four",   "five",  "six",
                                        "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  return n < std::size(words) ? std::string(words[n]) : std::to_string(n);
}

// Refuses an option given to a command that does not take it.
result<void> refuseUnless(bool taken, const std::optional<std::string>& given,
                          std::string_view takenBy, command what) {
  if (!given || taken) return {};
  return fail(failure::invalidValue, *given + " is only for " + std::string(takenBy) +
                                         ", not for " + std::string(commandName(what)));
}

}  // namespace

std::optional<std::string> readExtensionId(std::string_view pasted) {
  std::string_view id = dropBlanks(pasted);
  constexpr std::string_view scheme = "chrome-extension://";
  if (id.starts_with(scheme)) {
    id.remove_prefix(scheme.size());
    if (id.ends_with('/')) id.remove_suffix(1);
  }
  if (!validExtensionId(id)) return std::nullopt;
  return std::string(id);
}

result<options> parseOptions(std::span<const std::string> args) {
  options parsed;
  // /? is how Windows programs are asked for their help.
  if (std::ranges::any_of(
          args, [](const std::string& a) { return a == "--help" || a == "-h" || a == "/?"; }))
    return parsed;
  if (std::ranges::find(args, "--version") != args.end()) {
    parsed.What = command::version;
    return parsed;
  }
  if (args.empty()) return fail(failure::invalidValue, "no command given");
  auto named = parseCommand(args[0]);
  if (!named) return named.error();
  parsed.What = *named;

  std::optional<std::string> id;
  // Options that only some commands take: the first one given, for the message.
  std::optional<std::string> systemGiven, jsonGiven, modeGiven, anyGiven, keepGiven;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--system") {
      parsed.Where = scope::system;
      systemGiven = args[i];
      continue;
    }
    if (args[i] == "--json") {
      parsed.Json = true;
      jsonGiven = args[i];
      continue;
    }
    if (args[i] == "--any-installation") {
      parsed.AnyInstallation = true;
      anyGiven = args[i];
      continue;
    }
    if (args[i] == "--keep-registered") {
      parsed.KeepRegistered = true;
      keepGiven = args[i];
      continue;
    }
    auto modeValue = readOptionValue(args, i, "--mode");
    if (!modeValue) return modeValue.error();
    if (*modeValue) {
      if (**modeValue != "public" && **modeValue != "development")
        return fail(failure::invalidValue,
                    "unknown mode '" + **modeValue + "': use public or development");
      parsed.Mode = std::move(**modeValue);
      modeGiven = "--mode";
      continue;
    }
    auto idValue = readOptionValue(args, i, "--extension-id");
    if (!idValue) return idValue.error();
    if (*idValue) {
      if (id) return fail(failure::invalidValue, "--extension-id given twice");
      id = std::move(**idValue);
      continue;
    }
    auto browserValue = readOptionValue(args, i, "--browser");
    if (!browserValue) return browserValue.error();
    if (*browserValue) {
      const auto chosen = findBrowser(**browserValue);
      if (!chosen)
        return fail(failure::invalidValue,
                    "unknown browser '" + **browserValue + "': use " + listBrowserNames());
      if (std::ranges::find(parsed.Browsers, *chosen) == parsed.Browsers.end())
        parsed.Browsers.push_back(*chosen);
      continue;
    }
    auto hostValue = readOptionValue(args, i, "--host");
    if (!hostValue) return hostValue.error();
    if (*hostValue) {
      if (parsed.Host) return fail(failure::invalidValue, "--host given twice");
      if ((*hostValue)->empty()) return fail(failure::invalidValue, "--host needs a value");
      parsed.Host = std::move(**hostValue);
      continue;
    }
    if (args[i].starts_with("-"))
      return fail(failure::invalidValue, "unknown option '" + args[i] + "'");
    return fail(failure::invalidValue, "unexpected argument '" + args[i] + "'");
  }

  const command what = parsed.What;
  const bool install = what == command::install;
  const bool uninstall = what == command::uninstall;
  const bool check = what == command::check;
  const std::optional<std::string> idGiven =
      id ? std::optional<std::string>("--extension-id") : std::nullopt;
  for (const result<void>& refused :
       {refuseUnless(install || uninstall, systemGiven,
                     "install and uninstall (status and check look at both scopes)", what),
        refuseUnless(check, jsonGiven, "check", what),
        refuseUnless(check, modeGiven, "check", what),
        refuseUnless(uninstall, anyGiven, "uninstall", what),
        refuseUnless(install, keepGiven, "install", what),
        refuseUnless(install || check, idGiven, "install and check", what)})
    if (!refused) return refused.error();

  if (install && !id) return fail(failure::invalidValue, "install needs --extension-id ID");
  if (id) {
    auto read = readExtensionId(*id);
    if (!read)
      return fail(failure::invalidValue,
                  "the extension id '" + *id +
                      "' is not valid: it must be 32 letters from a to p, as shown on the "
                      "browser's extensions page");
    parsed.ExtensionId = std::move(*read);
  }
  return parsed;
}

std::string composeHelp(osFamily family) {
  std::string text =
      "brenvale-register: sets up the Brenvale host so that the browser extension can use it,\n"
      "and finds out why it cannot.\n"
      "\n"
      "Usage: brenvale-register install --extension-id ID [OPTION]...\n"
      "  or:  brenvale-register uninstall [OPTION]...\n"
      "  or:  brenvale-register status [OPTION]...\n"
      "  or:  brenvale-register check [OPTION]...\n"
      "  or:  brenvale-register --help" +
      std::string(family == osFamily::windows ? " (or /?)" : "") +
      "\n"
      "  or:  brenvale-register --version\n"
      "\n"
      "Commands:\n"
      "  install    registers the host with the browsers for the extension ID. The manifest\n"
      "             " +
      manifestFileName() +
      " beside the host admits it, or, when that one serves\n"
      "             another extension already, a copy of the host in a folder named ID beside\n"
      "             it does. Without --browser, a browser that cannot be registered is left\n"
      "             out and reported; with --browser, all are registered or none\n"
      "  uninstall  removes this installation's registrations, yours and with --system the\n"
      "             machine-wide ones, then what no registration uses any more, with the\n"
      "             folders and keys that install created\n"
      "  status     shows the host, its manifest and copies, and for each browser which\n"
      "             extension it admits, for you and machine-wide; exit status 1 unless each\n"
      "             browser takes a sound registration of this installation\n"
      "  check      walks the whole chain as the browser and the host will, starts the host\n"
      "             as the browser does and asks Brenvale for its status, and says for each\n"
      "             link whether it holds and what to do where it does not; exit status 0\n"
      "             only when every link holds\n"
      "\n"
      "Options:\n"
      "  --extension-id ID   the extension: 32 letters from a to p, or its origin\n"
      "                      chrome-extension://ID/; for check, the extension you use\n"
      "  --browser NAME      " +
      listBrowserNames() +
      "; may be repeated;\n"
      "                      all " +
      spellCount(allBrowsers.size()) +
      " when none is named\n"
      "  --system            install: for every user of this computer instead of only for\n"
      "                      you; uninstall: the machine-wide registrations too (both need\n"
      "                      administrator rights)\n"
      "  --any-installation  uninstall: also registrations that lead to another installation\n"
      "  --keep-registered   install: each browser registered for this installation\n"
      "                      keeps the extension it admits, the others are registered\n"
      "                      for ID, and the copies of the host are brought up to date\n"
      "                      with it: what a package runs after an upgrade\n"
      "  --mode MODE         check: the Brenvale installation to ask, public (the default) or\n"
      "                      development\n"
      "  --json              check: one JSON document, for support tickets and scripts\n"
      "  --host PATH         the host program; by default brenvale-host in this program's\n"
      "                      folder\n";

  // Windows uses the same keys in both scopes: name each sharing browser once there.
  const bool keysForBoth = family == osFamily::windows;
  std::string shared;
  for (const scope where : {scope::user, scope::system}) {
    if (keysForBoth && where == scope::system) break;
    for (const browser b : allBrowsers) {
      const browser owner = findOwner(family, where, b);
      if (owner == b) continue;
      shared += "  " + std::string(b->Title) + " reads " + std::string(owner->Title) +
                "'s registration" +
                (keysForBoth            ? ""
                 : where == scope::user ? " (for you)"
                                        : " (with --system)") +
                ".\n";
    }
  }
  if (!shared.empty())
    text +=
        "\nShared registrations: naming one of these browsers writes, or removes, the\n"
        "registration of the browser it reads.\n" +
        shared;
  return text;
}

}  // namespace brenvale::registration
