#include "tools/bridge-standin/scenario.h"

#include <array>
#include <boost/json.hpp>
#include <limits>

#include "tools/bridge-standin/files.h"
#include "tools/bridge-standin/text.h"

namespace brenvale::standin {

namespace {

namespace json = boost::json;

std::string asJsonText(std::string_view text) { return jsonQuote(validUtf8(text)); }

// A mistake in the scenario: where it is, and what is wrong there.
error mistake(std::string_view where, const std::string& what) {
  return fail(failure::invalidValue, std::string(where) + ": " + what);
}

// A value that could not be read where it is given, for the reason that cause gives.
error mistake(std::string_view where, const error& cause) {
  return fail(cause.Kind, std::string(where) + ": " + cause.Text);
}

result<bool> readBool(const json::value& v, std::string_view where) {
  if (!v.is_bool()) return mistake(where, "wants true or false");
  return v.get_bool();
}

result<std::string> readString(const json::value& v, std::string_view where) {
  if (!v.is_string()) return mistake(where, "wants a string");
  return std::string(v.get_string());
}

result<std::uint64_t> readCount(const json::value& v, std::string_view where) {
  if (v.is_uint64()) return v.get_uint64();
  if (v.is_int64() && v.get_int64() >= 0) return static_cast<std::uint64_t>(v.get_int64());
  return mistake(where, "wants a whole number, 0 or more");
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

result<std::vector<extraHeader>> readHeaders(const json::value& v, const std::string& where) {
  if (!v.is_object()) return mistake(where, "wants an object of header name to value");
  std::vector<extraHeader> headers;
  for (const json::key_value_pair& member : v.get_object()) {
    std::string name(member.key());
    std::string at = where + "." + name;
    if (!isHeaderName(name)) return mistake(at, "is not a header name");
    if (member.value().is_null()) {
      headers.push_back({name, std::nullopt});
      continue;
    }
    auto value = readString(member.value(), at);
    if (!value) return value.error();
    if (hasLineBreak(*value))
      return mistake(at, "holds a line break (use raw for malformed heads)");
    headers.push_back({name, *value});
  }
  return headers;
}

result<bodySource> readRepeat(const json::value& v, const std::string& where, bool& hasCount) {
  if (!v.is_object()) return mistake(where, "wants {\"text\": ..., \"count\": N}");
  bodySource body{"", 1};
  bool hasText = false;
  hasCount = false;
  for (const json::key_value_pair& member : v.get_object()) {
    std::string at = where + "." + std::string(member.key());
    if (member.key() == "text") {
      auto text = readString(member.value(), at);
      if (!text) return text.error();
      body.unit = *text;
      hasText = true;
    } else if (member.key() == "count") {
      auto count = readCount(member.value(), at);
      if (!count) return count.error();
      body.count = *count;
      hasCount = true;
    } else {
      return mistake(where, "unknown member " + asJsonText(member.key()));
    }
  }
  if (!hasText) return mistake(where, "needs text");
  if (!body.unit.empty() &&
      body.count > std::numeric_limits<std::uint64_t>::max() / body.unit.size()) {
    return mistake(where, fail(failure::tooLarge, "is too long"));
  }
  return body;
}

result<behaviour> readBehaviour(const json::object& members, const std::string& where,
                                const std::filesystem::path& baseDir) {
  behaviour b;
  std::vector<std::string_view> bodyMembers;    // body, bodyHex, bodyFile, repeat
  std::vector<std::string_view> answerMembers;  // anything that shapes an HTTP answer
  std::vector<std::string_view> kinds;          // ways of not answering normally
  bool rawGiven = false;
  bool repeatHasCount = false;

  for (const json::key_value_pair& member : members) {
    std::string_view key = member.key();
    const json::value& v = member.value();
    std::string at = where + "." + std::string(key);
    auto setBool = [&](bool& field, bool isKind) -> result<void> {
      auto value = readBool(v, at);
      if (!value) return value.error();
      field = *value;
      if (*value && isKind) kinds.push_back(key);
      return {};
    };
    result<void> ok;

    if (key == "ignoreToken") {
      ok = setBool(b.ignoreToken, false);
    } else if (key == "status") {
      auto status = readCount(v, at);
      if (!status || *status < 100 || *status > 999)
        return mistake(at, "wants an HTTP status from 100 to 999");
      b.status = static_cast<unsigned>(*status);
      answerMembers.push_back(key);
    } else if (key == "reason") {
      auto reason = readString(v, at);
      if (!reason) return reason.error();
      if (hasLineBreak(*reason)) return mistake(at, "holds a line break");
      b.reason = *reason;
      answerMembers.push_back(key);
    } else if (key == "headers") {
      auto headers = readHeaders(v, at);
      if (!headers) return headers.error();
      b.headers = std::move(*headers);
      answerMembers.push_back(key);
    } else if (key == "body" || key == "bodyHex" || key == "bodyFile") {
      auto text = readString(v, at);
      if (!text) return text.error();
      std::string bytes;
      if (key == "body") {
        bytes = *text;
      } else if (key == "bodyHex") {
        auto decoded = fromHex(*text);
        if (!decoded) return mistake(at, decoded.error());
        bytes = std::move(*decoded);
      } else {
        std::filesystem::path file(*text);
        if (file.is_relative()) file = baseDir / file;
        auto read = readWholeFile(file);
        if (!read) return mistake(at, read.error());
        bytes = std::move(*read);
      }
      b.body = bodySource{std::move(bytes), 1};
      bodyMembers.push_back(key);
      answerMembers.push_back(key);
    } else if (key == "repeat") {
      auto body = readRepeat(v, at, repeatHasCount);
      if (!body) return body.error();
      b.body = std::move(*body);
      bodyMembers.push_back(key);
      answerMembers.push_back(key);
    } else if (key == "delayMs") {
      auto delay = readCount(v, at);
      if (!delay || *delay > 86'400'000)
        return mistake(at, "wants milliseconds from 0 to 86400000");
      b.delay = std::chrono::milliseconds(static_cast<std::int64_t>(*delay));
    } else if (key == "silent") {
      ok = setBool(b.silent, true);
    } else if (key == "closeWithoutAnswer") {
      ok = setBool(b.closeWithoutAnswer, true);
    } else if (key == "raw" || key == "rawHex") {
      if (rawGiven) return mistake(where, "give raw or rawHex, not both");
      auto text = readString(v, at);
      if (!text) return text.error();
      if (key == "raw") {
        b.raw = *text;
      } else {
        auto decoded = fromHex(*text);
        if (!decoded) return mistake(at, decoded.error());
        b.raw = std::move(*decoded);
      }
      rawGiven = true;
      kinds.push_back(key);
    } else if (key == "stallAfter") {
      auto count = readCount(v, at);
      if (!count) return count.error();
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
      return mistake(at, "is only for \"/v1/action\", at the top of its behaviour");
    } else {
      return mistake(where, "unknown member " + asJsonText(key));
    }
    if (!ok) return ok.error();
  }

  if (bodyMembers.size() > 1) {
    return mistake(where, "give one of body, bodyHex, bodyFile and repeat, not " +
                              std::string(bodyMembers[0]) + " and " + std::string(bodyMembers[1]));
  }
  if (kinds.size() > 1) {
    return mistake(where,
                   std::string(kinds[0]) + " and " + std::string(kinds[1]) + " exclude each other");
  }
  if (b.chunked && b.noContentLength)
    return mistake(where, "chunked and noContentLength exclude each other");
  bool noAnswer = b.silent || b.closeWithoutAnswer || b.raw;
  if (noAnswer && !answerMembers.empty()) {
    return mistake(where,
                   std::string(answerMembers[0]) + " has no meaning with " + std::string(kinds[0]));
  }
  if (!bodyMembers.empty() && bodyMembers[0] == "repeat" && !repeatHasCount && !b.endless) {
    return mistake(where + ".repeat", "needs count (only an endless body goes without)");
  }
  return b;
}

}  // namespace

result<scenario> parseScenario(std::string_view text, const std::filesystem::path& baseDir) {
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec) return fail(failure::malformed, "scenario is not JSON: " + ec.message());
  if (!parsed.is_object())
    return fail(failure::invalidValue, "scenario wants an object of request path to behaviour");

