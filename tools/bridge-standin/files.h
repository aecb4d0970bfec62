#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace brenvale::standin {

// The whole of a file the stand-in is given: a status, a scenario, a body. Bodies beyond the
// host's limit are among them, so the limit here is far above any the host has.
[[nodiscard]] result<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace brenvale::standin
