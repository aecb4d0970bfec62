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

std::string shown(const fs::path& p) { return platform::pathToUtf8(p); }

// The host program and the manifest beside it.
struct hostFiles {
  fs::path host;
  fs::path manifest;
};

result<hostFiles> locateHost(const options& chosen) {
  fs::path given;
  if (chosen.host) {
    given = platform::pathFromUtf8(*chosen.host);
  } else {
    auto self = platform::executablePath();
    if (!self)
      return fail(failure::notFound, "cannot find this program's own folder: " + self.error().Text);
    given = self->parent_path() / platform::pathFromUtf8(hostProgramName());
  }
  auto host = hostFilePath(given);
  if (!host) return host.error();
  return hostFiles{*host, host->parent_path() / platform::pathFromUtf8(manifestFileName())};
}

// A browser named (or implied) on the command line and the registration it reads.
struct choice {
  browser named;
  target registration;
  std::string where;
};

result<std::vector<choice>> choose(const options& chosen) {
  const std::span<const browser> named =
      chosen.browsers.empty() ? std::span<const browser>(allBrowsers) : chosen.browsers;
  std::vector<choice> choices;
  for (const browser b : named) {
    const target t{findOwner(thisFamily(), chosen.where, b), chosen.where};
    auto where = location(t);
    if (!where) return where.error();
    choices.push_back({b, t, std::move(*where)});
  }
  return choices;
}

// What a command works on: the host's files, and the browsers chosen with their registrations.
struct plan {
  hostFiles files;
  std::vector<choice> choices;
};

result<plan> makePlan(const options& chosen, bool hostMustExist) {
  auto files = locateHost(chosen);
  if (!files) return files.error();
  if (hostMustExist) {
    std::error_code code;
    const fs::file_status status = fs::status(files->host, code);
    if (!fs::is_regular_file(status))
      return fail(fs::exists(status) ? failure::invalidValue : failure::notFound,
                  "the host program " + shown(files->host) +
                      (fs::exists(status) ? " is not a file" : " does not exist"));
  }
  auto choices = choose(chosen);
  if (!choices) return choices.error();
  return plan{std::move(*files), std::move(*choices)};
}

// Each registration once, in the order first chosen.
std::vector<target> distinctRegistrations(const std::vector<choice>& choices) {
  std::vector<target> targets;
  for (const choice& c : choices)
    if (std::ranges::find(targets, c.registration) == targets.end())
      targets.push_back(c.registration);
  return targets;
}

std::string label(const choice& c) { return std::string(c.named->Name) + ": "; }

// Tells when the browser reads another browser's registration.
std::string sharing(const choice& c) {
  if (c.registration.owner == c.named) return "";
  return "; " + std::string(c.named->Title) + " reads " + std::string(c.registration.owner->Title) +
         "'s registration";
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += (all.empty() ? "" : ", ") + t;
  return all;
}

std::string forWhom(const manifestContent& manifest) {
  if (!manifest.allowedOrigins || manifest.allowedOrigins->empty()) return "for no extension";
  return "for " + joined(*manifest.allowedOrigins);
}

int install(const options& chosen, const plan& planned, std::ostream& out, std::ostream& err) {
  const hostFiles& files = planned.files;
  const std::vector<choice>& choices = planned.choices;

  const std::string text = manifestText(shown(files.host), chosen.extensionId);
  undoLog log;
  const auto undoAfter = [&](const error& failure) {
    complain(err, failure.Text);
    const std::vector<error> left = rollBack(log);
    for (const error& e : left) complain(err, e.Text);
    complain(err, left.empty() ? "nothing was changed: the changes of this run are undone"
                               : "some changes of this run could not be undone");
    return 1;
  };
  if (auto written = replaceFile(files.manifest, text, log); !written)
    return undoAfter(written.error());
  for (const target& t : distinctRegistrations(choices))
    if (auto registeredNow = writeRegistration(t, files.manifest, text, log); !registeredNow)
      return undoAfter(registeredNow.error());

  out << "Host manifest " << shown(files.manifest) << ": written, for "
      << originFor(chosen.extensionId) << "\n";
  for (const choice& c : choices)
    out << label(c) << "registered at " << c.where << sharing(c) << "\n";
  return 0;
}

