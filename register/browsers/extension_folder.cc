/*
 * Reads what an extension's folder tells of it. The manifest is decoded into an extensionManifest,
 * its name is resolved against the messages of the default locale, and the scripts, pages and JSON
 * files are searched for the host's name. showName needs the manifest that readExtensionManifest
 * gave, while the search needs only the folder. The caller sets the limits, and one byte budget is
 * shared by the files of a search. Trouble comes back as an error, a note or a search that is not
 * complete.
 */
#include "register/browsers/extension_folder.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "channel/native_host.h"
#include "json/decode.h"
#include "register/browsers/browser_json.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// Folders below an extension's own that are looked through, at most.
constexpr int mostDepth = 16;

// Bytes outside A to Z stay as they are, so UTF-8 text comes through intact and the result does
// not depend on the system's locale.
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The result is a view into text and lives no longer than it does.
std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  return text;
}

// A list of permissions: names, and for some permissions an object; only names are looked at.
result<void> readPermissions(json::reader& in, extensionManifest& manifest) {
  // Serves both permission lists, so the flag is set here but not cleared: the second list cannot
  // undo what the first one found.
  return forEachElement(in, [&](json::reader& at) -> result<void> {
    std::string permission;
    if (auto read = readStringIf(at, permission); !read) return read;
    if (permission == "nativeMessaging") manifest.NativeMessaging = true;
    return {};
  });
}

constexpr std::array<json::field<extensionManifest>, 5> manifestFields{{
    {"name", [](json::reader& in, extensionManifest& m) { return json::readText(in, m.Name); }},
    {"version",
     [](json::reader& in, extensionManifest& m) { return json::readText(in, m.Version); }},
    {"default_locale",
     [](json::reader& in, extensionManifest& m) { return json::readText(in, m.DefaultLocale); }},
    {"permissions", readPermissions},
    {"optional_permissions", readPermissions},
}};

// The characters of a message's key, as the browser allows them.
bool validKey(std::string_view key) {
  // '@' is allowed for the predefined keys, such as @@extension_id.
  return !key.empty() && std::ranges::all_of(key, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '@';
  });
}

// A locale folder's name: letters, digits, '_' and '-', so that it stays inside _locales.
bool validLocale(std::string_view locale) {
  // Dots and slashes are refused, so "../en" cannot lead out of the folder. An empty locale, as
  // from a manifest without default_locale, fails too.
  return !locale.empty() && std::ranges::all_of(locale, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// Each __MSG_key__ of text, in turn: key and where the reference starts and ends.
template <class Visit>
void forEachReference(std::string_view text, Visit&& visit) {
  // In "__MSG_app__ 2" the opening stands at 0, keyAt is 6 and closing is 9, so visit gets "app",
  // 0 and 11: the end lies just past the closing underscores.
  constexpr std::string_view opening = "__MSG_";
  for (std::size_t at = text.find(opening); at != std::string_view::npos;) {
    const std::size_t keyAt = at + opening.size();
    const std::size_t closing = text.find("__", keyAt);
    // With no closing after this opening there is none after a later one either, so the rest holds
    // no reference.
    if (closing == std::string_view::npos) return;
    const std::string_view key = text.substr(keyAt, closing - keyAt);
    if (validKey(key)) {
      visit(key, at, closing + 2);
      at = text.find(opening, closing + 2);
    } else {
      // The closing of an invalid key may be the start of a real reference. In "__MSG_a
      // b__MSG_c__" the first key reads "a b"; going on from at + 1, not from behind the closing,
      // finds the reference at 9.
      at = text.find(opening, at + 1);
    }
  }
}

// The message of each wanted key (lower case) that messages.json holds.
result<std::map<std::string, std::string>> readMessages(std::string_view text,
                                                        const std::set<std::string>& wanted) {
  std::map<std::string, std::string> found;
  json::reader in(withoutByteOrderMark(text));
  auto top = in.peek();
  if (!top) return top.error();
  if (*top != json::kind::object) return fail(failure::malformed, "object expected");
  auto read = forEachMember(in, [&](const std::string& key, json::reader& at) {
    const std::string lower = lowerAscii(key);
    // When keys differ only in letter case, the first that gave a message wins. One without a
    // usable message leaves the place open for a later one.
    if (!wanted.contains(lower) || found.contains(lower)) return at.skipValue();
    return forEachMember(at, [&](const std::string& member, json::reader& value) -> result<void> {
      auto next = value.peek();
      if (!next) return next.error();
      if (member != "message" || *next != json::kind::string) return value.skipValue();
      std::string message;
      if (auto taken = readStringIf(value, message); !taken) return taken;
      // emplace does not overwrite, so a repeated "message" member keeps its first text.
      found.emplace(lower, std::move(message));
      return {};
    });
  });
  if (!read) return read.error();
  return found;
}

// The files that may name a host: scripts, pages and JSON.
bool mayNameHost(const fs::path& file) {
  // Lower case first, so that "APP.JS" counts as a script too.
  const std::string suffix = lowerAscii(platform::pathToUtf8(file.extension()));
  for (const std::string_view kind : {".js", ".mjs", ".cjs", ".html", ".htm", ".json"})
    if (suffix == kind) return true;
  return false;
}

// Whether file holds name, taking no more than budget bytes of it; cut learns when the budget
// ran out first. A file that cannot be read holds nothing.
bool fileHolds(const fs::path& file, std::string_view name, std::int64_t& budget, bool& cut) {
  auto opened = platform::openRegularFile(file);
  if (!opened) return false;
  std::array<char, 65536> chunk;
  std::string window;  // the end of what came before, so that a name across two reads is seen
  for (;;) {
    // Tested before each read, so a file that ends just as the budget does still counts as cut:
    // its end was not seen.
    if (budget <= 0) {
      cut = true;
      return false;
    }
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), budget));
    auto got = opened->Content->read(std::span<char>(chunk.data(), want));
    if (!got || *got == 0) return false;
    budget -= static_cast<std::int64_t>(*got);
    window.append(chunk.data(), *got);
    if (window.find(name) != std::string::npos) return true;
    // Keeps the last name.size() - 1 bytes, the longest beginning of the name that the next read
    // could complete: for a name of 10 bytes, 9 stay. The window thus never grows beyond one chunk
    // and that rest.
    window.erase(0, window.size() - std::min(window.size(), name.size() - 1));
  }
}

}  // namespace

