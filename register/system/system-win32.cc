/*
 * Registers the host on Windows as a registry key whose default value is the manifest's path.
 * Writing creates the missing keys from the top down and records those above the host's key in a
 * value beside the path. Removing moves that record one key up before deleting the host's key;
 * removeCreated then deletes the recorded keys from the innermost out, again moving the record
 * ahead of each deletion, so that findUnfinished can find what a stopped run left. Writing and
 * removing add their reversal to the undoLog, removeCreated does not, so it must wait until
 * nothing will be undone.
 */
#include <windows.h>

#include <algorithm>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/scratch_name.h"
#include "channel/native_host.h"
#include "register/system/created.h"
#include "register/system/steps.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// Borrows the conversion that paths have, also for key names and records, which are no file paths.
std::wstring widen(std::string_view text) { return platform::pathFromUtf8(text).native(); }

// The second code means that a folder above is missing, so the file is not there either.
bool absent(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Root is for the registry calls, Name for messages and for the key names handed out through
// created.
struct hive {
  HKEY Root;
  std::string_view Name;
};

// readKeyName compares against these same names, so a key name composed with one of them can be
// split again.
hive chooseHive(scope where) {
  if (where == scope::system) return {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"};
  return {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"};
}

// The host's key below the hive, e.g. Software\Google\Chrome\NativeMessagingHosts\<host name>.
std::string composeKeyPath(const target& t) {
  return std::string(hostsKey(t.Owner)) + "\\" + std::string(hostName);
}

std::string showKey(const target& t) {
  return std::string(chooseHive(t.Where).Name) + "\\" + composeKeyPath(t);
}

// An open registry key, closed when it goes.
struct openKey {
  HKEY Handle = nullptr;
  openKey() = default;
  // Two copies would close the same handle twice.
  openKey(const openKey&) = delete;
  openKey& operator=(const openKey&) = delete;
  ~openKey() {
    if (Handle != nullptr) RegCloseKey(Handle);
  }
};

// Type and raw bytes as the registry gave them, so that an undo can put back a value of any type
// unchanged, not just text.
struct value {
  DWORD Type = REG_NONE;
  std::vector<BYTE> Data;
};

// The default value of an open key; nullopt when it has none.
result<std::optional<value>> readDefaultValue(HKEY key, std::string_view shownName) {
  // The size is asked first and the data read after, and another program may change the value in
  // between. Four tries, then it is an error instead of an endless loop.
  for (int attempt = 0; attempt < 4; ++attempt) {
    value v;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &v.Type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<value>();
    if (status != ERROR_SUCCESS)
      return platform::systemFailure(failure::unreadable,
                                     "cannot read the key " + std::string(shownName),
                                     static_cast<DWORD>(status));
    v.Data.resize(size);
    status = RegQueryValueExW(key, nullptr, nullptr, &v.Type, v.Data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<value>();
    if (status != ERROR_SUCCESS)
      return platform::systemFailure(failure::unreadable,
                                     "cannot read the key " + std::string(shownName),
                                     static_cast<DWORD>(status));
    // The value may have shrunk since the first call, so the data is cut to the bytes really read.
    v.Data.resize(size);
    return std::optional<value>(std::move(v));
  }
  return fail(failure::unreadable,
              "cannot read the key " + std::string(shownName) + ": it keeps changing");
}

// A null name means the default value. size is in bytes and, for text, has to count the
// terminating zero.
LSTATUS setDefaultValue(HKEY key, DWORD type, const BYTE* data, std::size_t size) {
  return RegSetValueExW(key, nullptr, 0, type, data, static_cast<DWORD>(size));
}

// The value of the host's key that records the keys above it that install created.
constexpr const wchar_t* createdValueName = L"CreatedByInstall";

// No key, no record, another type or more than 65536 bytes all give an empty list, and callers
// then treat the key as one without a record.
std::vector<std::string> readCreated(HKEY root, const std::wstring& keyPath) {
  openKey key;
  if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key.Handle) != ERROR_SUCCESS)
    return {};
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key.Handle, createdValueName, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ || size > 65536)
    return {};
  // One character more than the size needs, which also covers an odd size: 7 bytes give 3 + 1
  // characters, room for 8 bytes.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.Handle, createdValueName, nullptr, &type,
                       reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
    return {};
  // size now holds the bytes read. The registry does not ensure a terminating zero, so any number
  // of them, none included, is stripped.
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return readCreatedRecord(platform::pathToUtf8(std::filesystem::path(text)));
}

}  // namespace

