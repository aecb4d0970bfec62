#pragma once

// Fake browser profiles for the tests: extensions packed in a profile's Extensions folder or in
// folders of their own, the preferences that record them, and Local State's profile names.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/writer.h"

namespace brenvale::registration::testing {

namespace fs = std::filesystem;

inline fs::path writeFile(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

inline std::string jsonString(std::string_view text) {
  std::string out;
  json::appendString(out, text);
  return out;
}

// A manifest.json; more is members of JSON text to add, each with a comma before it.
inline std::string manifestJson(std::string_view name,
                                std::string_view permissions = R"(["nativeMessaging"])",
                                std::string_view more = "") {
  return R"({"manifest_version":3,"name":)" + jsonString(name) +
         R"(,"version":"1.2.0","permissions":)" + std::string(permissions) + std::string(more) +
         "}";
}

// An extension's files: manifest.json and the others, by path relative to its folder.
struct fakeExtension {
  std::string ID;
  std::string Manifest;
  std::vector<std::pair<std::string, std::string>> Files = {};
};

// A panel: it asks for native messaging and names the host in a script.
inline fakeExtension fakePanel(std::string id, std::string_view name = "Brenvale panel") {
  return {std::move(id),
          manifestJson(name),
          {{"panel.js", "chrome.runtime.connectNative(\"com.okomari.brenvale\");\n"}}};
}

inline fs::path writeExtension(const fs::path& folder, const fakeExtension& extension) {
  writeFile(folder / "manifest.json", extension.Manifest);
  for (const auto& [path, bytes] : extension.Files) writeFile(folder / path, bytes);
  return folder;
}

// Into the profile's Extensions folder, as the browser installs it from a store.
inline fs::path writePacked(const fs::path& profile, const fakeExtension& extension,
                            std::string_view versionFolder = "1.2.0_0") {
  return writeExtension(profile / "Extensions" / extension.ID / versionFolder, extension);
}

// What a preferences file records of an extension: 4 loaded unpacked, 8 from the command line,
// 1 installed from a store.
struct recorded {
  std::string ID;
  std::string Path;
  int Location = 4;
};

// Preferences or Secure Preferences, with padding bytes of other settings before the
// extensions, as a long-used profile has.
inline fs::path writePreferences(const fs::path& file, const std::vector<recorded>& extensions,
                                 std::size_t padding = 0) {
  std::string text = R"({"browser":{"window_placement":)" + jsonString(std::string(padding, 'x')) +
                     R"(},"extensions":{"settings":{)";
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) text += ',';
    text += jsonString(extensions[i].ID) + R"(:{"path":)" + jsonString(extensions[i].Path) +
            R"(,"location":)" + std::to_string(extensions[i].Location) + R"(,"state":1})";
  }
  return writeFile(file, text + "}}}");
}

// Local State with the name shown for each profile folder.
inline void writeLocalState(const fs::path& userData,
                            const std::vector<std::pair<std::string, std::string>>& names) {
  std::string text = R"({"profile":{"last_used":"Default","info_cache":{)";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ',';
    text += jsonString(names[i].first) + R"(:{"avatar_icon":"x","name":)" +
            jsonString(names[i].second) + "}";
  }
  writeFile(userData / "Local State", text + "}}}");
}

// A profile folder, as the browser makes it: its preferences record the extensions given.
inline fs::path writeProfile(const fs::path& userData, std::string_view folder,
                             const std::vector<recorded>& extensions = {}) {
  return writePreferences(userData / fs::path(folder) / "Preferences", extensions).parent_path();
}

}  // namespace brenvale::registration::testing