// Entries read before an error stay in the list, so a caller may go on with part of a folder.
// Sorting gives the same order on each run, whatever order the file system lists them in.
bool listFolder(const fs::path& folder, std::vector<fs::path>& entries) {
  std::error_code failed;
  fs::directory_iterator it(folder, failed);
  for (; !failed && it != fs::directory_iterator(); it.increment(failed))
    entries.push_back(it->path());
  std::ranges::sort(entries);
  return !failed;
}

result<extensionManifest> readExtensionManifest(const fs::path& folder, std::int64_t limit) {
  auto text = readFileLimit(folder / "manifest.json", limit);
  if (!text) return text.error();
  return json::decodeDocument<extensionManifest>(withoutByteOrderMark(*text), manifestFields);
}

std::string showName(const fs::path& folder, const extensionManifest& manifest, std::string_view id,
                     std::int64_t limit, std::vector<std::string>& notes) {
  // The keys are gathered first, so that messages.json is read once, and not at all when the name
  // refers to nothing but the extension's id.
  std::set<std::string> wanted;
  forEachReference(manifest.Name, [&](std::string_view key, std::size_t, std::size_t) {
    wanted.insert(lowerAscii(key));
  });
  std::map<std::string, std::string> messages{{"@@extension_id", std::string(id)}};
  if (std::ranges::any_of(wanted,
                          [&](const std::string& key) { return !messages.contains(key); })) {
    if (!validLocale(manifest.DefaultLocale)) {
      notes.push_back("The name of extension " + std::string(id) +
                      " refers to messages, but its manifest names no usable default locale.");
    } else {
      const fs::path file =
          folder / "_locales" / platform::pathFromUtf8(manifest.DefaultLocale) / "messages.json";
      auto text = readFileLimit(file, limit);
      // Both sides of ?: must have the same type, hence the spelled-out result; a file that cannot
      // be read and one that cannot be parsed then end in the same note.
      auto read = text ? readMessages(*text, wanted)
                       : result<std::map<std::string, std::string>>(text.error());
      // merge leaves entries that are already there, so the file cannot replace the extension's
      // id.
      if (read)
        messages.merge(*read);
      else
        notes.push_back("The messages of extension " + std::string(id) +
                        " in its default locale could not be read: " + read.error().Text + ".");
    }
  }
  std::string shown;
  // How much of the manifest's name has been dealt with so far. An unresolved reference does not
  // move it, so the next append, or the last one below, copies that reference as written.
  std::size_t copied = 0;
  forEachReference(manifest.Name, [&](std::string_view key, std::size_t from, std::size_t to) {
    const auto message = messages.find(lowerAscii(key));
    if (message == messages.end()) return;
    shown.append(manifest.Name, copied, from - copied);
    // The message goes in as it is: references inside it are not resolved in turn.
    shown += message->second;
    copied = to;
  });
  shown.append(manifest.Name, copied);
  return shown;
}

hostNameSearch searchForHostName(const fs::path& folder, std::int64_t mostBytes,
                                 std::size_t mostFiles) {
  hostNameSearch search;
  std::int64_t budget = mostBytes;
  std::size_t files = 0;
  // A queue, not a stack: folders near the top are searched before deeper ones, so the budget is
  // spent on them first.
  std::deque<std::pair<fs::path, int>> folders{{folder, 0}};
  while (!folders.empty()) {
    auto [at, depth] = std::move(folders.front());
    folders.pop_front();
    std::vector<fs::path> entries;
    if (!listFolder(at, entries)) search.Complete = false;
    for (const fs::path& entry : entries) {
      std::error_code failed;
      if (fs::is_directory(fs::symlink_status(entry, failed))) {
        // Links to folders are not followed, so that no loop of links is walked for ever. The
        // browser's own records of the files and hidden folders hold no code.
        const std::string name = platform::pathToUtf8(entry.filename());
        if (name.starts_with('.') || name == "_metadata") continue;
        // The extension's own folder has depth 0. Folders at depth 16 are still searched, while
        // one below them is left out and makes the search incomplete.
        if (depth == mostDepth)
          search.Complete = false;
        else
          folders.emplace_back(entry, depth + 1);
        continue;
      }
      if (!mayNameHost(entry)) continue;
      // Tested before counting, so exactly mostFiles files may be opened, and it takes one more
      // candidate to stop the search.
      if (files == mostFiles) {
        search.Complete = false;
        return search;
      }
      ++files;
      bool cut = false;
      if (fileHolds(entry, hostName, budget, cut)) {
        search.Found = true;
        // A find settles the question, so a folder left out earlier no longer matters.
        search.Complete = true;
        return search;
      }
      if (cut) {
        search.Complete = false;
        return search;
      }
    }
  }
  return search;
}

}  // namespace brenvale::registration
