#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "register/browsers/locations.h"

// This installation of the host: the program the browsers start, the manifest beside it, and
// the copies of both that install makes for further extensions, each in a folder named by the
// extension's id: beside the program, or, where this user cannot write there (a package's
// folder, Program Files), in this user's own folder. The host admits exactly one extension,
// from the manifest beside it, so each extension id needs a program of its own.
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
  // This user's own folder for copies, <user data folder>/<host name>; empty when this user has
  // no data folder (platform::userDataDirectory).
  std::filesystem::path OwnCopies;
  // The machine's folder for the copies that machine-wide registrations use where the host's
  // folder cannot be written (machineCopiesFolder); empty where there is none.
  std::filesystem::path MachineCopies;
};

// The installation of the host program at host, an absolute path.
installation describeInstallation(const std::filesystem::path& host);

// Where the copy for id is, or goes, for registrations of where: <folder>/<id>/<the host's file
// name>, with its manifest beside it. The folder is the one of an existing copy for id (for
// scope::system, not one in OwnCopies, which only this user may run), else the host's folder
// where this user may write into it, else OwnCopies for scope::user and MachineCopies for
// scope::system, else the host's folder.
hostPlace placeCopy(const installation& here, std::string_view id, scope where);

// The copies there are: folders beside the host, in OwnCopies and in MachineCopies named by an
// extension id that hold a file of the host's name. In the order of their ids, beside the host
// first.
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
