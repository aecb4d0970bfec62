#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "bridge/admission.h"
#include "bridge/descriptor.h"
#include "bridge/http_client.h"

namespace brenvale {

// The body of an action request: {"id":ID}, compact.
std::string encodeActionBody(std::string_view id);

// Only a 200 answer goes on: 403 fails with failure::denied, 429 with failure::busy, and every
// other code, other 2xx codes and redirects included, with failure::unconfirmed.
[[nodiscard]] result<void> acceptStatusCode(int statusCode);

// Sends the admitted request to the bridge that the descriptor names and reads the head of its
// answer, all within the admitted request's deadline, which starts here. A 200 answer comes
// back with its body unread and still bound by that deadline.
[[nodiscard]] result<http::answer> exchange(const admission& admitted, const descriptor& bridge);

}  // namespace brenvale
