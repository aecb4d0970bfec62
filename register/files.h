#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "register/undo.h"

// The manifests the tool reads and writes, beside the host and in the browsers' folders.
namespace brenvale::registration {

// The whole of a regular file of at most 1 MiB, or nullopt when there is no file of that name.
// Anything else at the name (a named pipe, a device, a folder) is never read and fails.
[[nodiscard]] result<std::optional<std::string>> readSmallFile(const std::filesystem::path& file);

// Puts bytes into a new file at file, readable by everyone (a machine-wide manifest must be), so
// that no reader ever sees half of it. What stood there, a symbolic link included, is replaced
// itself and never followed; log learns how to put it back exactly as it was, or to remove the
// new file when nothing stood there. On failure file is as it was.
[[nodiscard]] result<void> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                                       undoLog& log);

}  // namespace brenvale::registration
