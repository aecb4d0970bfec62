#include <string>

#include "bridge/http_client.h"

namespace brenvale::http {

result<outgoingRequest> buildRequest(std::string_view method, std::int64_t port,
                                     std::string_view target, std::string_view token,
                                     std::optional<std::string> jsonBody) {
  if (method != "GET" && method != "POST") return fail(failure::invalidValue, "unsupported method");
  if (port < 1 || port > 65535) return fail(failure::invalidValue, "port out of range");
  if (target.empty() || target.front() != '/') return fail(failure::invalidValue, "invalid target");
  outgoingRequest built;
  built.Method = std::string(method);
  built.Port = static_cast<std::uint16_t>(port);
  built.Target = std::string(target);
  built.Authorization = "Bearer " + std::string(token);
  built.JsonBody = std::move(jsonBody);
  return built;
}

}  // namespace brenvale::http
