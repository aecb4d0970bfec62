#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/error.h"

namespace brenvale {

// What one run takes from its process.
struct runInputs {
  std::function<result<std::filesystem::path>()> executablePath;
  std::optional<std::string> origin;  // the first argument after the program's name
  byteSource& input;
  byteSink& output;
  std::function<result<std::filesystem::path>()> configurationDirectory;
};

// Serves one browser message: verifies the caller before touching the input, reads the
// request, finds the configuration directory, processes the request and writes exactly one
// response, whose write error is ignored. lastResort always holds the sentence that fits the
// step under way, for an answer when the run is cut short by an exception.
void run(const runInputs& inputs, std::string_view& lastResort);

}  // namespace brenvale
