#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "register/options/options.h"

// The tool's commands and options, one row each, in table.cc: the parsing, the refusal of an
// option given to a command that does not take it, and --help are all made from these rows.
namespace brenvale::registration {

// Some of the commands of commandRows.
struct commandSet {
  unsigned Bits = 0;

  constexpr commandSet(std::initializer_list<command> commands) {
    for (const command c : commands) Bits |= 1u << static_cast<unsigned>(c);
  }
  constexpr bool holds(command c) const { return (Bits >> static_cast<unsigned>(c) & 1u) != 0; }
};

// A command: the word that names it, the option it cannot run without, and its help.
struct commandRow {
  command What;
  std::string_view Name;
  // The Name of the option it needs (its usage line shows it), else empty.
  std::string_view Needs = {};
  // Its lines of --help, separated by line feeds, each at most 79 - commandColumn columns.
  std::string_view Help;
};

// The commands, in the order that --help and the messages name them.
extern const std::span<const commandRow> commandRows;

// An option: how it is written, which commands take it, what it sets, and its help.
struct optionRow {
  std::string_view Name;  // "--mode"
  // What follows it, as --help names it ("MODE"): "--mode MODE" or "--mode=MODE". Empty for a
  // flag, which takes no value.
  std::string_view Value = {};
  // The commands that take it; an option given to another command is refused.
  commandSet TakenBy;
  // Why the other commands do not take it, added to their refusal in brackets; may be empty.
  std::string_view Because = {};
  // A second time is refused; else each time counts (a flag's, or --browser's each adds one),
  // or the last one does.
  bool Once = false;
  // Sets what value asks for (empty for a flag) into the options read so far; fails with a
  // usage error that names the value.
  result<void> (*Take)(std::string value, options& into);
  // Its lines of --help, separated by line feeds, each at most 79 - optionColumn columns once
  // {browsers} (the browsers' names), {browserCount} (their number in a word) and
  // {hostProgram} (the host program's file name) are filled in.
  std::string_view Help;
};

// The options, in the order that --help lists them.
extern const std::span<const optionRow> optionRows;

// The column where the help of a command, and of an option, starts in --help.
inline constexpr std::size_t commandColumn = 13;
inline constexpr std::size_t optionColumn = 22;

// texts as a list in words: "a", "a and b", "a, b and c" when lastJoin is "and".
std::string listWords(std::span<const std::string_view> texts, std::string_view lastJoin);

// The names of the browsers, "chrome, edge, ... or vivaldi".
std::string listBrowserNames();

// The names of the commands, "install, uninstall, status or check".
std::string listCommandNames();

// The row of a command of commandRows.
const commandRow& commandRowOf(command c);

}  // namespace brenvale::registration
