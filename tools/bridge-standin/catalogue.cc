#include "tools/bridge-standin/catalogue.h"

#include <algorithm>
#include <boost/json.hpp>

#include "tools/bridge-standin/json_document.h"

namespace brenvale::standin {

namespace {

constexpr std::string_view sample =
    R"({"ok":true,"version":"2.4.0-standin","backend":"obs","shield":false,"paused":false,)"
    R"("rewardConnected":true,"clipReplay":true,)"
    R"("actions":[)"
    R"({"id":"stream-transform:mirror","label":"Mirror"},)"
    R"({"id":"stream-transform:upside-down","label":"Upside down"},)"
    R"({"id":"stream-transform:pixelate","label":"Pixelate"},)"
    R"({"id":"stream-transform:grayscale","label":"Black and white"}],)"
    R"("soundpads":[)"
    R"({"id":"sound:airhorn","label":"Air horn"},)"
    R"({"id":"sound:applause","label":"Applause"},)"
    R"({"id":"sound:drumroll","label":"Drum roll"},)"
    R"({"id":"sound:sad-trombone","label":"Sad trombone"}]})";

void collectIDs(const boost::json::object& status, std::string_view member,
                std::set<std::string>& ids) {
  const boost::json::value* list = status.if_contains(member);
  if (list == nullptr || !list->is_array()) return;
  for (const boost::json::value& entry : list->get_array()) {
    if (!entry.is_object()) continue;
    const boost::json::value* id = entry.get_object().if_contains("id");
    if (id != nullptr && id->is_string()) ids.emplace(id->get_string());
  }
}

}  // namespace

std::string_view sampleStatus() { return sample; }

result<statusDocument> readStatus(std::string body) {
  auto parsed = parseJsonDocument(body);
  if (!parsed) return addContext(parsed.error(), "status is not JSON");
  statusDocument document{std::move(body), {}};
  if (parsed->is_object()) {
    collectIDs(parsed->get_object(), "actions", document.IDs);
    collectIDs(parsed->get_object(), "soundpads", document.IDs);
  }
  return document;
}

bool isKnownAction(std::string_view id, const statusDocument& status) {
  return std::ranges::find(fixedActionIDs, id) != fixedActionIDs.end() ||
         status.IDs.contains(std::string(id));
}

std::optional<std::string> readActionID(std::string_view body) {
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(body, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const boost::json::value* id = parsed.get_object().if_contains("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return std::string(id->get_string());
}

}  // namespace brenvale::standin
