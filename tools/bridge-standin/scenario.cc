#include "tools/bridge-standin/scenario.h"

#include <array>
#include <boost/json.hpp>
#include <limits>

#include "tools/bridge-standin/files.h"
#include "tools/bridge-standin/text.h"

namespace brenvale::standin {

namespace {

namespace json = boost::json;

using failure = std::unexpected<std::string>;

std::string asJsonText(std::string_view text) { return jsonQuote(validUtf8(text)); }

failure fail(std::string_view where, const std::string& what) {
  return failure(std::string(where) + ": " + what);
}

std::expected<bool, std::string> readBool(const json::value& v, std::string_view where) {
  if (!v.is_bool()) return fail(where, "wants true or false");
  return v.get_bool();
}

std::expected<std::string, std::string> readString(const json::value& v, std::string_view where) {
  if (!v.is_string()) return fail(where, "wants a string");
  return std::string(v.get_string());
}

std::expected<std::uint64_t, std::string> readCount(const json::value& v, std::string_view where) {
  if (v.is_uint64()) return v.get_uint64();
  if (v.is_int64() && v.get_int64() >= 0) return static_cast<std::uint64_t>(v.get_int64());
  return fail(where, "wants a whole number, 0 or more");
}

bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool isHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == ':') return false;
  }
  return true;
}

std::expected<std::vector<extraHeader>, std::string> readHeaders(const json::value& v,
                                                                 const std::string& where) {
  if (!v.is_object()) return fail(where, "wants an object of header name to value");
  std::vector<extraHeader> headers;
  for (const json::key_value_pair& member : v.get_object()) {
    std::string name(member.key());
    std::string at = where + "." + name;
    if (!isHeaderName(name)) return fail(at, "is not a header name");
    if (member.value().is_null()) {
      headers.push_back({name, std::nullopt});
      continue;
    }
    auto value = readString(member.value(), at);
    if (!value) return failure(value.error());
    if (hasLineBreak(*value)) return fail(at, "holds a line break (use raw for malformed heads)");
    headers.push_back({name, *value});
  }
  return headers;
}

std::expected<bodySource, std::string> readRepeat(const json::value& v, const std::string& where,
                                                  bool& hasCount) {
  if (!v.is_object()) return fail(where, "wants {\"text\": ..., \"count\": N}");
  bodySource body{"", 1};
  bool hasText = false;
  hasCount = false;
  for (const json::key_value_pair& member : v.get_object()) {
    std::string at = where + "." + std::string(member.key());
    if (member.key() == "text") {
      auto text = readString(member.value(), at);
      if (!text) return failure(text.error());
      body.unit = *text;
      hasText = true;
    } else if (member.key() == "count") {
      auto count = readCount(member.value(), at);
      if (!count) return failure(count.error());
      body.count = *count;
      hasCount = true;
    } else {
      return fail(where, "unknown member " + asJsonText(member.key()));
    }
  }
  if (!hasText) return fail(where, "needs text");
  if (!body.unit.empty() &&
      body.count > std::numeric_limits<std::uint64_t>::max() / body.unit.size()) {
    return fail(where, "is too long");
  }
  return body;
}

