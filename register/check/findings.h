#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "register/browsers/browser.h"
#include "register/browsers/locations.h"
#include "register/check/panel_review.h"

// What check finds, link by link, and how it says so: as lines for a person, or as one JSON
// document for support tickets and scripts.
namespace brenvale::registration {

// What check says of a link: it holds, a remark on it, or it is broken.
enum class verdict { holds, note, broken };

// The links of the chain, in the order check meets them.
enum class chainLink : std::uint8_t {
  registration,  // the place where the browser finds the host's manifest
  manifest,      // the manifest there, as the browser reads it
  program,       // the host program that manifest names
  installation,  // whether that program is this installation's
  extension,     // whether the manifest admits the extension asked about
  hostManifest,  // the manifest beside the host, which the host reads to admit its caller
  hostCopy,      // a copy of the host made for one extension
  answer,        // what the host answers when started as the browser starts it
};

// A link's name in the --json document.
std::string_view linkName(chainLink link);

// A fix that check --fix runs itself: install for an extension, or give the host its run bit.
struct repair {
  enum class kind { none, install, runBit };
  kind Kind = kind::none;
  std::string ID = {};            // install: the extension
  std::vector<browser> Browsers = {};  // install: the browsers named; empty for all
  scope Where = scope::user;
  std::optional<std::string> Host = {};  // install: --host as it was given
  std::filesystem::path Program = {};    // runBit
  friend bool operator==(const repair&, const repair&) = default;
};

// The command a person would type for it: what a finding gives as its fix, and what --fix says
// it runs.
std::string describeRepair(const repair& r);

// The arguments of brenvale-register that carry out an install repair.
std::vector<std::string> repairArguments(const repair& r);

// One link of the chain, or a remark on it.
struct finding {
  chainLink Link = chainLink::registration;
  std::optional<browser> Browser;
  std::optional<scope> Where;
  std::string Host;  // for the host's links: the program, and the origin it is started for
  std::string Origin;
  verdict Verdict = verdict::holds;
  std::string Text;
  std::string Detail;  // what it means, where the text alone does not say
  std::string Fix;
  repair Repair = {};  // what --fix runs for it; Fix is then describeRepair(Repair)
};

// True when no finding is broken.
bool allHold(std::span<const finding> findings);

// The findings as one JSON document on one line: "ok", each finding with its link's name, the
// panels and other native-messaging extensions found in the browsers' profiles, and the
// extensions assumed to be the panel when none was found.
void printJson(std::span<const finding> findings, const profileFindings& found,
               std::span<const std::string> assumed, std::ostream& out);

// What check found, in one line for the installer's last page: that every link holds (and
// whether a panel was found), or the first broken link: its browser and what is wrong, or what a
// host's answer means, with "run the setup again" where the setup made what is broken.
std::string summarise(std::span<const finding> findings, std::string_view mode,
                      bool panelFound = true);

// How the text is laid out: as it always was, or for a person at a console window of its own,
// where what is broken, with its fix, is said once more at the end.
enum class textLayout { plain, console };

// The findings under a heading for each browser and each host, then how many links hold; mode
// is the installation that was asked; closing, when not empty, is the last line but the
// console's repeat of what is broken.
void printText(std::span<const finding> findings, std::string_view mode, std::string_view closing,
               std::ostream& out, textLayout layout = textLayout::plain);

// text with each line longer than width broken at blanks into lines of at most width
// characters (a word longer than that stands alone), each continuation indented as its line
// and by two more; width 0 leaves it as it is. Counts UTF-8 characters, not bytes.
std::string wrapText(std::string_view text, std::size_t width);

// True when a broken finding has a repair that --fix runs.
bool anyRepair(std::span<const finding> findings);

}  // namespace brenvale::registration
