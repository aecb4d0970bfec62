#include "register/options/options.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/native_host.h"
#include "register/options/table.h"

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
  for (const commandRow& row : commandRows)
    if (name == row.Name) return row.What;
  if (name.starts_with("-"))
    return fail(failure::invalidValue, "the command must come first: " + listCommandNames());
  return fail(failure::invalidValue,
              "unknown command '" + std::string(name) + "': use " + listCommandNames());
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

// What the arguments after the command have given so far: the options, and the rows of the
// options given, in the order given.
struct readSoFar {
  options Parsed;
  std::vector<const optionRow*> Given;
};

bool given(const readSoFar& read, std::string_view name) {
  return std::ranges::any_of(read.Given,
                             [name](const optionRow* row) { return row->Name == name; });
}

// Reads the argument at i, and the value after it when it is an option's; i then names the last
// argument read.
result<void> readArgument(std::span<const std::string> args, std::size_t& i, readSoFar& read) {
  const std::string& arg = args[i];
  for (const optionRow& row : optionRows) {
    std::optional<std::string> value;
    if (row.Value.empty()) {
      if (arg != row.Name) continue;
      value.emplace();
    } else {
      auto found = readOptionValue(args, i, row.Name);
      if (!found) return found.error();
      if (!*found) continue;
      value = std::move(*found);
    }
    if (row.Once && given(read, row.Name))
      return fail(failure::invalidValue, std::string(row.Name) + " given twice");
    read.Given.push_back(&row);
    return row.Take(std::move(*value), read.Parsed);
  }
  if (arg.starts_with("-")) return fail(failure::invalidValue, "unknown option '" + arg + "'");
  return fail(failure::invalidValue, "unexpected argument '" + arg + "'");
}

// Refuses the first option given to a command that does not take it, naming those that do.
result<void> refuseMisplaced(const readSoFar& read) {
  const command what = read.Parsed.What;
  for (const optionRow* option : read.Given) {
    if (option->TakenBy.holds(what)) continue;
    std::vector<std::string_view> takers;
    for (const commandRow& row : commandRows)
      if (option->TakenBy.holds(row.What)) takers.push_back(row.Name);
    std::string because;
    if (!option->Because.empty()) because = " (" + std::string(option->Because) + ")";
    return fail(failure::invalidValue, std::string(option->Name) + " is only for " +
                                           listWords(takers, "and") + because + ", not for " +
                                           std::string(commandRowOf(what).Name));
  }
  return {};
}

// Refuses a command given without the option it needs.
result<void> refuseUnmet(const readSoFar& read) {
  const commandRow& what = commandRowOf(read.Parsed.What);
  if (what.Needs.empty() || given(read, what.Needs)) return {};
  const auto needed = std::ranges::find(optionRows, what.Needs, &optionRow::Name);
  return fail(failure::invalidValue, std::string(what.Name) + " needs " + std::string(what.Needs) +
                                         " " + std::string(needed->Value));
}

// The extension id as read from what was pasted. It is read last, so that an id given to a
// command that takes none is refused for that, whatever it is.
result<void> readPastedID(readSoFar& read) {
  if (!given(read, "--extension-id")) return {};
  const std::string& pasted = read.Parsed.ExtensionID;
  auto id = readExtensionID(pasted);
  if (!id)
    return fail(failure::invalidValue,
                "the extension id '" + pasted +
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
  if (std::ranges::find(args, "--version") != args.end()) return command::version;
  return std::nullopt;
}

}  // namespace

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
  if (const auto asked = findHelpOrVersion(args)) {
    read.Parsed.What = *asked;
    return read.Parsed;
  }
  if (args.empty()) return fail(failure::invalidValue, "no command given");
  auto named = parseCommand(args[0]);
  if (!named) return named.error();
  read.Parsed.What = *named;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (auto taken = readArgument(args, i, read); !taken) return taken.error();
  if (auto placed = refuseMisplaced(read); !placed) return placed.error();
  if (auto met = refuseUnmet(read); !met) return met.error();
  if (auto id = readPastedID(read); !id) return id.error();
  return std::move(read.Parsed);
}

}  // namespace brenvale::registration