int uninstall(const options& chosen, const plan& planned, std::ostream& out, std::ostream& err) {
  const hostFiles& files = planned.files;
  const std::vector<choice>& choices = planned.choices;

  struct outcome {
    target registration;
    std::optional<bool> removed;  // nullopt when removing failed
  };
  std::vector<outcome> outcomes;
  bool failed = false;
  for (const target& t : distinctRegistrations(choices)) {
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
    const auto found = std::ranges::find(outcomes, c.registration, &outcome::registration);
    if (!found->removed) continue;
    out << label(c) << (*found->removed ? "removed " : "not registered (nothing at ") << c.where
        << (*found->removed ? "" : ")") << sharing(c) << "\n";
  }

  const std::string manifest = "Host manifest " + shown(files.manifest);
  if (!chosen.browsers.empty()) {
    out << manifest << ": kept (it is removed only when no --browser is named)\n";
  } else if (failed) {
    out << manifest << ": kept, since some registrations could not be removed\n";
  } else if (auto removed = removeFile(files.manifest); !removed) {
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
  std::string problem;              // why it could not be read or decoded; empty when fine
  manifestContent content;
};

reading readFrom(const fs::path& file) {
  reading r;
  auto text = readSmallFile(file);
  if (!text) {
    r.problem = text.error().Text;
    return r;
  }
  r.Text = std::move(*text);
  if (!r.Text) return r;
  auto content = readManifest(*r.Text);
  if (!content)
    r.problem = "it is not a valid host manifest (" + content.error().Text + ")";
  else
    r.content = std::move(*content);
  return r;
}

std::string manifestLine(const hostFiles& files, const reading& beside) {
  std::string line = "Host manifest " + shown(files.manifest) + ": ";
  if (!beside.problem.empty()) return line + beside.problem;
  if (!beside.Text) return line + "not there";
  line += "present, " + forWhom(beside.content);
  if (beside.content.path != shown(files.host))
    line += "; it names another host program: " + beside.content.path;
  if (!usableByHost(beside.content))
    line += "; the host refuses every caller with it (it needs the name " + std::string(hostName) +
            " and exactly one extension)";
  return line;
}

std::string registrationLine(const choice& c, const registered& found, const hostFiles& files,
                             const reading& beside) {
  std::string line = label(c) + "registered at " + found.where;
  const auto ending = [&](std::string_view last) { return line + std::string(last) + sharing(c); };
  if (!found.copy) {
    if (found.manifest.empty()) return ending(", but it names no manifest");
    line += " = " + shown(found.manifest);
  }
  const reading registeredManifest = readFrom(found.manifest);
  if (!registeredManifest.problem.empty()) return ending(", but " + registeredManifest.problem);
  if (!registeredManifest.Text) return ending(", but that manifest does not exist");
  line += ", " + forWhom(registeredManifest.content) + "; ";

  const manifestContent& content = registeredManifest.content;
  if (!found.copy)
    return ending(samePath(found.manifest, files.manifest) ? "the manifest of this host"
                                                           : "not the manifest beside this host");
  if (content.path != shown(files.host)) return ending("another host's: it names " + content.path);
  if (beside.Text && *beside.Text == *registeredManifest.Text)
    return ending("the manifest of this host");
  return ending(beside.Text ? "names this host but differs from the manifest beside it"
                            : "names this host, but there is no manifest beside it");
}

int status(const plan& planned, std::ostream& out) {
  const hostFiles& files = planned.files;
  const std::vector<choice>& choices = planned.choices;
  const reading beside = readFrom(files.manifest);
  out << manifestLine(files, beside) << "\n";
  for (const choice& c : choices) {
    auto found = findRegistration(c.registration);
    if (!found)
      out << label(c) << found.error().Text << "\n";
    else if (!*found)
      out << label(c) << "not registered (nothing at " << c.where << ")" << sharing(c) << "\n";
    else
      out << registrationLine(c, **found, files, beside) << "\n";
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
  if (chosen->what == command::help) {
    out << helpText(thisFamily());
    return 0;
  }
  // Only install needs the host program itself to be there.
  auto planned = makePlan(*chosen, chosen->what == command::install);
  if (!planned) {
    complain(err, planned.error().Text);
    return 1;
  }
  switch (chosen->what) {
    case command::install:
      return install(*chosen, *planned, out, err);
    case command::uninstall:
      return uninstall(*chosen, *planned, out, err);
    case command::status:
      return status(*planned, out);
    case command::help:
      break;
  }
  return 0;
}

}  // namespace brenvale::registration
