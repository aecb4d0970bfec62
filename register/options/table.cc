/*
 * Holds the constant rows that describe the commands and options, along with the small functions
 * that store an option's value in an options object. An option row carries a pointer to one of
 * these functions in Take, so code that walks the rows can apply an option without knowing which
 * field it changes. Take either updates the object it is given or returns a usage error; the
 * functions keep no state of their own. The list functions build their text from the same data, so
 * messages follow the tables. The arrays are private to this unit and are reached through the two
 * spans.
 */
#include "register/options/table.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace brenvale::registration {
namespace {

// Row order is visible to users, since listCommandNames and the help follow it. Only install sets
// Needs; check accepts --extension-id too but can run without it, so its Needs stays empty.
constexpr commandRow commandTable[] = {
    {.What = command::install,
     .Name = "install",
     .Needs = "--extension-id",
     .Help = "registers the host with the browsers for the extension ID: the\n"
             "manifest beside the host admits it, or, when that one serves\n"
             "another extension, a copy of the host in a folder named ID does;\n"
             "without --browser, a browser that cannot be registered is left out"},
    {.What = command::uninstall,
     .Name = "uninstall",
     .Help = "removes this installation's registrations (with --system the\n"
             "machine-wide ones too), and what no registration uses any more"},
    {.What = command::status,
     .Name = "status",
     .Help = "shows the host, its manifest and copies, and what each browser\n"
             "admits; exit status 1 unless each takes a sound registration"},
    {.What = command::check,
     .Name = "check",
     .Help = "walks the whole chain as the browser and the host will, finds the\n"
             "panel in the browsers' profiles, asks Brenvale for its status and\n"
             "says what to do at each broken link; exit status 0 only when\n"
             "every link holds"},
};

// Every command of the table, for the options that all of them take.
constexpr commandSet everyCommand = [] {
  // commandSet has no default constructor, so the empty braces call its initializer_list
  // constructor with an empty list, and Bits starts at 0.
  commandSet all{};
  // Each row adds its own bit: commands with the values 0 and 2 would give 1 | 4 = 5. A command
  // added to the table therefore joins this set by itself.
  for (const commandRow& row : commandTable) all.Bits |= commandSet{row.What}.Bits;
  return all;
}();

// What a flag sets.
template <auto field, auto value>
result<void> set(std::string, options& into) {
  // The field and the value are template arguments, so each instantiation is a plain function that
  // fits optionRow::Take. The string is ignored, and repeating the flag stores the same value
  // again.
  into.*field = value;
  return {};
}

// The id as pasted: it is read only once the command is known to take one (parseOptions).
result<void> takeID(std::string value, options& into) {
  into.ExtensionID = std::move(value);
  return {};
}

result<void> takeBrowser(std::string value, options& into) {
  const auto chosen = findBrowser(value);
  // The error returns before Browsers is touched, and its text lists the accepted names.
  if (!chosen)
    return fail(failure::invalidValue,
                "unknown browser '" + value + "': use " + listBrowserNames());
  // A browser named twice is kept once, at its first place: edge, chrome, edge gives edge, chrome.
  if (std::ranges::find(into.Browsers, *chosen) == into.Browsers.end())
    into.Browsers.push_back(*chosen);
  return {};
}

result<void> takeHost(std::string value, options& into) {
  // Only emptiness is tested here; whether the path exists is not looked at.
  if (value.empty()) return fail(failure::invalidValue, "--host needs a value");
  into.Host = std::move(value);
  return {};
}

result<void> takeMoveFrom(std::string value, options& into) {
  if (value.empty()) return fail(failure::invalidValue, "--move-from needs a value");
  into.MoveFrom = std::move(value);
  return {};
}

result<void> takeMode(std::string value, options& into) {
  // The match is exact and case-sensitive, so "Public" and an empty value are refused. The row
  // does not set Once, so after "--mode public --mode development" the mode is development.
  if (value != "public" && value != "development")
    return fail(failure::invalidValue, "unknown mode '" + value + "': use public or development");
  into.Mode = std::move(value);
  return {};
}

// Rows without a Value use an instantiation of set, the others a take function. --json names its
// commands one by one instead of using everyCommand, so a new command takes it only once added
// there.
constexpr optionRow optionTable[] = {
    {.Name = "--extension-id",
     .Value = "ID",
     .TakenBy = {command::install, command::check},
     .Once = true,
     .Take = takeID,
     .Help = "32 letters from a to p, or chrome-extension://ID/; for\n"
             "check, the extension you use"},
    {.Name = "--browser",
     .Value = "NAME",
     .TakenBy = everyCommand,
     .Take = takeBrowser,
     .Help = "{browsers};\n"
             "may be repeated; all {browserCount} when none is named"},
    {.Name = "--system",
     .TakenBy = {command::install, command::uninstall},
     .Because = "status and check look at both scopes",
     .Take = set<&options::Where, scope::system>,
     .Help = "install: for every user instead of only for you;\n"
             "uninstall: the machine-wide registrations too (both\n"
             "need administrator rights)"},
    {.Name = "--any-installation",
     .TakenBy = {command::uninstall},
     .Take = set<&options::AnyInstallation, true>,
     .Help = "uninstall: registrations of other installations too"},
    {.Name = "--keep-registered",
     .TakenBy = {command::install},
     .Take = set<&options::KeepRegistered, true>,
     .Help = "install: browsers registered for this installation keep\n"
             "their extension, the others get ID, and the copies of\n"
             "the host are brought up to date (after an upgrade)"},
    {.Name = "--move-from",
     .Value = "PATH",
     .TakenBy = {command::install},
     .Once = true,
     .Take = takeMoveFrom,
     .Help = "install: the registrations of the installation whose\n"
             "host is PATH move to this one, each with its extension"},
    {.Name = "--mode",
     .Value = "MODE",
     .TakenBy = {command::check},
     .Take = takeMode,
     .Help = "check: the Brenvale installation to ask, public (the\n"
             "default) or development"},
    {.Name = "--json",
     .TakenBy = {command::install, command::uninstall, command::status, command::check},
     .Take = set<&options::Json, true>,
     .Help = "one JSON document instead of lines, for support and\n"
             "scripts"},
    {.Name = "--summary",
     .TakenBy = {command::check},
     .Take = set<&options::Summary, true>,
     .Help = "check: one line of what it found, for an installer"},
    {.Name = "--fix",
     .TakenBy = {command::check},
     .Take = set<&options::Fix, true>,
     .Help = "check: run the fixes it finds that are commands, then\n"
             "check again and say what now holds"},
    {.Name = "--host",
     .Value = "PATH",
     .TakenBy = everyCommand,
     .Once = true,
     .Take = takeHost,
     .Help = "the host program; by default {hostProgram}\n"
             "beside this program"},
};

}  // namespace

