#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// This installation of the host: the program the browsers start, the manifest beside it, and
// the copies of both that install makes for further extensions, each in a folder named by the
// extension's id beside the program. The host admits exactly one extension, from the manifest
// beside it, so each extension id needs a program of its own.
namespace brenvale::registration {

// A program of this installation with its manifest beside it: the host itself, or the copy
// for one extension.
struct hostPlace {
  std::string ID;  // the copy's extension id; empty for the host itself
  std::filesystem::path Program;
  std::filesystem::path Manifest;
  friend bool operator==(const hostPlace&, const hostPlace&) = default;
};

struct installation {
  hostPlace Main;
  std::filesystem::path Folder;  // the host's folder
};

// The installation of the host program at host, an absolute path.
installation describeInstallation(const std::filesystem::path& host);

// Where the copy for id goes: <folder>/<id>/<the host's file name>, with its manifest beside it.
hostPlace placeCopy(const installation& here, std::string_view id);

// The copies there are: folders beside the host named by an extension id that hold a file of
// the host's name. In the order of their ids.
std::vector<hostPlace> findCopies(const installation& here);

// The host itself and then each copy.
std::vector<hostPlace> listPlaces(const installation& here);

// The place of this installation that a registration leads to: the one whose manifest it
// names, or whose program its manifest names. nullopt when it leads elsewhere.
std::optional<hostPlace> findPlace(const std::vector<hostPlace>& places,
                                   const std::filesystem::path& manifest,
                                   const std::filesystem::path& program);

// "the host /x/brenvale-host" or "the copy for chrome-extension://<id>/ /x/<id>/brenvale-host".
std::string describePlace(const hostPlace& place);

}  // namespace brenvale::registration