  scenario faults;
  for (const json::key_value_pair& entry : parsed.get_object()) {
    std::string path(entry.key());
    std::string where = asJsonText(path);
    if (!path.starts_with('/')) return mistake(where, "a request path starts with /");
    if (!entry.value().is_object()) return mistake(where, "wants a behaviour object");
    json::object members = entry.value().get_object();

    pathRule rule;
    if (const json::value* byId = members.if_contains("byId")) {
      if (path != "/v1/action") return mistake(where + ".byId", "is only for \"/v1/action\"");
      if (!byId->is_object())
        return mistake(where + ".byId", "wants an object of action id to behaviour");
      for (const json::key_value_pair& choice : byId->get_object()) {
        std::string at = where + ".byId." + asJsonText(choice.key());
        if (!choice.value().is_object()) return mistake(at, "wants a behaviour object");
        auto b = readBehaviour(choice.value().get_object(), at, baseDir);
        if (!b) return b.error();
        rule.byId.emplace(std::string(choice.key()), std::move(*b));
      }
      members.erase("byId");
      if (members.empty()) {
        faults.emplace(std::move(path), std::move(rule));
        continue;
      }
    }
    auto b = readBehaviour(members, where, baseDir);
    if (!b) return b.error();
    rule.always = std::move(*b);
    faults.emplace(std::move(path), std::move(rule));
  }
  return faults;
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