// An empty path: there is no such folder on Windows.
fs::path machineCopiesFolder() { return {}; }

// Compares text only, without looking at the disk. lexically_normal also turns / into \, so
// C:/Tools/a and c:\tools\A match.
bool samePath(const fs::path& a, const fs::path& b) {
  // File names on Windows ignore letter case.
  return CompareStringOrdinal(a.lexically_normal().c_str(), -1, b.lexically_normal().c_str(), -1,
                              TRUE) == CSTR_EQUAL;
}

bool writableFolder(const fs::path& folder) {
  // Windows tells what a user may do only by trying: a file that goes as soon as it is closed.
  const fs::path probe = folder / platform::pathFromUtf8(composeScratchName(
                                      "probe", platform::currentRunID(), 0, "tmp"));
  // CREATE_NEW never opens a file that is already there, so the flag that deletes on close can
  // only hit the probe itself.
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // A probe of this name already standing there is a clash of names, not a refusal, and counts as
  // writable.
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(file);
  return true;
}

// Ownership is not looked up on Windows: every file counts as this user's, and describeOwnerOf
// answers to match.
bool ownedByThisUser(const fs::path&) { return true; }

std::string describeOwnerOf(const fs::path&) { return "you"; }

result<bool> removeFile(const fs::path& file) {
  if (DeleteFileW(file.c_str())) return true;
  // Fetched before the message is put together, since calls made for that could overwrite the
  // thread's last error.
  const DWORD code = GetLastError();
  if (absent(code)) return false;
  return platform::systemFailure(failure::unwritable, "cannot remove " + showPath(file), code);
}

// nullopt when nothing stands at file, otherwise the second name. file itself may be in place
// (linked) or gone (moved) afterwards; restoreEntry handles either.
result<std::optional<fs::path>> keepAside(const fs::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (absent(code)) return std::optional<fs::path>();
    return platform::systemFailure(failure::unwritable, "cannot write " + showPath(file), code);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return fail(failure::unwritable, "cannot write " + showPath(file) + ": a folder stands there");
  const std::string name = platform::pathToUtf8(file.filename());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path kept =
        file.parent_path() /
        platform::pathFromUtf8(composeScratchName(name, platform::currentRunID(), attempt, "kept"));
    // A second name for the file itself, so that it stays in place; a link (a reparse point)
    // would be followed by that, so it, and a file where the volume has no second names, moves
    // aside instead until the new file takes its place.
    const auto taken = [] {
      // Has to be called straight after the failed call, before anything else sets the last error.
      const DWORD code = GetLastError();
      return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    };
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      if (CreateHardLinkW(kept.c_str(), file.c_str(), nullptr)) return kept;
      // A taken name calls for the next attempt; any other failure of the link falls through to
      // the move.
      if (taken()) continue;
    }
    // Without flags the move neither replaces a file at kept nor copies to another volume, so a
    // taken name shows up as an error.
    if (MoveFileExW(file.c_str(), kept.c_str(), 0)) return kept;
    if (taken()) continue;
    return platform::systemFailure(failure::unwritable, "cannot write " + showPath(file),
                                   GetLastError());
  }
  return fail(failure::unwritable, "cannot write " + showPath(file) + ": no free name beside it");
}

