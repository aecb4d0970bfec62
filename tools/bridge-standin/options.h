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
  std::optional<std::string> XdgConfigHome;
  std::optional<std::string> Home;
};

environment readEnvironment();

struct options {
  bool Help = false;
  std::filesystem::path ConfigDir;   // resolved; empty when no descriptor is written
  std::string Mode = "public";       // "public" or "development"
  std::uint16_t Port = 0;            // 0: any free port
  std::optional<std::string> Token;  // none: a fresh one
  std::optional<std::filesystem::path> StatusFile;
  std::optional<std::filesystem::path> ScenarioFile;
  std::optional<std::filesystem::path> LogFile;
  bool Live = false;
  bool WriteDescriptor = true;
  bool Quiet = false;
};

// Reads the arguments after the program name. Accepts "--name value" and "--name=value"; a later
// repetition of an option wins. The error is one short line for stderr.
[[nodiscard]] result<options> parseOptions(std::span<const std::string_view> args,
                                           const environment& env);

std::string_view describeUsage();

}  // namespace brenvale::standin
