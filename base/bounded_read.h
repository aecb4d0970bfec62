#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/byte_stream.h"
#include "base/error.h"

namespace brenvale {

// Reads the whole of source when it holds at most limit bytes. A longer input fails with
// "too large" after taking no more than limit + 1 bytes; a failed read gives its own error.
// A failure never gives partial content.
[[nodiscard]] result<std::string> readLimit(byteSource& source, std::int64_t limit);

// readLimit over a regular file (or what a symbolic link leads to), opened for reading only and
// closed before this returns, whatever the outcome. A named pipe, a device or a folder is never
// read or waited on and fails with failure::unreadable; a missing file with failure::notFound.
[[nodiscard]] result<std::string> readFileLimit(const std::filesystem::path& path,
                                                std::int64_t limit);

}  // namespace brenvale
