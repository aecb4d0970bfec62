#include "register/check/findings.h"

#include <algorithm>

#include "json/writer.h"

namespace brenvale::registration {

std::string_view linkName(chainLink link) {
  switch (link) {
    case chainLink::registration:
      return "registration";
    case chainLink::manifest:
      return "manifest";
    case chainLink::program:
      return "program";
    case chainLink::installation:
      return "installation";
    case chainLink::extension:
      return "extension";
    case chainLink::hostManifest:
      return "host-manifest";
    case chainLink::hostCopy:
      return "host-copy";
    case chainLink::answer:
      break;
  }
  return "answer";
}

namespace {

std::string_view verdictName(verdict v) {
  switch (v) {
    case verdict::holds:
      return "holds";
    case verdict::note:
      return "note";
    case verdict::broken:
      return "broken";
  }
  return "";
}

void writeExtensions(json::writer& w, std::string_view name,
                     std::span<const profileExtension> extensions) {
  w.key(name);
  w.beginArray();
  for (const profileExtension& e : extensions) {
    w.beginObject();
    w.key("browser");
    w.string(e.Browser->Name);
    w.key("profile");
    w.string(e.Profile);
    w.key("profileName");
    w.string(e.ProfileName);
    w.key("id");
    w.string(e.Extension.ID);
    w.key("name");
    w.string(e.Extension.Name);
    w.key("version");
    w.string(e.Extension.Version);
    w.key("unpacked");
    w.boolean(e.Extension.Unpacked);
    if (e.Admitted) {
      w.key("admitted");
      w.boolean(*e.Admitted);
    }
    w.endObject();
  }
  w.endArray();
}

}  // namespace

bool allHold(std::span<const finding> findings) {
  return std::ranges::none_of(findings,
                              [](const finding& f) { return f.Verdict == verdict::broken; });
}

void printJson(std::span<const finding> findings, const profileFindings& found,
               std::span<const std::string> assumed, std::ostream& out) {
  json::writer w;
  w.beginObject();
  w.key("ok");
  w.boolean(allHold(findings));
  w.key("findings");
  w.beginArray();
  for (const finding& f : findings) {
    w.beginObject();
    w.key("link");
    w.string(linkName(f.Link));
    if (f.Browser) {
      w.key("browser");
      w.string((*f.Browser)->Name);
    }
    if (f.Where) {
      w.key("scope");
      w.string(*f.Where == scope::user ? "user" : "system");
    }
    if (!f.Host.empty()) {
      w.key("host");
      w.string(f.Host);
      w.key("origin");
      w.string(f.Origin);
    }
    w.key("verdict");
    w.string(verdictName(f.Verdict));
    w.key("ok");
    w.boolean(f.Verdict != verdict::broken);
    w.key("text");
    w.string(f.Text);
    if (!f.Detail.empty()) {
      w.key("detail");
      w.string(f.Detail);
    }
    if (!f.Fix.empty()) {
      w.key("fix");
      w.string(f.Fix);
    }
    w.endObject();
  }
  w.endArray();
  writeExtensions(w, "panels", found.Panels);
  writeExtensions(w, "otherExtensions", found.Others);
  if (!assumed.empty()) {
    w.key("assumed");
    w.beginArray();
    for (const std::string& origin : assumed) w.string(origin);
    w.endArray();
  }
  w.endObject();
  out << w.take() << "\n";
}

std::string summarise(std::span<const finding> findings, std::string_view mode) {
  const auto broken = std::ranges::find(findings, verdict::broken, &finding::Verdict);
  if (broken == findings.end())
    return "Every link holds: the panel can reach Brenvale (" + std::string(mode) +
           " installation).";
  // The host's links say what they mean apart; a browser's say which browser.
  if (!broken->Browser) return broken->Detail.empty() ? broken->Text + "." : broken->Detail;
  return std::string((*broken->Browser)->Title) + ": " + broken->Text + ".";
}

void printText(std::span<const finding> findings, std::string_view mode, std::string_view closing,
               std::ostream& out) {
  std::string heading;
  for (const finding& f : findings) {
    const std::string group =
        f.Browser ? std::string((*f.Browser)->Title) : "The host " + f.Host + " for " + f.Origin;
    if (group != heading) {
      out << group << "\n";
      heading = group;
    }
    const std::string_view mark = f.Verdict == verdict::holds  ? "ok      "
                                  : f.Verdict == verdict::note ? "note    "
                                                               : "BROKEN  ";
    out << "  " << mark << f.Text << "\n";
    if (!f.Detail.empty()) out << "          " << f.Detail << "\n";
    if (!f.Fix.empty()) out << "          To fix: " << f.Fix << "\n";
  }
  const auto broken = std::ranges::count(findings, verdict::broken, &finding::Verdict);
  const auto links =
      std::ranges::count_if(findings, [](const finding& f) { return f.Verdict != verdict::note; });
  if (broken == 0)
    out << "\nAll " << links << " links hold: the panel can reach Brenvale (" << mode
        << " installation).\n";
  else
    out << "\n"
        << broken << " of " << links << " links " << (broken == 1 ? "is" : "are") << " broken.\n";
  if (!closing.empty()) out << closing << "\n";
}

}  // namespace brenvale::registration