std::expected<behaviour, std::string> readBehaviour(const json::object& object,
                                                    const std::string& where,
                                                    const std::filesystem::path& baseDir) {
  behaviour b;
  std::vector<std::string_view> bodyMembers;    // body, bodyHex, bodyFile, repeat
  std::vector<std::string_view> answerMembers;  // anything that shapes an HTTP answer
  std::vector<std::string_view> kinds;          // ways of not answering normally
  bool rawGiven = false;
  bool repeatHasCount = false;

  for (const json::key_value_pair& member : object) {
    std::string_view key = member.key();
    const json::value& v = member.value();
    std::string at = where + "." + std::string(key);
    auto setBool = [&](bool& field, bool isKind) -> std::expected<void, std::string> {
      auto value = readBool(v, at);
      if (!value) return failure(value.error());
      field = *value;
      if (*value && isKind) kinds.push_back(key);
      return {};
    };
    std::expected<void, std::string> ok;

    if (key == "ignoreToken") {
      ok = setBool(b.ignoreToken, false);
    } else if (key == "status") {
      auto status = readCount(v, at);
      if (!status || *status < 100 || *status > 999)
        return fail(at, "wants an HTTP status from 100 to 999");
      b.status = static_cast<unsigned>(*status);
      answerMembers.push_back(key);
    } else if (key == "reason") {
      auto reason = readString(v, at);
      if (!reason) return failure(reason.error());
      if (hasLineBreak(*reason)) return fail(at, "holds a line break");
      b.reason = *reason;
      answerMembers.push_back(key);
    } else if (key == "headers") {
      auto headers = readHeaders(v, at);
      if (!headers) return failure(headers.error());
      b.headers = std::move(*headers);
      answerMembers.push_back(key);
    } else if (key == "body" || key == "bodyHex" || key == "bodyFile") {
      auto text = readString(v, at);
      if (!text) return failure(text.error());
      std::string bytes;
      if (key == "body") {
        bytes = *text;
      } else if (key == "bodyHex") {
        auto decoded = fromHex(*text);
        if (!decoded) return fail(at, decoded.error());
        bytes = std::move(*decoded);
      } else {
        std::filesystem::path file(*text);
        if (file.is_relative()) file = baseDir / file;
        auto read = readWholeFile(file);
        if (!read) return fail(at, read.error());
        bytes = std::move(*read);
      }
      b.body = bodySource{std::move(bytes), 1};
      bodyMembers.push_back(key);
      answerMembers.push_back(key);
    } else if (key == "repeat") {
      auto body = readRepeat(v, at, repeatHasCount);
      if (!body) return failure(body.error());
      b.body = std::move(*body);
      bodyMembers.push_back(key);
      answerMembers.push_back(key);
    } else if (key == "delayMs") {
      auto delay = readCount(v, at);
      if (!delay || *delay > 86'400'000) return fail(at, "wants milliseconds from 0 to 86400000");
      b.delay = std::chrono::milliseconds(static_cast<std::int64_t>(*delay));
    } else if (key == "silent") {
      ok = setBool(b.silent, true);
    } else if (key == "closeWithoutAnswer") {
      ok = setBool(b.closeWithoutAnswer, true);
    } else if (key == "raw" || key == "rawHex") {
      if (rawGiven) return fail(where, "give raw or rawHex, not both");
      auto text = readString(v, at);
      if (!text) return failure(text.error());
      if (key == "raw") {
        b.raw = *text;
      } else {
        auto decoded = fromHex(*text);
        if (!decoded) return fail(at, decoded.error());
        b.raw = std::move(*decoded);
      }
      rawGiven = true;
      kinds.push_back(key);
    } else if (key == "stallAfter") {
      auto count = readCount(v, at);
      if (!count) return failure(count.error());
      b.stallAfter = *count;
      kinds.push_back(key);
    } else if (key == "endless") {
      ok = setBool(b.endless, true);
    } else if (key == "chunked") {
      ok = setBool(b.chunked, false);
      if (b.chunked) answerMembers.push_back(key);
    } else if (key == "noContentLength") {
      ok = setBool(b.noContentLength, false);
      if (b.noContentLength) answerMembers.push_back(key);
    } else if (key == "byId") {
      return fail(at, "is only for \"/v1/action\", at the top of its behaviour");
    } else {
      return fail(where, "unknown member " + asJsonText(key));
    }
    if (!ok) return failure(ok.error());
  }

  if (bodyMembers.size() > 1) {
    return fail(where, "give one of body, bodyHex, bodyFile and repeat, not " +
                           std::string(bodyMembers[0]) + " and " + std::string(bodyMembers[1]));
  }
  if (kinds.size() > 1) {
    return fail(where,
                std::string(kinds[0]) + " and " + std::string(kinds[1]) + " exclude each other");
  }
  if (b.chunked && b.noContentLength)
    return fail(where, "chunked and noContentLength exclude each other");
  bool noAnswer = b.silent || b.closeWithoutAnswer || b.raw;
  if (noAnswer && !answerMembers.empty()) {
    return fail(where,
                std::string(answerMembers[0]) + " has no meaning with " + std::string(kinds[0]));
  }
  if (!bodyMembers.empty() && bodyMembers[0] == "repeat" && !repeatHasCount && !b.endless) {
    return fail(where + ".repeat", "needs count (only an endless body goes without)");
  }
  return b;
}

}  // namespace

std::expected<scenario, std::string> parseScenario(std::string_view text,
                                                   const std::filesystem::path& baseDir) {
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec) return failure("scenario is not JSON: " + ec.message());
  if (!parsed.is_object()) return failure("scenario wants an object of request path to behaviour");

  scenario result;
  for (const json::key_value_pair& entry : parsed.get_object()) {
    std::string path(entry.key());
    std::string where = asJsonText(path);
    if (!path.starts_with('/')) return fail(where, "a request path starts with /");
    if (!entry.value().is_object()) return fail(where, "wants a behaviour object");
    json::object object = entry.value().get_object();

    pathRule rule;
    if (const json::value* byId = object.if_contains("byId")) {
      if (path != "/v1/action") return fail(where + ".byId", "is only for \"/v1/action\"");
      if (!byId->is_object())
        return fail(where + ".byId", "wants an object of action id to behaviour");
      for (const json::key_value_pair& choice : byId->get_object()) {
        std::string at = where + ".byId." + asJsonText(choice.key());
        if (!choice.value().is_object()) return fail(at, "wants a behaviour object");
        auto b = readBehaviour(choice.value().get_object(), at, baseDir);
        if (!b) return failure(b.error());
        rule.byId.emplace(std::string(choice.key()), std::move(*b));
      }
      object.erase("byId");
      if (object.empty()) {
        result.emplace(std::move(path), std::move(rule));
        continue;
      }
    }
    auto b = readBehaviour(object, where, baseDir);
    if (!b) return failure(b.error());
    rule.always = std::move(*b);
    result.emplace(std::move(path), std::move(rule));
  }
  return result;
}

const behaviour* chooseBehaviour(const scenario& faults, std::string_view path,
                                 const std::optional<std::string>& actionId) {
  auto rule = faults.find(path);
  if (rule == faults.end()) return nullptr;
  if (actionId) {
    if (auto chosen = rule->second.byId.find(*actionId); chosen != rule->second.byId.end()) {
      return &chosen->second;
    }
  }
  return rule->second.always ? &*rule->second.always : nullptr;
}

}  // namespace brenvale::standin
