#include "register/installation.h"

#include <algorithm>
#include <system_error>

#include "base/platform.h"
#include "channel/native_host.h"
#include "register/system.h"

namespace brenvale::registration {

namespace fs = std::filesystem;

installation describeInstallation(const fs::path& host) {
  const fs::path folder = host.parent_path();
  return {{"", host, folder / platform::pathFromUtf8(manifestFileName())}, folder};
}

hostPlace placeCopy(const installation& here, std::string_view id) {
  const fs::path folder = here.Folder / platform::pathFromUtf8(id);
  return {std::string(id), folder / here.Main.Program.filename(),
          folder / platform::pathFromUtf8(manifestFileName())};
}

std::vector<hostPlace> findCopies(const installation& here) {
  std::vector<hostPlace> copies;
  std::error_code code;
  for (fs::directory_iterator entry(here.Folder, code), last; !code && entry != last;
       entry.increment(code)) {
    const std::string name = platform::pathToUtf8(entry->path().filename());
    if (!validExtensionID(name)) continue;
    const hostPlace copy = placeCopy(here, name);
    std::error_code ignored;
    if (fs::exists(copy.Program, ignored)) copies.push_back(copy);
  }
  std::ranges::sort(copies, {}, &hostPlace::ID);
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
  if (a.empty() || b.empty()) return false;
  if (samePath(a, b)) return true;
  std::error_code code;
  const fs::path realA = fs::weakly_canonical(a, code);
  if (code) return false;
  const fs::path realB = fs::weakly_canonical(b, code);
  return !code && samePath(realA, realB);
}

}  // namespace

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
