#pragma once

#include <cstdint>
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
};

// True when no finding is broken.
bool allHold(std::span<const finding> findings);

// The findings as one JSON document on one line: "ok", each finding with its link's name, the
// panels and other native-messaging extensions found in the browsers' profiles, and the
// extensions assumed to be the panel when none was found.
void printJson(std::span<const finding> findings, const profileFindings& found,
               std::span<const std::string> assumed, std::ostream& out);

// What check found, in one line: that every link holds, or the first broken link: its browser
// and what is wrong, or what a host's answer means.
std::string summarise(std::span<const finding> findings, std::string_view mode);

// The findings under a heading for each browser and each host, then how many links hold; mode
// is the installation that was asked; closing, when not empty, is the last line.
void printText(std::span<const finding> findings, std::string_view mode, std::string_view closing,
               std::ostream& out);

}  // namespace brenvale::registration
