#include "register/browsers/browser_json.h"

namespace brenvale::registration {

result<bool> enterPath(json::reader& in, std::initializer_list<std::string_view> path) {
  for (const std::string_view step : path) {
    auto next = in.peek();
    if (!next) return next.error();
    if (*next != json::kind::object) return false;
    if (auto begun = in.beginObject(); !begun) return begun.error();
    for (;;) {
      auto member = in.nextMemberName();
      if (!member) return member.error();
      if (!*member) return false;
      if (**member == step) break;
      if (auto skipped = in.skipValue(); !skipped) return skipped.error();
    }
  }
  return true;
}

result<void> readStringIf(json::reader& in, std::string& text) {
  auto next = in.peek();
  if (!next) return next.error();
  if (*next != json::kind::string) return in.skipValue();
  auto read = in.readString();
  if (!read) return read.error();
  text = std::move(*read);
  return {};
}

}  // namespace brenvale::registration
