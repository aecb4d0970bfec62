/*
 * Follows each registration to its manifest, program and origins, and records what is wrong on the
 * way as data instead of failing. reviewRegistrations has reviewPlace look at each distinct place
 * once, and reviewPlace hands a usable manifest path to reviewManifest, which gathers the defects.
 * reviewBeside starts from a program instead and applies the host's reading rules to the manifest
 * next to it. The result is a snapshot: findTaken and findUses only look into the review they are
 * given, so a changed registration needs a new one.
 */
#include "register/installation/inspection.h"

#include <algorithm>
#include <system_error>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "channel/messages.h"
#include "channel/native_host.h"
#include "register/installation/report.h"
#include "register/system/files.h"
#include "register/system/launch.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;


// The program a manifest's path names, as the browser takes it: on Windows a relative path
// is taken from the manifest's folder; elsewhere only a full path will do.
void resolveProgram(manifestReview& m) {
  if (m.Content.Path.empty()) {
    m.Defects.push_back(
        {"it names no host program (its \"path\" is missing or empty)", browserMessage::notFound});
    return;
  }
  const fs::path given = platform::pathFromUtf8(m.Content.Path);
  if (given.is_absolute()) {
    m.Program = given;
  } else if (thisFamily == osFamily::windows) {
    // The ".." parts are folded as text, without looking at the disk: C:\h\m.json with the path
    // ..\b\host.exe gives C:\b\host.exe.
    m.Program = (m.File.parent_path() / given).lexically_normal();
  } else {
    m.Defects.push_back({"its path " + quote(m.Content.Path) +
                             " is not a full path, which the browser needs on this system",
                         browserMessage::notFound});
    return;
  }
  // Program stays set when the file is missing or cannot be run, so reviewPlace can still match it
  // to a place of the installation.
  std::error_code code;
  if (!fs::exists(m.Program, code))
    m.Defects.push_back({"the host program it names, " + showPath(m.Program) + ", does not exist",
                         browserMessage::notFound});
  else if (!runnable(m.Program))
    m.Defects.push_back({"the host program it names, " + showPath(m.Program) +
                             ", cannot be run (is it a " + "program, and may you run it?)",
                         browserMessage::endedEarly});
}

// Fills Origin and Origins only when the whole list is good. With two origins of which the second
// is malformed, one defect is added and both fields stay empty, so the good first one does not
// count either.
void reviewOrigins(manifestReview& m) {
  const auto& allowed = m.Content.Allowed;
  if (!allowed || allowed->empty()) {
    m.Defects.push_back({"it allows no extension (its \"allowed_origins\" is missing or empty)",
                         browserMessage::forbidden});
    return;
  }
  for (const std::string& origin : *allowed)
    if (!extensionOrigin(origin)) {
      m.Defects.push_back({"its allowed origin " + quote(origin) +
                               " is not of the form chrome-extension://<32 letters a to p>/",
                           browserMessage::notFound});
      return;
    }
  m.Origins = *allowed;
  m.Origin = allowed->front();
}

}  // namespace

// A file that cannot be read, is missing or does not decode ends the review with a single defect,
// as there is no content to judge. After that the checks are independent and their defects add up.
manifestReview reviewManifest(const fs::path& file) {
  manifestReview m;
  m.File = file;
  auto text = readSmallFile(file);
  if (!text) {
    m.Defects.push_back({text.error().Text, browserMessage::notFound});
    return m;
  }
  // Two layers: the result failed above if reading did, while an empty optional inside it means
  // that no file is there.
  if (!*text) {
    m.Defects.push_back({"there is no such file", browserMessage::notFound});
    return m;
  }
  // The browser takes a manifest that begins with a byte-order mark.
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  std::string_view json = **text;
  if (json.starts_with(byteOrderMark)) json.remove_prefix(byteOrderMark.size());
  auto content = decodeManifest(json, manifestReader::browser);
  if (!content) {
    m.Defects.push_back({"it is not a valid host manifest (" + content.error().Text + ")",
                         browserMessage::notFound});
    return m;
  }
  m.Content = std::move(*content);
  if (m.Content.Name != hostName)
    m.Defects.push_back({"its name is " + quote(m.Content.Name) + ", not " + quote(hostName),
                         browserMessage::notFound});
  if (m.Content.Type != "stdio")
    m.Defects.push_back(
        {"its type is " + quote(m.Content.Type) + ", not \"stdio\"", browserMessage::notFound});
  resolveProgram(m);
  reviewOrigins(m);
  return m;
}

