/*
 * Turns the arguments of brenvale-register into an options value or a usage error, and composes
 * the text for --help. parseOptions first looks for a request for help or the version, then takes
 * the command from the first argument and passes the rest to readArgument, which looks them up in
 * flagOptions and valueOptions. What they give gathers in one readSoFar. Checks that depend on the
 * command wait until the arguments are read: refuseMisplaced first, then takeExtensionID. The
 * first failure ends the parse. composeHelp stands apart with its own wording, so a change to the
 * tables needs a matching change there.
 */
#include "register/options/options.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/native_host.h"

namespace brenvale::registration {
namespace {

// The value of an option written as "--name VALUE" or "--name=VALUE", advancing i past it.
// nullopt when args[i] is not that option.
result<std::optional<std::string>> readOptionValue(std::span<const std::string> args,
                                                   std::size_t& i, std::string_view name) {
  const std::string_view arg = args[i];
  if (arg == name) {
    // The next argument is the value whatever it looks like: after "--host", even "--json" is read
    // as a path. Only the end of the arguments counts as a missing value.
    if (i + 1 >= args.size())
      return fail(failure::invalidValue, std::string(name) + " needs a value");
    // Leaves i on the value, not after it; the loop in parseOptions takes the last step.
    i += 1;
    return std::optional<std::string>(args[i]);
  }
  // The character after the name must be '=', so that a longer name with the same start does not
  // match: for "--host", "--host=a" gives "a", while "--hostname=a" has 'n' there. "--host=" gives
  // an empty value, which is left for the option's own function to judge.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
    return std::optional<std::string>(std::string(arg.substr(name.size() + 1)));
  // A success that holds no value: it tells readArgument to try the next option, where a failure
  // would end the parse.
  return std::optional<std::string>();
}

// Never gives help or version: findHelpOrVersion has handled those before this is called. A
// leading dash gets its own message because it means an option was put before the command, not
// that a command was misspelt.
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

// For messages. The switch has no default, so compilers that check switches over enumerations can
// warn when a new command has no case here. The return after it serves help and also satisfies the
// compiler that each path returns.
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
  // Blanks of several bytes are compared whole, so a character that only shares some of those
  // bytes is not cut apart.
  constexpr std::string_view blanks[] = {" ",  "\t",       "\r",           "\n",          "\v",
                                         "\f", "\xC2\xA0", "\xE2\x80\x8B", "\xEF\xBB\xBF"};
  // Goes round until a pass drops nothing, because removing one blank can uncover another that the
  // pass has already tried. With "\r\n" at the end, the first pass finds no "\r" there but drops
  // "\n", the second drops "\r", and the third ends the loop. Each further pass needs a shorter
  // text, so it ends, at the latest when the text is empty.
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
  // Still a view into the caller's text, which must outlive it.
  return text;
}

// Used by both the help and the message for an unknown browser, so the two list the same names.
// The last name gets " or " before it and the others a comma, as in "chrome, edge, chromium, brave
// or vivaldi"; the first gets nothing.
std::string listBrowserNames() {
  std::string names;
  for (const browser b : allBrowsers) {
    if (!names.empty()) names += b == allBrowsers.back() ? " or " : ", ";
    names += b->Name;
  }
  return names;
}

// The host program's file name on family's systems.
std::string_view hostProgramFile(osFamily family) {
  return family == osFamily::windows ? "brenvale-host.exe" : "brenvale-host";
}

// A count as a word, for "all five".
std::string spellCount(std::size_t n) {
  constexpr std::string_view words[] = {"no",    "one",   "two",  "three", "four",   "five",  "six",
                                        "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  // The index is the count itself: 5 gives "five" and 12 the last word, while 13 is past the table
  // and gives "13".
  return n < std::size(words) ? std::string(words[n]) : std::to_string(n);
}

// What the arguments after the command have given so far: the options, with the extension id
// as pasted, and the names of the options given that only some commands take.
struct readSoFar {
  // ID stays apart from Parsed.ExtensionID until takeExtensionID has checked it, so that field
  // never holds unchecked text. Given keeps views, which is sound because the names put in it are
  // string literals or come from the constant tables. --browser and --host are not put in it, as
  // each command takes them.
  options Parsed;
  std::optional<std::string> ID;
  std::vector<std::string_view> Given;
};

// An option without a value: what it sets.
struct flagOption {
  std::string_view Name;
  void (*Set)(options&);
};

// readArgument compares these names with the whole argument, so "--json=1" matches no row and ends
// as an unknown option. The lambdas capture nothing, which lets them convert to the plain function
// pointer in Set. Giving a flag twice sets the same value again.
constexpr flagOption flagOptions[] = {
    {"--system", [](options& o) { o.Where = scope::system; }},
    {"--json", [](options& o) { o.Json = true; }},
    {"--any-installation", [](options& o) { o.AnyInstallation = true; }},
    {"--keep-registered", [](options& o) { o.KeepRegistered = true; }},
    {"--summary", [](options& o) { o.Summary = true; }},
};

// Given twice, the last mode wins, unlike the id, the host and --move-from, which refuse a second
// value. An empty value is refused here as an unknown mode.
result<void> takeMode(std::string value, readSoFar& read) {
  if (value != "public" && value != "development")
    return fail(failure::invalidValue, "unknown mode '" + value + "': use public or development");
  read.Parsed.Mode = std::move(value);
  read.Given.push_back("--mode");
  return {};
}

result<void> takeID(std::string value, readSoFar& read) {
  // Asks whether an id was given, not whether it has text, so a second one is refused even after
  // an empty first. What the id contains is checked later.
  if (read.ID) return fail(failure::invalidValue, "--extension-id given twice");
  read.ID = std::move(value);
  read.Given.push_back("--extension-id");
  return {};
}

result<void> takeBrowser(std::string value, readSoFar& read) {
  const auto chosen = findBrowser(value);
  if (!chosen)
    return fail(failure::invalidValue,
                "unknown browser '" + value + "': use " + listBrowserNames());
  std::vector<browser>& browsers = read.Parsed.Browsers;
  // A browser named again is no error and keeps its first place: edge, brave, edge gives edge,
  // brave. The search goes by the browser found, not by the text typed.
  if (std::ranges::find(browsers, *chosen) == browsers.end()) browsers.push_back(*chosen);
  return {};
}

result<void> takeHost(std::string value, readSoFar& read) {
  if (read.Parsed.Host) return fail(failure::invalidValue, "--host given twice");
  // Refuses "--host=" and an empty argument after "--host" alike, so a host that is present in the
  // options is never empty. The path is not looked up here.
  if (value.empty()) return fail(failure::invalidValue, "--host needs a value");
  read.Parsed.Host = std::move(value);
  return {};
}

result<void> takeMoveFrom(std::string value, readSoFar& read) {
  // Follows the rules of takeHost, but is also noted in Given, because only install takes it.
  if (read.Parsed.MoveFrom) return fail(failure::invalidValue, "--move-from given twice");
  if (value.empty()) return fail(failure::invalidValue, "--move-from needs a value");
  read.Parsed.MoveFrom = std::move(value);
  read.Given.push_back("--move-from");
  return {};
}

// An option with a value: what takes it.
struct valueOption {
  std::string_view Name;
  result<void> (*Take)(std::string value, readSoFar& read);
};

// Each Take function checks its value, stores it and, when only some commands take the option,
// adds the name to Given. A new row whose function leaves that out would be accepted with every
// command, whatever optionScopes says.
constexpr valueOption valueOptions[] = {
    {"--mode", takeMode},
    {"--extension-id", takeID},
    {"--browser", takeBrowser},
    {"--host", takeHost},
    {"--move-from", takeMoveFrom},
};

// Reads the argument at i, and the value after it when it is an option's; i then names the last
// argument read.
result<void> readArgument(std::span<const std::string> args, std::size_t& i, readSoFar& read) {
  const std::string& arg = args[i];
  for (const flagOption& flag : flagOptions)
    if (arg == flag.Name) {
      flag.Set(read.Parsed);
      read.Given.push_back(flag.Name);
      return {};
    }
  // Two questions for each row: a failed result means the option was found but lacks its value; a
  // result with an empty optional means it is another option. Only a value that is there goes to
  // Take, which may still refuse it.
  for (const valueOption& option : valueOptions) {
    auto value = readOptionValue(args, i, option.Name);
    if (!value) return value.error();
    if (*value) return option.Take(std::move(**value), read);
  }
  // No table knew the argument. A leading dash makes it an unknown option, such as "--sytem";
  // anything else, such as a second command, is an unexpected argument.
  if (arg.starts_with("-")) return fail(failure::invalidValue, "unknown option '" + arg + "'");
  return fail(failure::invalidValue, "unexpected argument '" + arg + "'");
}

// Which commands take each option that only some do, for the message when another is given it.
struct optionScope {
  std::string_view Name;
  bool (*Takes)(command);
  std::string_view TakenBy;
};

// Name must be spelt exactly as it is put in Given, or the row never applies. TakenBy goes word
// for word into the message between "is only for" and "not for", so it has to agree with what
// Takes answers. An option without a row is accepted with each command.
constexpr optionScope optionScopes[] = {
    {"--system", [](command c) { return c == command::install || c == command::uninstall; },
     "install and uninstall (status and check look at both scopes)"},
    {"--json", [](command c) { return c != command::help && c != command::version; },
     "install, uninstall, status and check"},
    {"--summary", [](command c) { return c == command::check; }, "check"},
    {"--mode", [](command c) { return c == command::check; }, "check"},
    {"--any-installation", [](command c) { return c == command::uninstall; }, "uninstall"},
    {"--keep-registered", [](command c) { return c == command::install; }, "install"},
    {"--move-from", [](command c) { return c == command::install; }, "install"},
    {"--extension-id", [](command c) { return c == command::install || c == command::check; },
     "install and check"},
};

// Refuses an option given to a command that does not take it.
result<void> refuseMisplaced(const readSoFar& read) {
  // Needs What to be set and the arguments to be read, so it runs after the loop in parseOptions.
  const command what = read.Parsed.What;
  for (const optionScope& option : optionScopes)
    if (!option.Takes(what) && std::ranges::find(read.Given, option.Name) != read.Given.end())
      return fail(failure::invalidValue, std::string(option.Name) + " is only for " +
                                             std::string(option.TakenBy) + ", not for " +
                                             std::string(commandName(what)));
  return {};
}

// The extension id that install needs and check may have, as read from what was pasted.
result<void> takeExtensionID(readSoFar& read) {
  // Only a missing option is reported here; an id that is present but empty goes on to
  // readExtensionID. For check, having none is fine and leaves ExtensionID empty.
  if (read.Parsed.What == command::install && !read.ID)
    return fail(failure::invalidValue, "install needs --extension-id ID");
  if (!read.ID) return {};
  // The message quotes the id as pasted, not as trimmed, so that the user recognises it.
  auto id = readExtensionID(*read.ID);
  if (!id)
    return fail(failure::invalidValue,
                "the extension id '" + *read.ID +
                    "' is not valid: it must be 32 letters from a to p, as shown on the "
                    "browser's extensions page");
  read.Parsed.ExtensionID = std::move(*id);
  return {};
}

// --help, -h or /? anywhere asks for the help, else --version anywhere for the version.
std::optional<command> findHelpOrVersion(std::span<const std::string> args) {
  // /? is how Windows programs are asked for their help.
  if (std::ranges::any_of(
          args, [](const std::string& a) { return a == "--help" || a == "-h" || a == "/?"; }))
    return command::help;
  // Comes after the search for help, so "--version /?" asks for help. Both searches look at each
  // argument, even one that would otherwise be an option's value.
  if (std::ranges::find(args, "--version") != args.end()) return command::version;
  return std::nullopt;
}

}  // namespace

// Blanks go first, so that a scheme behind a no-break space is still seen. One slash is dropped,
// and only after the scheme, so an id followed by two slashes or by a path keeps the rest and is
// refused. The result is a copy and does not depend on the text passed in.
std::optional<std::string> readExtensionID(std::string_view pasted) {
  std::string_view id = dropBlanks(pasted);
  if (id.starts_with(extensionScheme)) {
    id.remove_prefix(extensionScheme.size());
    if (id.ends_with('/')) id.remove_suffix(1);
  }
  if (!validExtensionID(id)) return std::nullopt;
  return std::string(id);
}

result<options> parseOptions(std::span<const std::string> args) {
  readSoFar read;
  // Comes before any other check, so that "install --help" works without an id and mistakes
  // elsewhere on the line do not hide the help. The other fields keep their defaults.
  if (const auto asked = findHelpOrVersion(args)) {
    read.Parsed.What = *asked;
    return read.Parsed;
  }
  if (args.empty()) return fail(failure::invalidValue, "no command given");
  auto named = parseCommand(args[0]);
  if (!named) return named.error();
  read.Parsed.What = *named;
  // Starts at 1, after the command. readArgument leaves i on the last argument it used: for
  // "install --host h --json" it goes from 1 to 2, and the loop then goes on at 3.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (auto taken = readArgument(args, i, read); !taken) return taken.error();
  // Before the id is read, so that "status --extension-id x" is told that status takes no id,
  // rather than that x is not valid.
  if (auto placed = refuseMisplaced(read); !placed) return placed.error();
  if (auto id = takeExtensionID(read); !id) return id.error();
  // A member of a local variable is not moved on return by itself; without std::move the strings
  // and the list would be copied.
  return std::move(read.Parsed);
}

std::string composeHelp(osFamily family) {
  // At most 79 columns, so that a console of 80 never wraps a line.
  const bool windows = family == osFamily::windows;
  // The help of the options starts at column 22, after labels padded by hand. Texts put in at run
  // time lengthen their lines: the five browser names and the semicolon make a line of 22 + 40 + 1
  // = 63 columns, so check the width again when a browser is added. The conditional texts are
  // wrapped in std::string because two plain literals cannot be joined with +.
  std::string text =
      "brenvale-register: sets up the Brenvale host for the browser extension, and\n"
      "finds out why the panel cannot connect.\n"
      "\n"
      "Usage: brenvale-register install --extension-id ID [OPTION]...\n"
      "  or:  brenvale-register uninstall [OPTION]...\n"
      "  or:  brenvale-register status [OPTION]...\n"
      "  or:  brenvale-register check [OPTION]...\n"
      "  or:  brenvale-register --help" +
      std::string(windows ? " (or /?)" : "") +
      "\n"
      "  or:  brenvale-register --version\n" +
      std::string(windows ? "Started on its own (double-clicked, or from the Start menu), it runs check\n"
                            "and waits for a key.\n"
                          : "") +
      "\n"
      "Commands:\n"
      "  install    registers the host with the browsers for the extension ID: the\n"
      "             manifest beside the host admits it, or, when that one serves\n"
      "             another extension, a copy of the host in a folder named ID does;\n"
      "             without --browser, a browser that cannot be registered is left out\n"
      "  uninstall  removes this installation's registrations (with --system the\n"
      "             machine-wide ones too), and what no registration uses any more\n"
      "  status     shows the host, its manifest and copies, and what each browser\n"
      "             admits; exit status 1 unless each takes a sound registration\n"
      "  check      walks the whole chain as the browser and the host will, finds the\n"
      "             panel in the browsers' profiles, asks Brenvale for its status and\n"
      "             says what to do at each broken link; exit status 0 only when\n"
      "             every link holds\n"
      "\n"
      "Options:\n"
      "  --extension-id ID   32 letters from a to p, or chrome-extension://ID/; for\n"
      "                      check, the extension you use\n"
      "  --browser NAME      " +
      listBrowserNames() +
      ";\n"
      "                      may be repeated; all " +
      spellCount(allBrowsers.size()) +
      " when none is named\n"
      "  --system            install: for every user instead of only for you;\n"
      "                      uninstall: the machine-wide registrations too (both\n"
      "                      need administrator rights)\n"
      "  --any-installation  uninstall: registrations of other installations too\n"
      "  --keep-registered   install: browsers registered for this installation keep\n"
      "                      their extension, the others get ID, and the copies of\n"
      "                      the host are brought up to date (after an upgrade)\n"
      "  --move-from PATH    install: the registrations of the installation whose\n"
      "                      host is PATH move to this one, each with its extension\n"
      "  --mode MODE         check: the Brenvale installation to ask, public (the\n"
      "                      default) or development\n"
      "  --json              one JSON document instead of lines, for support and\n"
      "                      scripts\n"
      "  --summary           check: one line of what it found, for an installer\n"
      "  --host PATH         the host program; by default " +
      std::string(hostProgramFile(family)) +
      "\n"
      "                      beside this program\n";

  // Windows uses the same keys in both scopes: name each sharing browser once there.
  const bool keysForBoth = family == osFamily::windows;
  std::string shared;
  // The user scope comes first, so its lines stand above those of the system scope.
  for (const scope where : {scope::user, scope::system}) {
    if (keysForBoth && where == scope::system) break;
    for (const browser b : allBrowsers) {
      // A browser that owns its registration gets no line. The list comes from findOwner, the same
      // for each system, so a change of ownership there shows in the help by itself.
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
  // Without any sharing the heading would stand over an empty list, so the whole section is left
  // out.
  if (!shared.empty())
    text +=
        "\nShared registrations: naming one of these browsers writes, or removes, the\n"
        "registration of the browser it reads.\n" +
        shared;
  return text;
}

}  // namespace brenvale::registration
