#include "register/commands.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/platform.h"
#include "register/files.h"
#include "register/manifest.h"
#include "register/options.h"
#include "register/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

void complain(std::ostream& err, std::string_view text) {
  err << "brenvale-register: " << text << "\n";
}

// The host program and the manifest beside it.
struct hostFiles {
  fs::path Host;
  fs::path Manifest;
};

result<hostFiles> locateHost(const options& chosen) {
  fs::path given;
  if (chosen.Host) {
    given = platform::pathFromUtf8(*chosen.Host);
  } else {
    auto self = platform::executablePath();
    if (!self)
      return fail(failure::notFound, "cannot find this program's own folder: " + self.error().Text);
    given = self->parent_path() / platform::pathFromUtf8(hostProgramName);
  }
  auto host = resolveHostPath(given);
  if (!host) return host.error();
  return hostFiles{*host, host->parent_path() / platform::pathFromUtf8(manifestFileName())};
}

// A browser named (or implied) on the command line and the registration it reads.
struct choice {
  browser Named;
  target Registration;
  std::string Where;  // as describeLocation() gives it
};

result<std::vector<choice>> choose(const options& chosen) {
  const std::span<const browser> named =
      chosen.Browsers.empty() ? std::span<const browser>(allBrowsers) : chosen.Browsers;
  std::vector<choice> choices;
  for (const browser b : named) {
    const target t{findOwner(thisFamily, chosen.Where, b), chosen.Where};
    auto where = describeLocation(t);
    if (!where) return where.error();
    choices.push_back({b, t, std::move(*where)});
  }
  return choices;
}

// What a command works on: the host's files, and the browsers chosen with their registrations.
struct plan {
  hostFiles Files;
  std::vector<choice> Choices;
};

result<plan> makePlan(const options& chosen, bool hostMustExist) {
  auto files = locateHost(chosen);
  if (!files) return files.error();
  if (hostMustExist) {
    std::error_code code;
    const fs::file_status status = fs::status(files->Host, code);
    if (!fs::is_regular_file(status))
      return fail(fs::exists(status) ? failure::invalidValue : failure::notFound,
                  "the host program " + showPath(files->Host) +
                      (fs::exists(status) ? " is not a file" : " does not exist"));
  }
  auto choices = choose(chosen);
  if (!choices) return choices.error();
  return plan{std::move(*files), std::move(*choices)};
}

// Each registration once, in the order first chosen.
std::vector<target> collectRegistrations(const std::vector<choice>& choices) {
  std::vector<target> targets;
  for (const choice& c : choices)
    if (std::ranges::find(targets, c.Registration) == targets.end())
      targets.push_back(c.Registration);
  return targets;
}

std::string label(const choice& c) { return std::string(c.Named->Name) + ": "; }

// Tells when the browser reads another browser's registration.
std::string describeSharing(const choice& c) {
  if (c.Registration.Owner == c.Named) return "";
  return "; " + std::string(c.Named->Title) + " reads " + std::string(c.Registration.Owner->Title) +
         "'s registration";
}

std::string joinTexts(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += (all.empty() ? "" : ", ") + t;
  return all;
}

std::string describeOrigins(const manifestContent& manifest) {
  if (!manifest.Allowed || manifest.Allowed->empty()) return "for no extension";
  return "for " + joinTexts(*manifest.Allowed);
}

int install(const options& chosen, const plan& planned, std::ostream& out, std::ostream& err) {
  const hostFiles& files = planned.Files;
  const std::vector<choice>& choices = planned.Choices;

  const std::string text = manifestText(showPath(files.Host), chosen.ExtensionId);
  undoLog log;
  const auto undoAfter = [&](const error& cause) {
    complain(err, cause.Text);
    const std::vector<error> left = rollBack(log);
    for (const error& e : left) complain(err, e.Text);
    complain(err, left.empty() ? "nothing was changed: the changes of this run are undone"
                               : "some changes of this run could not be undone");
    return 1;
  };
  if (auto written = replaceFile(files.Manifest, text, log); !written)
    return undoAfter(written.error());
  for (const target& t : collectRegistrations(choices))
    if (auto registeredNow = writeRegistration(t, files.Manifest, text, log); !registeredNow)
      return undoAfter(registeredNow.error());

  out << "Host manifest " << showPath(files.Manifest) << ": written, for "
      << originFor(chosen.ExtensionId) << "\n";
  for (const choice& c : choices)
    out << label(c) << "registered at " << c.Where << describeSharing(c) << "\n";
  return 0;
}

int uninstall(const options& chosen, const plan& planned, std::ostream& out, std::ostream& err) {
  const hostFiles& files = planned.Files;
  const std::vector<choice>& choices = planned.Choices;

  struct outcome {
    target Registration;
    std::optional<bool> Removed;  // nullopt when removing failed
  };
  std::vector<outcome> outcomes;
  bool failed = false;
  for (const target& t : collectRegistrations(choices)) {
    auto removed = removeRegistration(t);
    if (!removed) {
      complain(err, removed.error().Text);
      failed = true;
      outcomes.push_back({t, std::nullopt});
    } else {
      outcomes.push_back({t, *removed});
    }
  }
  for (const choice& c : choices) {
    const auto found = std::ranges::find(outcomes, c.Registration, &outcome::Registration);
    if (!found->Removed) continue;
    out << label(c) << (*found->Removed ? "removed " : "not registered (nothing at ") << c.Where
        << (*found->Removed ? "" : ")") << describeSharing(c) << "\n";
  }

  const std::string manifest = "Host manifest " + showPath(files.Manifest);
  if (!chosen.Browsers.empty()) {
    out << manifest << ": kept (it is removed only when no --browser is named)\n";
  } else if (failed) {
    out << manifest << ": kept, since some registrations could not be removed\n";
  } else if (auto removed = removeFile(files.Manifest); !removed) {
    complain(err, removed.error().Text);
    failed = true;
  } else {
    out << manifest << (*removed ? ": removed\n" : ": not there\n");
  }
  return failed ? 1 : 0;
}

