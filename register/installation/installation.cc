/*
 * Works out where the host, its manifest and its per-extension copies lie, and finds which of
 * these places a registration leads to. It only computes paths and looks at the disk; nothing is
 * created or changed. describeInstallation fixes the folders, which the other functions search,
 * and an empty path among them stands for a folder that does not exist for this user or machine.
 */
#include "register/installation/installation.h"

#include <algorithm>
#include <system_error>

#include "base/platform.h"
#include "channel/native_host.h"
#include "register/system/system.h"

namespace brenvale::registration {

namespace fs = std::filesystem;

namespace {

// The copy keeps the host's file name, and findCopiesIn relies on that to recognise it.
hostPlace placeCopyIn(const installation& here, const fs::path& folder, std::string_view id) {
  const fs::path copyFolder = folder / platform::pathFromUtf8(id);
  return {std::string(id), copyFolder / here.Main.Program.filename(),
          copyFolder / platform::pathFromUtf8(manifestFileName())};
}

// The copies in one folder, in the order of their ids.
void findCopiesIn(const installation& here, const fs::path& folder, std::vector<hostPlace>& into) {
  if (folder.empty()) return;
  std::vector<hostPlace> copies;
  std::error_code code;
  // The error code keeps a missing or unreadable folder from throwing: the loop ends and what was
  // found so far counts.
  for (fs::directory_iterator entry(folder, code), last; !code && entry != last;
       entry.increment(code)) {
    const std::string name = platform::pathToUtf8(entry->path().filename());
    if (!validExtensionID(name)) continue;
    const hostPlace copy = placeCopyIn(here, folder, name);
    // A folder named by an id but without the program is no copy; a failed check counts as absent
    // too.
    std::error_code ignored;
    if (fs::exists(copy.Program, ignored)) copies.push_back(copy);
  }
  // Directory order is unspecified. Sorting each folder's own list before appending leaves the
  // order of the folders intact.
  std::ranges::sort(copies, {}, &hostPlace::ID);
  into.insert(into.end(), copies.begin(), copies.end());
}

}  // namespace

installation describeInstallation(const fs::path& host) {
  const fs::path folder = host.parent_path();
  auto data = platform::userDataDirectory();
  return {{"", host, folder / platform::pathFromUtf8(manifestFileName())},
          folder,
          data ? *data / platform::pathFromUtf8(hostName) : fs::path(),
          machineCopiesFolder()};
}

hostPlace placeCopy(const installation& here, std::string_view id, scope where) {
  // An existing copy wins, so an id does not get a second program elsewhere. A copy lies at
  // root/id/program, so two parent steps from the program give the root that is compared with
  // OwnCopies.
  for (const hostPlace& copy : findCopies(here))
    if (copy.ID == id && (where == scope::user || here.OwnCopies.empty() ||
                          !samePath(copy.Program.parent_path().parent_path(), here.OwnCopies)))
      return copy;
  const fs::path& own = where == scope::user ? here.OwnCopies : here.MachineCopies;
  // With no own folder the host's folder is the answer even when it is not writable, so the result
  // is never a path without a root.
  const bool beside = writableFolder(here.Folder) || own.empty();
  return placeCopyIn(here, beside ? here.Folder : own, id);
}

std::vector<hostPlace> findCopies(const installation& here) {
  std::vector<hostPlace> copies;
  findCopiesIn(here, here.Folder, copies);
  // A folder equal to the host's was searched above; searching it again would list its copies
  // twice.
  for (const fs::path& folder : {here.OwnCopies, here.MachineCopies})
    if (!samePath(folder, here.Folder)) findCopiesIn(here, folder, copies);
  return copies;
}

std::vector<hostPlace> listPlaces(const installation& here) {
  std::vector<hostPlace> places{here.Main};
  for (hostPlace& copy : findCopies(here)) places.push_back(std::move(copy));
  return places;
}

namespace {

// The same file, also when one of the names goes through a link.
bool sameFile(const fs::path& a, const fs::path& b) {
  // An empty path matches nothing, so a registration lacking a manifest or program cannot match
  // through it.
  if (a.empty() || b.empty()) return false;
  if (samePath(a, b)) return true;
  std::error_code code;
  // Follows links in the part of the path that exists, so a file that is gone can still be
  // compared.
  const fs::path realA = fs::weakly_canonical(a, code);
  if (code) return false;
  const fs::path realB = fs::weakly_canonical(b, code);
  return !code && samePath(realA, realB);
}

}  // namespace

// Either match is enough, and the first place in the list wins.
std::optional<hostPlace> findPlace(const std::vector<hostPlace>& places, const fs::path& manifest,
                                   const fs::path& program) {
  for (const hostPlace& place : places)
    if (sameFile(manifest, place.Manifest) || sameFile(program, place.Program)) return place;
  return std::nullopt;
}

std::string describePlace(const hostPlace& place) {
  if (place.ID.empty()) return "the host " + showPath(place.Program);
  return "the copy for " + originFor(place.ID) + " " + showPath(place.Program);
}

}  // namespace brenvale::registration
