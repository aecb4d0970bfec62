#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "register/undo.h"

// The manifests the tool reads and writes, beside the host and in the browsers' folders.
namespace brenvale::registration {

// The whole of a file of at most 1 MiB, or nullopt when there is no file of that name.
[[nodiscard]] result<std::optional<std::string>> readSmallFile(const std::filesystem::path& file);

// Puts bytes into file, readable by everyone (a machine-wide manifest must be), so that no
// reader ever sees half of it; log learns how to remove the file again, or to put back what it
// held.
[[nodiscard]] result<void> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                                       undoLog& log);

}  // namespace brenvale::registration
