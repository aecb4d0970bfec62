#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "register/browsers/browser.h"
#include "register/browsers/browser_rules.h"
#include "register/installation/installation.h"
#include "register/browsers/manifest.h"
#include "register/system/system.h"

// What the browsers find when they look for the host, read as they read it: each browser's
// registrations for the user and for the machine, the manifest each one names, the program
// that one names, and which registration the browser takes; and what the host finds beside
// itself. status, check, install and uninstall all stand on it.
namespace brenvale::registration {

// One thing wrong at a link, and what the extension gets because of it.
struct defect {
  std::string Text;          // what is wrong, e.g. "its type is \"pipe\", not \"stdio\""
  std::string_view Outcome;  // the browser's message or the host's sentence; empty if neither
};

// A registered manifest, read as the browser reads it.
struct manifestReview {
  std::filesystem::path File;
  hostManifest Content;
  std::filesystem::path Program;      // its path as the browser resolves it; empty when unusable
  std::optional<std::string> Origin;  // the first origin it allows, when it allows any
  std::vector<std::string> Origins;   // every origin it allows: the browser admits each
  std::vector<defect> Defects;        // none when the browser starts Program for Origin
};

// Reads a manifest file as the browser reads the one a registration names (browser_rules.h).
manifestReview reviewManifest(const std::filesystem::path& file);

// What a browser finds at one of the places it looks: a registry key, or a manifest in a folder.
struct registrationReview {
  target Registration;
  std::string Where;                // as describeLocation() gives it
  std::optional<error> Unreadable;  // why the place could not be looked at
  bool Present = false;             // the browser takes this registration and looks no further
  std::optional<error> PassedOver;  // why what is there is passed over by the browser
  manifestReview Manifest;          // when Present
  std::optional<hostPlace> Own;     // the place of this installation it leads to, if any
};

// What one browser finds: its places in the order it looks, and the one it takes.
struct browserReview {
  browser Browser;
  std::vector<std::size_t> Places;   // into review::Registrations: for the user, machine-wide
  std::optional<std::size_t> Taken;  // the first of them that is Present
};

struct review {
  std::vector<registrationReview> Registrations;  // each place once
  std::vector<browserReview> Browsers;            // in the order asked for
};

// Looks now at both places of each browser of browsers; places are this installation's.
review reviewRegistrations(std::span<const browser> browsers, const std::vector<hostPlace>& places);

// What the host finds beside a program: the manifest it reads to admit its caller.
struct besideReview {
  std::filesystem::path Manifest;
  result<std::string> Admits;  // the one origin it admits, or why it admits none
};

besideReview reviewBeside(const std::filesystem::path& program);

// The registration of review that b takes, or null.
const registrationReview* findTaken(const review& all, const browserReview& b);

// The Present registrations that lead to place.
std::vector<const registrationReview*> findUses(const review& all, const hostPlace& place);

// "for you" or "machine-wide".
std::string_view describeScope(scope where);

}  // namespace brenvale::registration
