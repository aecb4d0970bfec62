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

std::string wireText(const outgoingRequest& request) {
  // Put together as it stands: the text is fixed but for four values, and the HTTP library's
  // fields and serializer cost a run more than all the rest of the request.
  const std::string port = std::to_string(request.Port);
  std::string wire;
  wire.reserve(128 + request.Target.size() + request.Authorization.size() +
               (request.JsonBody ? request.JsonBody->size() : 0));
  wire.append(request.Method).append(" ").append(request.Target);
  wire.append(" HTTP/1.1\r\nHost: 127.0.0.1:").append(port);
  wire.append("\r\nAuthorization: ").append(request.Authorization);
  wire.append("\r\nConnection: close\r\n");
  if (request.JsonBody) {
    wire.append("Content-Type: application/json\r\nContent-Length: ")
        .append(std::to_string(request.JsonBody->size()))
        .append("\r\n\r\n")
        .append(*request.JsonBody);
  } else {
    wire.append("\r\n");
  }
  return wire;
}

}  // namespace brenvale::http