// The extern declarations in the header give these const spans external linkage; without them they
// would be local to this unit. They view static arrays, so rows and references to them stay valid
// for the whole run.
const std::span<const commandRow> commandRows = commandTable;
const std::span<const optionRow> optionRows = optionTable;

std::string listWords(std::span<const std::string_view> texts, std::string_view lastJoin) {
  std::string all;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The separator goes before every text but the first, and the last one gets the joining word.
    // With "or", a, b, c becomes "a, b or c" and a, b becomes "a or b"; a single text stands
    // alone, and an empty span gives an empty string.
    if (i > 0) all += i + 1 == texts.size() ? " " + std::string(lastJoin) + " " : ", ";
    all += texts[i];
  }
  return all;
}

std::string listBrowserNames() {
  std::vector<std::string_view> names;
  for (const browser b : allBrowsers) names.push_back(b->Name);
  return listWords(names, "or");
}

std::string listCommandNames() {
  std::vector<std::string_view> names;
  for (const commandRow& row : commandRows) names.push_back(row.Name);
  return listWords(names, "or");
}

const commandRow& commandRowOf(command c) {
  // Searches by the What field. The result is dereferenced directly, so c must have a row in the
  // table.
  return *std::ranges::find(commandRows, c, &commandRow::What);
}

}  // namespace brenvale::registration
