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

// readLimit over a file opened for reading only; the file is closed before this returns,
// whatever the outcome. A file that cannot be opened gives the error from opening.
[[nodiscard]] result<std::string> readFileLimit(const std::filesystem::path& path,
                                                std::int64_t limit);

}  // namespace brenvale