// What status says about a manifest it has read.
struct reading {
  std::optional<std::string> Text;  // nullopt when missing
  std::string Problem;              // why it could not be read or decoded; empty when fine
  manifestContent Content;
};

reading readManifestFile(const fs::path& file) {
  reading r;
  auto text = readSmallFile(file);
  if (!text) {
    r.Problem = text.error().Text;
    return r;
  }
  r.Text = std::move(*text);
  if (!r.Text) return r;
  auto content = readManifest(*r.Text);
  if (!content)
    r.Problem = "it is not a valid host manifest (" + content.error().Text + ")";
  else
    r.Content = std::move(*content);
  return r;
}

// True when the manifest at manifestFile names host. Windows browsers take a relative path
// from the manifest's folder, and the installer writes one; elsewhere it must be absolute.
bool namesHost(const manifestContent& manifest, const fs::path& manifestFile,
               const fs::path& host) {
  const fs::path named = platform::pathFromUtf8(manifest.Path);
  if (thisFamily == osFamily::windows && named.is_relative())
    return samePath(manifestFile.parent_path() / named, host);
  return manifest.Path == showPath(host);
}

std::string describeManifest(const hostFiles& files, const reading& beside) {
  std::string line = "Host manifest " + showPath(files.Manifest) + ": ";
  if (!beside.Problem.empty()) return line + beside.Problem;
  if (!beside.Text) return line + "not there";
  line += "present, " + describeOrigins(beside.Content);
  if (!namesHost(beside.Content, files.Manifest, files.Host))
    line += "; it names another host program: " + beside.Content.Path;
  if (!usableByHost(beside.Content))
    line += "; the host refuses every caller with it (it needs the name " + std::string(hostName) +
            " and exactly one extension)";
  return line;
}

std::string describeRegistration(const choice& c, const registered& found, const hostFiles& files,
                                 const reading& beside) {
  std::string line = label(c) + "registered at " + found.Where;
  const auto ending = [&](std::string_view last) {
    return line + std::string(last) + describeSharing(c);
  };
  if (!found.Copy) {
    if (found.Manifest.empty()) return ending(", but it names no manifest");
    line += " = " + showPath(found.Manifest);
  }
  const reading registeredManifest = readManifestFile(found.Manifest);
  if (!registeredManifest.Problem.empty()) return ending(", but " + registeredManifest.Problem);
  if (!registeredManifest.Text) return ending(", but that manifest does not exist");
  line += ", " + describeOrigins(registeredManifest.Content) + "; ";

  const manifestContent& content = registeredManifest.Content;
  if (!found.Copy)
    return ending(samePath(found.Manifest, files.Manifest) ? "the manifest of this host"
                                                           : "not the manifest beside this host");
  if (content.Path != showPath(files.Host))
    return ending("another host's: it names " + content.Path);
  if (beside.Text && *beside.Text == *registeredManifest.Text)
    return ending("the manifest of this host");
  return ending(beside.Text ? "names this host but differs from the manifest beside it"
                            : "names this host, but there is no manifest beside it");
}

int reportStatus(const plan& planned, std::ostream& out) {
  const hostFiles& files = planned.Files;
  const std::vector<choice>& choices = planned.Choices;
  const reading beside = readManifestFile(files.Manifest);
  out << describeManifest(files, beside) << "\n";
  for (const choice& c : choices) {
    auto found = findRegistration(c.Registration);
    if (!found)
      out << label(c) << found.error().Text << "\n";
    else if (!*found)
      out << label(c) << "not registered (nothing at " << c.Where << ")" << describeSharing(c)
          << "\n";
    else
      out << describeRegistration(c, **found, files, beside) << "\n";
  }
  return 0;
}

}  // namespace

int registerMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto chosen = parseOptions(args);
  if (!chosen) {
    complain(err, chosen.error().Text);
    err << "Run brenvale-register --help for the commands and options.\n";
    return 2;
  }
  if (chosen->What == command::help) {
    out << composeHelp(thisFamily);
    return 0;
  }
  if (chosen->What == command::version) {
    out << "brenvale-register " << programVersion << "\n";
    return 0;
  }
  // Only install needs the host program itself to be there.
  auto planned = makePlan(*chosen, chosen->What == command::install);
  if (!planned) {
    complain(err, planned.error().Text);
    return 1;
  }
  switch (chosen->What) {
    case command::install:
      return install(*chosen, *planned, out, err);
    case command::uninstall:
      return uninstall(*chosen, *planned, out, err);
    case command::status:
      return reportStatus(*planned, out);
    case command::help:
    case command::version:
      break;
  }
  return 0;
}

}  // namespace brenvale::registration