namespace {

registrationReview reviewPlace(const target& t, const std::vector<hostPlace>& places) {
  // Filled by position: the false is Present and the last one is Own, so a member added to the
  // struct in between shifts these.
  registrationReview r{t, {}, {}, false, {}, {}, std::nullopt};
  auto where = describeLocation(t);
  if (!where) {
    r.Unreadable = where.error();
    return r;
  }
  r.Where = std::move(*where);
  auto found = findRegistration(t);
  if (!found) {
    r.Unreadable = found.error();
    return r;
  }
  if (!*found) return r;
  const registered& reg = **found;
  if (reg.Manifest.empty()) {
    r.PassedOver = fail(failure::notFound, "the key names no manifest (it has no default value)");
    return r;
  }
  std::error_code code;
  // exists() follows links, so a link whose target is gone counts as missing here although
  // findRegistration found it.
  if (reg.Copy && !fs::exists(reg.Manifest, code)) {
    r.PassedOver = fail(failure::notFound, "it is a link to a file that does not exist");
    return r;
  }
  // Set before the manifest is read: a broken manifest still counts as taken and hides a
  // machine-wide registration behind it. The returns above leave it false, and the search goes on
  // to the next place.
  r.Present = true;
  // Not opened: a relative path would be resolved against this process's current folder.
  if (!reg.Copy && !reg.Manifest.is_absolute()) {
    r.Manifest.File = reg.Manifest;
    r.Manifest.Defects.push_back(
        {"the key names " + quote(showPath(reg.Manifest)) + ", which is not a full path",
         browserMessage::notFound});
    return r;
  }
  r.Manifest = reviewManifest(reg.Manifest);
  // For a Copy no manifest path is passed, which leaves the program to tell the place by.
  r.Own = findPlace(places, reg.Copy ? fs::path() : reg.Manifest, r.Manifest.Program);
  return r;
}

}  // namespace

review reviewRegistrations(std::span<const browser> browsers,
                           const std::vector<hostPlace>& places) {
  review all;
  for (const browser b : browsers) {
    browserReview br{b, {}, std::nullopt};
    for (const scope where : {scope::user, scope::system}) {
      const target t{findOwner(thisFamily, where, b), where};
      // Browsers with the same owner share an entry: two such browsers give two registrations, not
      // four, and both have Places {0, 1}.
      auto known = std::ranges::find(all.Registrations, t, &registrationReview::Registration);
      if (known == all.Registrations.end()) {
        all.Registrations.push_back(reviewPlace(t, places));
        known = all.Registrations.end() - 1;
      }
      // An index, since a later push_back may move the entries and leave pointers or iterators
      // dangling.
      const auto index = static_cast<std::size_t>(known - all.Registrations.begin());
      br.Places.push_back(index);
      // The user's place comes first in the loop and so wins; if only the machine-wide one is
      // Present, Taken is the second index.
      if (!br.Taken && known->Present) br.Taken = index;
    }
    all.Browsers.push_back(std::move(br));
  }
  return all;
}

besideReview reviewBeside(const fs::path& program) {
  besideReview b;
  // The host looks beside the file it really is: a link's target, on Linux and macOS.
  const auto real = resolveHostPath(program);
  // If the path cannot be resolved, the folder of the program as given is used.
  b.Manifest = (real ? *real : program).parent_path() / platform::pathFromUtf8(manifestFileName());
  auto text = readFileLimit(b.Manifest, maxManifestSize);
  if (!text) {
    const failure kind = text.error().Kind;
    if (kind == failure::notFound)
      b.Admits = fail(kind, "there is no manifest " + showPath(b.Manifest) + " beside it");
    else if (kind == failure::tooLarge)
      b.Admits =
          fail(kind, "its manifest " + showPath(b.Manifest) + " is larger than the host reads (" +
                         std::to_string(maxManifestSize) + " bytes)");
    else
      b.Admits =
          addContext(text.error(), "its manifest " + showPath(b.Manifest) + " cannot be read");
    return b;
  }
  // Read as the host reads it: members the host passes over cannot keep it from admitting.
  auto content = decodeManifest(*text, manifestReader::host);
  if (!content) {
    b.Admits = fail(content.error().Kind, "its manifest " + showPath(b.Manifest) +
                                              " is not a valid host manifest (" +
                                              content.error().Text + ")");
    return b;
  }
  // Stricter than the browser's view: a manifest with two allowed origins can pass reviewManifest
  // without a defect and still admit nobody here.
  const auto admitted = admittedOrigin(content->Name, content->Allowed);
  if (!admitted) {
    b.Admits = fail(failure::invalidValue, "its manifest " + showPath(b.Manifest) +
                                               " admits nobody: it needs the name " +
                                               quote(hostName) + " and exactly one allowed origin");
    return b;
  }
  b.Admits = std::string(*admitted);
  return b;
}

// Points into all, as do the results of findUses: they hold only while that review lives and its
// Registrations are not changed.
const registrationReview* findTaken(const review& all, const browserReview& b) {
  return b.Taken ? &all.Registrations[*b.Taken] : nullptr;
}

std::vector<const registrationReview*> findUses(const review& all, const hostPlace& place) {
  std::vector<const registrationReview*> uses;
  for (const registrationReview& r : all.Registrations)
    if (r.Present && r.Own == place) uses.push_back(&r);
  return uses;
}

std::string_view describeScope(scope where) {
  return where == scope::user ? "for you" : "machine-wide";
}

}  // namespace brenvale::registration
