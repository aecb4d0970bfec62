#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/byte_stream.h"
#include "base/error.h"
#include "bridge/outcome.h"

namespace brenvale {

// What one run takes from its process.
struct runInputs {
  std::function<result<std::filesystem::path>()> executablePath;
  // The first argument after the program's name, or nullopt when there is none.
  std::function<std::optional<std::string>()> origin;
  byteSource& input;
  byteSink& output;
  std::function<result<std::filesystem::path>()> configurationDirectory;
};

// Serves one browser message: verifies the caller before touching the input, reads the
// request, finds the configuration directory, processes the request and writes exactly one
// response, whose write error is ignored. underWay follows the run's stages as they go.
void run(const runInputs& inputs, progress& underWay);

// run, answered whatever happens: when an exception or exhausted memory cuts the run short,
// even where it ends the process, the answer is the last resort for the stage under way,
// unless part of a frame has already been written. underWay must outlive the process's end.
void runGuarded(const runInputs& inputs, progress& underWay);

}  // namespace brenvale
