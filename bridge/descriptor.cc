#include "bridge/descriptor.h"

#include <algorithm>
#include <array>

#include "base/bounded_read.h"
#include "contract/descriptor_location.h"
#include "json/decode.h"

namespace brenvale {
namespace {

constexpr std::array<json::field<descriptor>, 3> descriptorFields{{
    {"version", [](json::reader& in, descriptor& d) { return json::readInteger(in, d.Version); }},
    {"port", [](json::reader& in, descriptor& d) { return json::readInteger(in, d.Port); }},
    {"token", [](json::reader& in, descriptor& d) { return json::readText(in, d.Token); }},
}};

}  // namespace

result<descriptor> decodeDescriptor(std::string_view text) {
  return json::decodeDocument<descriptor>(text, descriptorFields);
}

bool validToken(std::string_view token) {
  // The whole text must be the 64 digits: nothing before or after, not even a line break.
  return token.size() == 64 && std::ranges::all_of(token, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool usableDescriptor(const descriptor& d) {
  return d.Version == 1 && d.Port >= 1 && d.Port <= 65535 && validToken(d.Token);
}

result<descriptor> loadDescriptor(const std::filesystem::path& configurationDirectory,
                                  std::string_view mode) {
  auto text = readFileLimit(descriptorPath(configurationDirectory, mode), maxDescriptorSize);
  if (!text) return text.error();
  auto decoded = decodeDescriptor(*text);
  if (!decoded) return decoded.error();
  if (!usableDescriptor(*decoded)) return fail(failure::invalidValue, "unusable descriptor");
  return std::move(*decoded);
}

}  // namespace brenvale