// On success the name file is free, whatever stood there, a folder included.
result<std::optional<fs::path>> moveAside(const fs::path& file) {
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (absent(code)) return std::optional<fs::path>();
    return platform::systemFailure(failure::unwritable, "cannot write " + showPath(file), code);
  }
  const std::string name = platform::pathToUtf8(file.filename());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path kept =
        file.parent_path() /
        platform::pathFromUtf8(composeScratchName(name, platform::currentRunID(), attempt, "kept"));
    // The move itself finds out whether the name is free, so no look beforehand is needed.
    if (MoveFileExW(file.c_str(), kept.c_str(), 0)) return kept;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) continue;
    return platform::systemFailure(failure::unwritable, "cannot write " + showPath(file), code);
  }
  return fail(failure::unwritable, "cannot write " + showPath(file) + ": no free name beside it");
}

result<void> restoreEntry(const std::optional<fs::path>& kept, const fs::path& file) {
  if (!kept) {
    // A file already gone is what the undo wants, so it is no failure.
    if (!DeleteFileW(file.c_str()) && !absent(GetLastError()))
      return platform::lastSystemFailure(failure::unwritable);
    return {};
  }
  // The new file usually stands at file by now, so the move must be allowed to replace it.
  // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
  if (!MoveFileExW(kept->c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return platform::lastSystemFailure(failure::unwritable);
  // When file was still the kept file itself, both names may remain.
  if (!DeleteFileW(kept->c_str()) && !absent(GetLastError()))
    return platform::lastSystemFailure(failure::unwritable);
  return {};
}

// The registration is a registry key, so there is no folder to name; that is an empty answer, not
// an error.
result<std::optional<fs::path>> findRegistrationFolder(const target&) {
  return std::optional<fs::path>();
}

result<std::string> describeLocation(const target& t) { return showKey(t); }

// Only the manifest's path goes into the registry; its text is ignored here. Steps done before a
// failure stay in log for the caller to roll back.
result<void> writeRegistration(const target& t, const fs::path& manifestFile, std::string_view,
                               undoLog& log) {
  const hive h = chooseHive(t.Where);
  const std::string full = composeKeyPath(t);

  // Key by key, so that undoing removes exactly the keys this run created.
  openKey key;
  // Set anew in each pass, so after the loop it tells whether the host's own key, the last one, is
  // new.
  bool created = false;
  std::vector<std::string> createdAbove;  // the keys above the host's that were missing
  // Each pass takes one more part of the path: Software\A\B gives Software, then Software\A, and
  // then find answers npos, substr takes the whole path and the loop ends.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = full.find('\\', end + 1);
    const std::string prefix = full.substr(0, end);
    const std::string shownPrefix = std::string(h.Name) + "\\" + prefix;
    const std::wstring widePrefix = widen(prefix);
    openKey step;
    DWORD disposition = 0;
    // Only the host's key gets values. Asking for more on the keys above could fail where the user
    // may merely read them.
    const REGSAM access =
        end == std::string::npos ? KEY_QUERY_VALUE | KEY_SET_VALUE : KEY_QUERY_VALUE;
    const LSTATUS status =
        RegCreateKeyExW(h.Root, widePrefix.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                        nullptr, &step.Handle, &disposition);
    if (status != ERROR_SUCCESS)
      return platform::systemFailure(failure::unwritable, "cannot create the key " + shownPrefix,
                                     static_cast<DWORD>(status));
    created = disposition == REG_CREATED_NEW_KEY;
    if (created && end != std::string::npos) createdAbove.push_back(prefix);
    if (created)
      log.add({"remove the key " + shownPrefix, [root = h.Root, widePrefix] {
                 // RegDeleteKeyW refuses a key with subkeys, so these entries work only when
                 // undone in reverse, innermost first. A key already gone counts as undone.
                 const LSTATUS removed = RegDeleteKeyW(root, widePrefix.c_str());
                 if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
                   return result<void>(platform::systemFailure(failure::unwritable, {},
                                                               static_cast<DWORD>(removed)));
                 return result<void>();
               }});
    // key takes over the new handle, and step closes the former one at the end of the pass. After
    // the loop key is the host's key.
    std::swap(key.Handle, step.Handle);
  }

  const std::string shownName = showKey(t);
  // A key this run created goes as a whole, and says at once which keys above it uninstall may
  // take away with it.
  if (created && !createdAbove.empty()) {
    // The stored size counts the terminating zero: a record of 10 characters takes 11 * 2 = 22
    // bytes.
    const std::wstring record = widen(composeCreatedRecord(createdAbove));
    const LSTATUS noted = RegSetValueExW(key.Handle, createdValueName, 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(record.c_str()),
                                         static_cast<DWORD>((record.size() + 1) * sizeof(wchar_t)));
    if (noted != ERROR_SUCCESS)
      return platform::systemFailure(failure::unwritable, "cannot write to the key " + shownName,
                                     static_cast<DWORD>(noted));
  }
  // Read before it is overwritten, as the undo needs it. If this fails, the value has not been
  // touched.
  auto previous = readDefaultValue(key.Handle, shownName);
  if (!previous) return previous.error();
  const std::wstring& path = manifestFile.native();
  const LSTATUS set =
      setDefaultValue(key.Handle, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                      (path.size() + 1) * sizeof(wchar_t));
  if (set != ERROR_SUCCESS)
    return platform::systemFailure(failure::unwritable,
                                   "cannot set the default value of the key " + shownName,
                                   static_cast<DWORD>(set));
  // In a key that was there, the value goes back.
  if (created) return {};
  // An empty old means that the key had no default value, so the undo deletes the new one instead
  // of leaving an empty text. The function opens the key again by its path, because the handle
  // used here is closed by then.
  log.add({"put back the default value of the key " + shownName,
           [root = h.Root, widePath = widen(full), old = std::move(*previous)]() -> result<void> {
             openKey k;
             LSTATUS status = RegOpenKeyExW(root, widePath.c_str(), 0, KEY_SET_VALUE, &k.Handle);
             if (status == ERROR_SUCCESS)
               status =
                   old ? setDefaultValue(k.Handle, old->Type, old->Data.data(), old->Data.size())
                       : RegDeleteValueW(k.Handle, nullptr);
             if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
               return platform::systemFailure(failure::unwritable, {}, static_cast<DWORD>(status));
             return {};
           }});
  return {};
}

namespace {

// A key that a record names: its hive and its path below it, from "HKEY_...\\path".
struct namedKey {
  HKEY Root = nullptr;
  std::string Hive;
  std::string Path;
};

// Splits at the first backslash: HKEY_CURRENT_USER\Software\A gives the user's hive and
// Software\A. A name without a backslash, or with a hive other than the two used here, gives
// nullopt.
std::optional<namedKey> readKeyName(const std::string& name) {
  const std::size_t slash = name.find('\\');
  if (slash == std::string::npos) return std::nullopt;
  const std::string hiveName = name.substr(0, slash);
  for (const scope where : {scope::system, scope::user})
    if (hiveName == chooseHive(where).Name)
      return namedKey{chooseHive(where).Root, hiveName, name.substr(slash + 1)};
  return std::nullopt;
}

// Software\A gives Software, and Software gives an empty string, which ends the walk in
// findUnfinished.
std::string parentKey(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Registry key names ignore letter case, so a record matches however its names are spelled.
bool listed(const std::vector<std::string>& keys, const std::string& key) {
  return std::ranges::any_of(keys, [&](const std::string& k) {
    return CompareStringOrdinal(widen(k).c_str(), -1, widen(key).c_str(), -1, TRUE) == CSTR_EQUAL;
  });
}

// The keys a record in key names, below its hive, when it is one that names key itself.
std::optional<std::vector<std::string>> readRecordOf(HKEY root, const std::string& key) {
  // A record in the host's own key names only the keys above it, so it is turned down here. One
  // that has moved up names the key it now stands in.
  std::vector<std::string> keys = readCreated(root, widen(key));
  if (!listed(keys, key)) return std::nullopt;
  return keys;
}

// Replaces a record that is already there, but never creates the key: a missing one comes back as
// an error code.
LSTATUS writeRecord(HKEY root, const std::string& key, const std::vector<std::string>& keys) {
  openKey k;
  LSTATUS status = RegOpenKeyExW(root, widen(key).c_str(), 0, KEY_SET_VALUE, &k.Handle);
  if (status != ERROR_SUCCESS) return status;
  const std::wstring record = widen(composeCreatedRecord(keys));
  return RegSetValueExW(k.Handle, createdValueName, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(record.c_str()),
                        static_cast<DWORD>((record.size() + 1) * sizeof(wchar_t)));
}

// What a key holds: whether it is there, and whether it holds anything but a record.
struct keyContent {
  bool There = false;
  bool OnlyRecord = false;  // no subkey, and no value but the record, if any
};

// Tells whether a key may be deleted without losing what somebody else put there. In doubt, when
// its content cannot be counted, it answers no.
keyContent lookInto(HKEY root, const std::string& key) {
  openKey k;
  if (RegOpenKeyExW(root, widen(key).c_str(), 0, KEY_QUERY_VALUE, &k.Handle) != ERROR_SUCCESS)
    return {};
  DWORD subkeys = 0, values = 0;
  if (RegQueryInfoKeyW(k.Handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return {true, false};
  // The one value allowed is the record, so a second one must be somebody else's. A default value
  // that is set counts as well.
  if (subkeys != 0 || values > 1) return {true, false};
  if (values == 0) return {true, true};
  DWORD type = 0;
  // Exactly one value is left at this point; asking for the record by name tells whether it is
  // that one.
  const bool record =
      RegQueryValueExW(k.Handle, createdValueName, nullptr, &type, nullptr, nullptr) ==
      ERROR_SUCCESS;
  return {true, record};
}

// One record's keys that are left, and which key holds it.
struct createdChain {
  HKEY Root;
  std::string Hive;
  // Moves up along with the record, so that removeCreated knows where to delete it if the chain
  // cannot be finished.
  std::string Holder;
  std::vector<std::string> Left;  // innermost first
};

// Takes the innermost key of chain away if it holds nothing else; false when it cannot go yet.
// The record moves up first where the key above is one of the chain's; a key goes with the
// values in it at once, the last with its record.
bool takeInnermost(createdChain& chain) {
  // Left must not be empty; the loop in removeCreated checks that before each call.
  const std::string key = chain.Left.front();
  const keyContent content = lookInto(chain.Root, key);
  // Already gone, perhaps through another chain or a run that was stopped: dropping it from the
  // list counts as progress.
  if (!content.There) {
    chain.Left.erase(chain.Left.begin());
    return true;
  }
  if (!content.OnlyRecord) return false;
  const bool holder = CompareStringOrdinal(widen(key).c_str(), -1, widen(chain.Holder).c_str(),
                                           -1, TRUE) == CSTR_EQUAL;
  const std::string above = parentKey(key);
  // Where the key above is not in the list, this is the last key of the chain, and its record goes
  // with it.
  if (holder && listed(chain.Left, above)) {
    // Written before the deletion, so a record exists at every moment. It still names key: a run
    // stopped between the two steps finds key again next time, or finds it gone and just drops it.
    if (writeRecord(chain.Root, above, chain.Left) != ERROR_SUCCESS) return false;
    noteStep("moved the record of " + chain.Hive + "\\" + key + " up into " + above);
    chain.Holder = above;
  }
  // Fails if the key has gained a subkey since lookInto; it then stays in the list.
  if (RegDeleteKeyW(chain.Root, widen(key).c_str()) != ERROR_SUCCESS) return false;
  noteStep("removed the key " + chain.Hive + "\\" + key);
  chain.Left.erase(chain.Left.begin());
  return true;
}

}  // namespace

// Deletes only the host's key. The keys above are left for removeCreated, which gets the place of
// their record through created. False means that there was no registration.
result<bool> removeRegistration(const target& t, std::vector<std::string>& created,
                                undoLog& log) {
  const hive h = chooseHive(t.Where);
  const std::string full = composeKeyPath(t);
  const std::string shownName = showKey(t);
  std::optional<value> former;
  {
    // Lives in a block of its own, so that the handle is closed before the key is deleted.
    openKey key;
    const LSTATUS opened =
        RegOpenKeyExW(h.Root, widen(full).c_str(), 0, KEY_QUERY_VALUE, &key.Handle);
    if (opened == ERROR_FILE_NOT_FOUND) return false;
    // Any other failure to open is not reported here; the code goes on to the deletion, which
    // decides.
    if (opened == ERROR_SUCCESS) {
      auto read = readDefaultValue(key.Handle, shownName);
      if (!read) return read.error();
      former = std::move(*read);
    }
  }
  const std::vector<std::string> above = readCreated(h.Root, widen(full));
  // The record of the keys above goes up into the one above first, so that it stays until
  // the last of them has gone.
  const std::string parent = parentKey(full);
  // False for a key without a record, as when all keys above it were there before the install.
  // Then nothing is written above and nothing is added to created.
  const bool moves = listed(above, parent);
  if (moves) {
    // Nothing has been changed up to here, so a failure needs no undo.
    if (const LSTATUS moved = writeRecord(h.Root, parent, above); moved != ERROR_SUCCESS)
      return platform::systemFailure(failure::unwritable,
                                     "cannot write to the key " + std::string(h.Name) + "\\" +
                                         parent,
                                     static_cast<DWORD>(moved));
  }
  const LSTATUS status = RegDeleteKeyW(h.Root, widen(full).c_str());
  if (status != ERROR_SUCCESS) {
    // The deletion did not take place, so the copy of the record just put into the parent is taken
    // back.
    if (moves) {
      openKey k;
      if (RegOpenKeyExW(h.Root, widen(parent).c_str(), 0, KEY_SET_VALUE, &k.Handle) ==
          ERROR_SUCCESS)
        RegDeleteValueW(k.Handle, createdValueName);
    }
    if (status == ERROR_FILE_NOT_FOUND) return false;
    return platform::systemFailure(failure::unwritable, "cannot remove the key " + shownName,
                                   static_cast<DWORD>(status));
  }
  // With the hive in front, the form that readKeyName takes apart.
  if (moves) created.push_back(std::string(h.Name) + "\\" + parent);
  // The key comes back with its default value and its record; the record above goes.
  log.add({"put back the key " + shownName,
           [root = h.Root, full, parent, moves, above, former]() -> result<void> {
             openKey k;
             LSTATUS made = RegCreateKeyExW(root, widen(full).c_str(), 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                            &k.Handle, nullptr);
             // Without a former value the key comes back without a default value, as it was.
             if (made == ERROR_SUCCESS && former)
               made = setDefaultValue(k.Handle, former->Type, former->Data.data(),
                                      former->Data.size());
             if (made == ERROR_SUCCESS && !above.empty()) {
               const std::wstring record = widen(composeCreatedRecord(above));
               made = RegSetValueExW(k.Handle, createdValueName, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(record.c_str()),
                                     static_cast<DWORD>((record.size() + 1) * sizeof(wchar_t)));
             }
             if (made != ERROR_SUCCESS)
               return platform::systemFailure(failure::unwritable, {}, static_cast<DWORD>(made));
             // Only after the host's key has its record again does the one above go. In the other
             // order a stop in between would lose the record.
             openKey up;
             if (moves && RegOpenKeyExW(root, widen(parent).c_str(), 0, KEY_SET_VALUE,
                                        &up.Handle) == ERROR_SUCCESS)
               RegDeleteValueW(up.Handle, createdValueName);
             return {};
           }});
  return true;
}

// Starts above the host's key, since a record in that key belongs to a registration still in
// place, and climbs to the top of the hive, adding each key whose record names itself.
void findUnfinished(const target& t, std::vector<std::string>& created) {
  const hive h = chooseHive(t.Where);
  for (std::string key = parentKey(composeKeyPath(t)); !key.empty(); key = parentKey(key))
    if (readRecordOf(h.Root, key)) created.push_back(std::string(h.Name) + "\\" + key);
}

void removeCreated(std::vector<std::string> created) {
  std::vector<createdChain> chains;
  for (const std::string& name : created) {
    const auto key = readKeyName(name);
    if (!key) continue;
    // Read again from the registry, not taken from the caller: a name whose key has no record of
    // itself by now is skipped.
    auto keys = readRecordOf(key->Root, key->Path);
    if (!keys) continue;
    // A key's name is longer than those of the keys above it.
    std::ranges::sort(*keys,
                      [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    chains.push_back({key->Root, key->Hive, key->Path, std::move(*keys)});
  }
  // Chains can block each other, hence the passes. Say one lists X\P and X, another X\Q: the first
  // takes X\P but stops at X, the second takes X\Q, and the next pass takes X. Each success
  // shortens a list, so this ends.
  for (bool progress = true; progress;) {
    progress = false;
    for (createdChain& chain : chains)
      while (!chain.Left.empty() && takeInnermost(chain)) progress = true;
  }
  // A key that holds what another has put there stays, and so do those above it: the record
  // has nothing more to name.
  for (const createdChain& chain : chains) {
    // A chain that was emptied needs nothing here, as its record went with its last key.
    openKey k;
    if (!chain.Left.empty() &&
        RegOpenKeyExW(chain.Root, widen(chain.Holder).c_str(), 0, KEY_SET_VALUE, &k.Handle) ==
            ERROR_SUCCESS &&
        RegDeleteValueW(k.Handle, createdValueName) == ERROR_SUCCESS)
      noteStep("removed the record of " + chain.Hive + "\\" + chain.Holder);
  }
}

// nullopt means that there is no key. The manifest's path is taken from the default value as it
// stands, without a look at whether the file exists.
result<std::optional<registered>> findRegistration(const target& t) {
  const std::string shownName = showKey(t);
  openKey key;
  const LSTATUS status = RegOpenKeyExW(chooseHive(t.Where).Root, widen(composeKeyPath(t)).c_str(),
                                       0, KEY_QUERY_VALUE, &key.Handle);
  if (status == ERROR_FILE_NOT_FOUND) return std::optional<registered>();
  if (status != ERROR_SUCCESS)
    return platform::systemFailure(failure::unreadable,
                                   "cannot open the key " + std::string(shownName),
                                   static_cast<DWORD>(status));
  auto found = readDefaultValue(key.Handle, shownName);
  if (!found) return found.error();
  registered r{shownName, {}, false};
  // A key without a default value still is a registration, one with an empty Manifest, so it can
  // be reported and removed.
  if (!*found) return std::optional<registered>(std::move(r));
  const value& v = **found;
  if (v.Type != REG_SZ && v.Type != REG_EXPAND_SZ)
    return fail(failure::invalidValue,
                "the key " + shownName + " holds no text in its default value");
  // The size is in bytes, so it is halved for characters; the zeros at the end are stripped
  // because they would become part of the path.
  std::wstring text(reinterpret_cast<const wchar_t*>(v.Data.data()),
                    v.Data.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (v.Type == REG_EXPAND_SZ && !text.empty()) {
    // With no buffer the call only tells how many characters it needs, the terminating zero
    // included.
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    std::wstring expanded(needed, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    // More than needed means that the variables grew between the two calls and the text did not
    // fit.
    if (length == 0 || length > needed)
      return platform::systemFailure(
          failure::unreadable, "cannot read the key " + std::string(shownName), GetLastError());
    // length counts the zero: %A%\m.json with A set to C:\x gives C:\x\m.json, so length is 12 and
    // 11 characters stay.
    expanded.resize(length - 1);
    text = std::move(expanded);
  }
  r.Manifest = fs::path(text);
  return std::optional<registered>(std::move(r));
}

}  // namespace brenvale::registration
