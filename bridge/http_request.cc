#include <string>

#include "bridge/http_client.h"

namespace brenvale::http {

result<outgoingRequest> buildRequest(std::string_view method, std::int64_t port,
                                     std::string_view target, std::string_view token,
                                     std::optional<std::string> jsonBody) {
  if (method != "GET" && method != "POST") return fail("unsupported method");
  if (port < 1 || port > 65535) return fail("port out of range");
  if (target.empty() || target.front() != '/') return fail("invalid target");
  outgoingRequest built;
  built.method = std::string(method);
  built.port = static_cast<std::uint16_t>(port);
  built.target = std::string(target);
  built.authorization = "Bearer " + std::string(token);
  built.jsonBody = std::move(jsonBody);
  return built;
}

}  // namespace brenvale::http
