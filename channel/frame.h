#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/byte_stream.h"
#include "base/error.h"
#include "channel/records.h"
#include "contract/frame_length.h"

namespace brenvale {

// Reads one framed request: a 4-byte little-endian length, then exactly that many bytes of
// JSON. Takes nothing from input beyond the frame, and never more than the length check
// allows; a length of 0 or above 8192 fails with "invalid size" before the body is read.
[[nodiscard]] result<request> readRequest(byteSource& input);

// Encodes the response and writes it as one frame: the 4 length bytes in one write, the body
// in a second. A body longer than 1048576 bytes fails with "response too large" and nothing
// at all is written.
[[nodiscard]] result<void> writeResponse(byteSink& output, bool ok, std::string_view message,
                                         const std::optional<status>& record);

// The frame of {"ok":OK,"message":"MESSAGE"}, put together in buffer without allocating, for
// an answer when nothing else can be done; empty when it does not fit. The message must need
// no escaping, as the fixed sentences do not.
std::span<const char> lastResortFrame(bool ok, std::string_view message,
                                      std::span<char> buffer) noexcept;

}  // namespace brenvale
