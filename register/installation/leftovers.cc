#include "register/installation/leftovers.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/platform.h"
#include "base/scratch_name.h"
#include "channel/native_host.h"
#include "register/installation/copies.h"
#include "register/system/created.h"
#include "register/system/files.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

void addFolder(std::vector<fs::path>& folders, const fs::path& folder) {
  if (folder.empty()) return;
  if (std::ranges::none_of(folders, [&](const fs::path& f) { return samePath(f, folder); }))
    folders.push_back(folder);
}

// The browsers' folders for registrations that are files (Linux, macOS): the user's, and with
// scope::system the machine's too.
std::vector<fs::path> listRegistrationFolders(scope locked) {
  std::vector<fs::path> folders;
  for (const browser b : allBrowsers)
    for (const scope where : {scope::user, scope::system})
      if (where == scope::user || locked == scope::system)
        if (auto folder = findRegistrationFolder({findOwner(thisFamily, where, b), where});
            folder && *folder)
          addFolder(folders, **folder);
  return folders;
}

// The leftover of a run that has ended, or nullopt.
std::optional<scratchName> readLeftover(const fs::directory_entry& entry) {
  auto parts = readScratchName(platform::pathToUtf8(entry.path().filename()));
  if (!parts || parts->RunID == platform::currentRunID() || platform::runGoingOn(parts->RunID))
    return std::nullopt;
  return parts;
}

std::vector<fs::directory_entry> listEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code code;
  for (fs::directory_iterator entry(folder, code), last; !code && entry != last;
       entry.increment(code))
    entries.push_back(*entry);
  return entries;
}

void addCleared(std::vector<leftover>& out, const fs::path& what, std::string done) {
  out.push_back({what, std::move(done)});
}

// The temporary files and the former entries kept for an undo, beside the files in ours.
void clearScratchFiles(const fs::path& folder, const std::vector<std::string>& ours,
                       std::vector<leftover>& out) {
  for (const fs::directory_entry& entry : listEntries(folder)) {
    const auto found = readLeftover(entry);
    std::error_code code;
    if (!found || std::ranges::find(ours, found->FileName) == ours.end() ||
        fs::is_directory(entry.symlink_status(code)))
      continue;
    const fs::path original = folder / platform::pathFromUtf8(found->FileName);
    if (found->Kind == "kept" && !fs::exists(fs::symlink_status(original, code))) {
      fs::rename(entry.path(), original, code);
      if (!code) addCleared(out, entry.path(), "put back as " + showPath(original));
    } else if (fs::remove(entry.path(), code)) {
      addCleared(out, entry.path(), "removed");
    }
  }
}

// The folders that createFolders was making under a scratch name on the way to folder.
void clearScratchFolders(const fs::path& folder, std::vector<leftover>& out) {
  for (fs::path below = folder; below.has_parent_path() && below != below.parent_path();
       below = below.parent_path()) {
    const std::string name = platform::pathToUtf8(below.filename());
    for (const fs::directory_entry& entry : listEntries(below.parent_path())) {
      const auto found = readLeftover(entry);
      std::error_code code;
      if (!found || found->Kind != "tmp" || found->FileName != name ||
          !fs::is_directory(entry.symlink_status(code)))
        continue;
      if (fs::remove_all(entry.path(), code) > 0 && !code) addCleared(out, entry.path(), "removed");
    }
  }
}

// Empty folders named by an extension id: made for a copy that was never written.
void clearEmptyCopyFolders(const fs::path& folder, std::vector<leftover>& out) {
  for (const fs::directory_entry& entry : listEntries(folder)) {
    std::error_code code;
    if (validExtensionID(platform::pathToUtf8(entry.path().filename())) &&
        fs::is_directory(entry.symlink_status(code)) && fs::is_empty(entry.path(), code) &&
        fs::remove(entry.path(), code))
      addCleared(out, entry.path(), "removed");
  }
}

}  // namespace

std::vector<leftover> clearLeftovers(const installation& here, scope locked) {
  std::vector<leftover> out;
  const std::vector<std::string> ours{platform::pathToUtf8(here.Main.Program.filename()),
                                      manifestFileName(), createdRecordName()};
  const std::vector<fs::path> registrations = listRegistrationFolders(locked);
  // Where copies are: the machine's folder only for a run that holds the machine's lock.
  std::vector<fs::path> roots{here.Folder, here.OwnCopies};
  if (locked == scope::system) roots.push_back(here.MachineCopies);
  std::vector<fs::path> folders;
  for (const fs::path& root : roots) addFolder(folders, root);
  // Every folder named by an extension id, also one whose copy was never written in full.
  for (const fs::path& root : roots)
    for (const fs::directory_entry& entry : listEntries(root))
      if (validExtensionID(platform::pathToUtf8(entry.path().filename())))
        addFolder(folders, entry.path());
  for (const fs::path& folder : registrations) addFolder(folders, folder);
  for (const fs::path& folder : folders) clearScratchFiles(folder, ours, out);

  for (const fs::path& folder : registrations) clearScratchFolders(folder, out);
  for (const fs::path& root : roots)
    if (!root.empty() && !samePath(root, here.Folder)) clearScratchFolders(root, out);
  for (const fs::path& root : roots)
    if (!root.empty()) clearEmptyCopyFolders(root, out);
  removeOwnCopiesFolder(here);
  return out;
}

}  // namespace brenvale::registration
