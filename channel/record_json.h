#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "channel/records.h"
#include "json/decode.h"

namespace brenvale {

// Decodes a request body: exactly one JSON value, an object or null, with only JSON
// whitespace around it. A member other than mode, op and id is an error.
[[nodiscard]] result<request> decodeRequest(std::string_view body);

// The members of a catalogue entry, for reading entries from the bridge's answers.
std::span<const json::field<action>> actionFields();

// Encodes a response compactly, its status record (when present) as the third member.
std::string encodeResponse(bool ok, std::string_view message, const std::optional<status>& record);

}  // namespace brenvale
