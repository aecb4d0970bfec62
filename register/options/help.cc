#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "register/options/options.h"
#include "register/options/table.h"

namespace brenvale::registration {
namespace {

// The host program's file name on family's systems.
std::string_view hostProgramFile(osFamily family) {
  return family == osFamily::windows ? "brenvale-host.exe" : "brenvale-host";
}

// A count as a word, for "all five".
std::string spellCount(std::size_t n) {
  constexpr std::string_view words[] = {"no",    "one",   "two",  "three", "four",   "five",  "six",
                                        "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  return n < std::size(words) ? std::string(words[n]) : std::to_string(n);
}

// text with each {name} of an option's help filled in.
std::string fillIn(std::string_view text, osFamily family) {
  const std::pair<std::string_view, std::string> fills[] = {
      {"{browsers}", listBrowserNames()},
      {"{browserCount}", spellCount(allBrowsers.size())},
      {"{hostProgram}", std::string(hostProgramFile(family))},
  };
  std::string filled(text);
  for (const auto& [name, value] : fills)
    for (auto at = filled.find(name); at != std::string::npos; at = filled.find(name, at))
      filled.replace(at, name.size(), value);
  return filled;
}

// One entry of a list in --help: the label, then the lines of its help from column on, the
// first beside the label, at least two blanks after it, or else below it.
std::string listEntry(std::string_view label, std::string_view help, std::size_t column) {
  std::string entry = "  " + std::string(label);
  std::size_t filled = entry.size();
  if (filled + 2 > column) {
    entry += "\n";
    filled = 0;
  }
  for (std::size_t at = 0; at <= help.size(); filled = 0) {
    const std::size_t end = std::min(help.find('\n', at), help.size());
    entry += std::string(column - filled, ' ');
    entry += help.substr(at, end - at);
    entry += "\n";
    at = end + 1;
  }
  return entry;
}

}  // namespace

std::string composeHelp(osFamily family) {
  // At most 79 columns, so that a console of 80 never wraps a line.
  const bool windows = family == osFamily::windows;
  std::string text =
      "brenvale-register: sets up the Brenvale host for the browser extension, and\n"
      "finds out why the panel cannot connect.\n"
      "\n";
  std::string_view lead = "Usage: ";
  for (const commandRow& row : commandRows) {
    text += std::string(lead) + "brenvale-register " + std::string(row.Name);
    if (!row.Needs.empty()) {
      const auto needed = std::ranges::find(optionRows, row.Needs, &optionRow::Name);
      text += " " + std::string(needed->Name) + " " + std::string(needed->Value);
    }
    text += " [OPTION]...\n";
    lead = "  or:  ";
  }
  text += "  or:  brenvale-register --help" + std::string(windows ? " (or /?)" : "") +
          "\n"
          "  or:  brenvale-register --version\n";
  if (windows)
    text +=
        "Started on its own (double-clicked, or from the Start menu), it runs check\n"
        "and waits for a key.\n";

  text += "\nCommands:\n";
  for (const commandRow& row : commandRows) text += listEntry(row.Name, row.Help, commandColumn);
  text += "\nOptions:\n";
  for (const optionRow& row : optionRows) {
    std::string label(row.Name);
    if (!row.Value.empty()) label += " " + std::string(row.Value);
    text += listEntry(label, fillIn(row.Help, family), optionColumn);
  }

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
