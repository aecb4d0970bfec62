#include "channel/record_json.h"

#include <array>
#include <cstring>

#include "json/writer.h"

namespace brenvale {
namespace {

constexpr std::array<json::field<request>, 3> requestFields{{
    {"mode", [](json::reader& in, request& r) { return json::readText(in, r.Mode); }},
    {"op", [](json::reader& in, request& r) { return json::readText(in, r.Op); }},
    {"id", [](json::reader& in, request& r) { return json::readText(in, r.ID); }},
}};

constexpr std::array<json::field<action>, 2> catalogueEntryFields{{
    {"id", [](json::reader& in, action& a) { return json::readText(in, a.ID); }, json::textKinds,
     [](action& a, std::string_view text) { a.ID.assign(text); }},
    {"label", [](json::reader& in, action& a) { return json::readText(in, a.Label); },
     json::textKinds, [](action& a, std::string_view text) { a.Label.assign(text); }},
}};

// A catalogue, which may hold a thousand entries, written in one go, with room made once an
// entry.
void writeActions(json::writer& out, const std::vector<action>& entries) {
  std::string& text = out.valueText();
  text += '[';
  const auto put = [](char* at, std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
  };
  for (const action& entry : entries) {
    const std::size_t start = text.size();
    text.resize_and_overwrite(start + 6 * (entry.ID.size() + entry.Label.size()) + 24,
                              [&](char* data, std::size_t) {
                                char* at = put(data + start, &entry == entries.data()
                                                                 ? std::string_view(R"({"id":)")
                                                                 : std::string_view(R"(,{"id":)"));
                                at = json::writeString(at, entry.ID);
                                at = put(at, R"(,"label":)");
                                at = json::writeString(at, entry.Label);
                                *at++ = '}';
                                return static_cast<std::size_t>(at - data);
                              });
  }
  text += ']';
}

// Room for the usual response: its texts and what surrounds them, when none needs escaping.
std::size_t likelySize(std::string_view message, const std::optional<status>& record) {
  std::size_t size = 256 + message.size();
  if (!record) return size;
  size += record->Version.size() + record->Backend.size() + record->BroadcastState.size();
  for (const auto* list : {&record->Transformations, &record->Sounds})
    for (const action& entry : *list) size += entry.ID.size() + entry.Label.size() + 24;
  return size;
}

void writeStatus(json::writer& out, const status& s) {
  out.beginObject();
  out.key("version");
  out.string(s.Version);
  out.key("backend");
  out.string(s.Backend);
  out.key("shield");
  out.boolean(s.Shield);
  out.key("paused");
  out.boolean(s.Paused);
  out.key("rewardConnected");
  out.boolean(s.RewardConnected);
  out.key("clipReplay");
  out.boolean(s.ClipReplay);
  out.key("broadcastState");
  out.string(s.BroadcastState);
  out.key("transformations");
  writeActions(out, s.Transformations);
  out.key("sounds");
  writeActions(out, s.Sounds);
  out.endObject();
}

void writeWholeResponse(json::writer& out, bool ok, std::string_view message,
                        const std::optional<status>& record) {
  out.beginObject();
  out.key("ok");
  out.boolean(ok);
  out.key("message");
  out.string(message);
  if (record) {
    out.key("status");
    writeStatus(out, *record);
  }
  out.endObject();
}

}  // namespace

result<request> decodeRequest(std::string_view body) {
  return json::decodeDocument<request>(body, requestFields, json::unknownMembers::refuse);
}

std::span<const json::field<action>> actionFields() { return catalogueEntryFields; }

std::string encodeResponse(bool ok, std::string_view message, const std::optional<status>& record) {
  // One pass into a buffer that seldom has to grow.
  json::writer out;
  out.reserve(likelySize(message, record));
  writeWholeResponse(out, ok, message, record);
  return out.take();
}

}  // namespace brenvale
