#include "channel/record_json.h"

#include <array>

#include "json/writer.h"

namespace brenvale {
namespace {

constexpr std::array<json::field<request>, 3> requestFields{{
    {"mode", [](json::reader& in, request& r) { return json::readText(in, r.Mode); }},
    {"op", [](json::reader& in, request& r) { return json::readText(in, r.Op); }},
    {"id", [](json::reader& in, request& r) { return json::readText(in, r.ID); }},
}};

constexpr std::array<json::field<action>, 2> catalogueEntryFields{{
    {"id", [](json::reader& in, action& a) { return json::readText(in, a.ID); }, json::textKinds},
    {"label", [](json::reader& in, action& a) { return json::readText(in, a.Label); },
     json::textKinds},
}};

void writeActions(json::writer& out, const std::vector<action>& entries) {
  out.beginArray();
  for (const action& entry : entries) {
    out.beginObject();
    out.key("id");
    out.string(entry.ID);
    out.key("label");
    out.string(entry.Label);
    out.endObject();
  }
  out.endArray();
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
  // The text goes into one buffer of its size, counted first.
  return encodeResponse(ok, message, record, encodedResponseSize(ok, message, record));
}

std::string encodeResponse(bool ok, std::string_view message, const std::optional<status>& record,
                           std::size_t size) {
  json::writer out;
  out.reserve(size);
  writeWholeResponse(out, ok, message, record);
  return out.take();
}

std::size_t encodedResponseSize(bool ok, std::string_view message,
                                const std::optional<status>& record) {
  json::writer counter = json::writer::counting();
  writeWholeResponse(counter, ok, message, record);
  return counter.size();
}

}  // namespace brenvale
