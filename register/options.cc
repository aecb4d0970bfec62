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
  if (name.starts_with("-"))
    return fail(failure::invalidValue, "the command must come first: install, uninstall or status");
  return fail(failure::invalidValue,
              "unknown command '" + std::string(name) + "': use install, uninstall or status");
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

}  // namespace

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
  auto what = parseCommand(args[0]);
  if (!what) return what.error();
  parsed.What = *what;

  std::optional<std::string> id;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--system") {
      parsed.Where = scope::system;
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

  if (parsed.What != command::install) {
    if (id) return fail(failure::invalidValue, "--extension-id is only for install");
    return parsed;
  }
  if (!id) return fail(failure::invalidValue, "install needs --extension-id ID");
  if (!validExtensionId(*id))
    return fail(failure::invalidValue,
                "the extension id '" + *id +
                    "' is not valid: it must be 32 letters from a to p, as shown on the browser's "
                    "extensions page");
  parsed.ExtensionId = std::move(*id);
  return parsed;
}

std::string composeHelp(osFamily family) {
  std::string text =
      "brenvale-register: sets up the Brenvale host so that the browser extension can use it.\n"
      "\n"
      "Usage:\n"
      "  brenvale-register install --extension-id ID [--browser NAME]... [--system] [--host PATH]\n"
      "  brenvale-register uninstall [--browser NAME]... [--system] [--host PATH]\n"
      "  brenvale-register status [--browser NAME]... [--system] [--host PATH]\n"
      "  brenvale-register --help" +
      std::string(family == osFamily::windows ? " (or /?)" : "") +
      "\n"
      "  brenvale-register --version\n"
      "\n"
      "Commands:\n"
      "  install    writes the host manifest " +
      manifestFileName() +
      " beside the host\n"
      "             program and registers it with the browsers; if any step fails, undoes\n"
      "             everything it had done\n"
      "  uninstall  removes the browsers' registrations; the host manifest beside the host\n"
      "             program is removed only when no --browser is named\n"
      "  status     shows, for each browser, whether and where the host is registered, for\n"
      "             which extension, and whether that is the manifest of this host\n"
      "\n"
      "Options:\n"
      "  --extension-id ID  the extension that may use the host: 32 letters from a to p\n"
      "  --browser NAME     " +
      listBrowserNames() +
      "; may be repeated;\n"
      "                     all " +
      spellCount(allBrowsers.size()) +
      " when none is named\n"
      "  --system           for every user of this computer (needs administrator rights)\n"
      "                     instead of only for you\n"
      "  --host PATH        the host program; by default brenvale-host in this program's folder\n";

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
