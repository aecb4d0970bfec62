#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brenvale {

// How long the bridge has to answer, from connecting to the last byte of the body: 8 s for
// a status request, 310 s for a clip or replay capture, 12 s for any other action.
std::chrono::seconds exchangeTimeout(std::string_view op, std::string_view id);

// The body of an action request: {"id":ID}, compact.
std::string encodeActionBody(std::string_view id);

// The sentence for an answer's status code, or nullopt for 200, whose body is read next.
std::optional<std::string_view> refusalForStatusCode(int statusCode);

}  // namespace brenvale
