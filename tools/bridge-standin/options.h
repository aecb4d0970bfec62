#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brenvale::standin {

// The variables that choose the default configuration directory.
struct environment {
  std::optional<std::string> xdgConfigHome;
  std::optional<std::string> home;
};

environment processEnvironment();

struct options {
  bool help = false;
  std::filesystem::path configDir;   // resolved; empty when no descriptor is written
  std::string mode = "public";       // "public" or "development"
  std::uint16_t port = 0;            // 0: any free port
  std::optional<std::string> token;  // none: a fresh one
  std::optional<std::filesystem::path> statusFile;
  std::optional<std::filesystem::path> scenarioFile;
  std::optional<std::filesystem::path> logFile;
  bool live = false;
  bool writeDescriptor = true;
  bool quiet = false;
};

// Reads the arguments after the program name. Accepts "--name value" and "--name=value"; a later
// repetition of an option wins. The error is one short line for stderr.
[[nodiscard]] result<options> parseOptions(std::span<const std::string_view> args,
                                           const environment& env);

std::string_view usageText();

}  // namespace brenvale::standin
