#include "tools/bridge-standin/scenario.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <limits>

#include "tools/bridge-standin/files.h"
#include "tools/bridge-standin/json_document.h"
#include "tools/bridge-standin/text.h"

namespace brenvale::standin {

namespace {

namespace json = boost::json;

std::string quoteForMessage(std::string_view text) { return jsonQuote(repairUtf8(text)); }

// The paths the stand-in answers; a fault for any other could never happen, so it is a typo.
constexpr std::array<std::string_view, 3> knownPaths = {"/v1/status", "/v1/action",
                                                        "/v1/obs-status"};

std::string listKnownPaths() {
  std::string list;
  for (std::string_view path : knownPaths) {
    if (!list.empty()) list += path == knownPaths.back() ? " or " : ", ";
    list += quoteForMessage(path);
  }
  return list;
}

// A mistake in the scenario: where it is, and what is wrong there.
error failAt(std::string_view where, const std::string& what) {
  return fail(failure::invalidValue, std::string(where) + ": " + what);
}

// A value that could not be read where it is given, for the reason that cause gives.
error failAt(std::string_view where, const error& cause) { return addContext(cause, where); }

result<bool> readBool(const json::value& v, std::string_view where) {
  if (!v.is_bool()) return failAt(where, "wants true or false");
  return v.get_bool();
}

result<std::string> readString(const json::value& v, std::string_view where) {
  if (!v.is_string()) return failAt(where, "wants a string");
  return std::string(v.get_string());
}

result<std::uint64_t> readCount(const json::value& v, std::string_view where) {
  if (v.is_uint64()) return v.get_uint64();
  if (v.is_int64() && v.get_int64() >= 0) return static_cast<std::uint64_t>(v.get_int64());
  return failAt(where, "wants a whole number, 0 or more");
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
  if (!v.is_object()) return failAt(where, "wants an object of header name to value");
  std::vector<extraHeader> headers;
  for (const json::key_value_pair& member : v.get_object()) {
    std::string name(member.key());
    std::string at = where + "." + name;
    if (!isHeaderName(name)) return failAt(at, "is not a header name");
    if (member.value().is_null()) {
      headers.push_back({name, std::nullopt});
      continue;
    }
    auto value = readString(member.value(), at);
    if (!value) return value.error();
    if (hasLineBreak(*value)) return failAt(at, "holds a line break (use raw for malformed heads)");
    headers.push_back({name, *value});
  }
  return headers;
}

result<bodySource> readRepeat(const json::value& v, const std::string& where, bool& hasCount) {
  if (!v.is_object()) return failAt(where, "wants {\"text\": ..., \"count\": N}");
  bodySource body{"", 1};
  bool hasText = false;
  hasCount = false;
  for (const json::key_value_pair& member : v.get_object()) {
    std::string at = where + "." + std::string(member.key());
    if (member.key() == "text") {
      auto text = readString(member.value(), at);
      if (!text) return text.error();
      body.Unit = *text;
      hasText = true;
    } else if (member.key() == "count") {
      auto count = readCount(member.value(), at);
      if (!count) return count.error();
      body.Count = *count;
      hasCount = true;
    } else {
      return failAt(where, "unknown member " + quoteForMessage(member.key()));
    }
  }
  if (!hasText) return failAt(where, "needs text");
  if (!body.Unit.empty() &&
      body.Count > std::numeric_limits<std::uint64_t>::max() / body.Unit.size()) {
    return failAt(where, fail(failure::tooLarge, "is too long"));
  }
  return body;
}

// raw: a string, or a list of strings and {"text": ..., "count": N} pieces, of which the last
// may go without count and so on for ever.
result<rawAnswer> readRaw(const json::value& v, const std::string& where) {
  if (v.is_string()) return rawAnswer{{bodySource{std::string(v.get_string()), 1}}, false};
  if (!v.is_array() || v.get_array().empty())
    return failAt(where, "wants a string or a list of pieces");
  rawAnswer raw;
  const json::array& pieces = v.get_array();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string at = where + "[" + std::to_string(i) + "]";
    if (raw.Endless) return failAt(at, "follows a piece without count, which never ends");
    if (pieces[i].is_string()) {
      raw.Pieces.push_back({std::string(pieces[i].get_string()), 1});
      continue;
    }
    bool hasCount = false;
    auto piece = readRepeat(pieces[i], at, hasCount);
    if (!piece) return piece.error();
    if (piece->Unit.empty()) return failAt(at, "needs a text of one byte or more");
    raw.Endless = !hasCount;
    raw.Pieces.push_back(std::move(*piece));
  }
  return raw;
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
      ok = setBool(b.IgnoreToken, false);
    } else if (key == "status") {
      auto status = readCount(v, at);
      if (!status || *status < 100 || *status > 999)
        return failAt(at, "wants an HTTP status from 100 to 999");
      b.Status = static_cast<unsigned>(*status);
      answerMembers.push_back(key);
    } else if (key == "reason") {
      auto reason = readString(v, at);
      if (!reason) return reason.error();
      if (hasLineBreak(*reason)) return failAt(at, "holds a line break");
      b.Reason = *reason;
      answerMembers.push_back(key);
    } else if (key == "headers") {
      auto headers = readHeaders(v, at);
      if (!headers) return headers.error();
      b.Headers = std::move(*headers);
      answerMembers.push_back(key);
    } else if (key == "body" || key == "bodyHex" || key == "bodyFile") {
      auto text = readString(v, at);
      if (!text) return text.error();
      std::string bytes;
      if (key == "body") {
        bytes = *text;
      } else if (key == "bodyHex") {
        auto decoded = parseHex(*text);
        if (!decoded) return failAt(at, decoded.error());
        bytes = std::move(*decoded);
      } else {
        std::filesystem::path file(*text);
        if (file.is_relative()) file = baseDir / file;
        auto read = readWholeFile(file);
        if (!read) return failAt(at, read.error());
        bytes = std::move(*read);
      }
      b.Body = bodySource{std::move(bytes), 1};
      bodyMembers.push_back(key);
      answerMembers.push_back(key);
    } else if (key == "repeat") {
      auto body = readRepeat(v, at, repeatHasCount);
      if (!body) return body.error();
      b.Body = std::move(*body);
      bodyMembers.push_back(key);
      answerMembers.push_back(key);
    } else if (key == "delayMs") {
      auto delay = readCount(v, at);
      if (!delay || *delay > 86'400'000) return failAt(at, "wants milliseconds from 0 to 86400000");
      b.Delay = std::chrono::milliseconds(static_cast<std::int64_t>(*delay));
    } else if (key == "silent") {
      ok = setBool(b.Silent, true);
    } else if (key == "closeWithoutAnswer") {
      ok = setBool(b.CloseWithoutAnswer, true);
    } else if (key == "raw" || key == "rawHex") {
      if (rawGiven) return failAt(where, "give raw or rawHex, not both");
      if (key == "raw") {
        auto raw = readRaw(v, at);
        if (!raw) return raw.error();
        b.Raw = std::move(*raw);
      } else {
        auto text = readString(v, at);
        if (!text) return text.error();
        auto decoded = parseHex(*text);
        if (!decoded) return failAt(at, decoded.error());
        b.Raw = rawAnswer{{bodySource{std::move(*decoded), 1}}, false};
      }
      rawGiven = true;
      kinds.push_back(key);
    } else if (key == "stallAfter") {
      auto count = readCount(v, at);
      if (!count) return count.error();
      b.StallAfter = *count;
      kinds.push_back(key);
    } else if (key == "endless") {
      ok = setBool(b.Endless, true);
    } else if (key == "chunked") {
      ok = setBool(b.Chunked, false);
      if (b.Chunked) answerMembers.push_back(key);
    } else if (key == "noContentLength") {
      ok = setBool(b.NoContentLength, false);
      if (b.NoContentLength) answerMembers.push_back(key);
    } else if (key == "byId") {
      return failAt(at, "is only for \"/v1/action\", at the top of its behaviour");
    } else {
      return failAt(where, "unknown member " + quoteForMessage(key));
    }
    if (!ok) return ok.error();
  }

  if (bodyMembers.size() > 1) {
    return failAt(where, "give one of body, bodyHex, bodyFile and repeat, not " +
                             std::string(bodyMembers[0]) + " and " + std::string(bodyMembers[1]));
  }
  if (kinds.size() > 1) {
    return failAt(where,
                  std::string(kinds[0]) + " and " + std::string(kinds[1]) + " exclude each other");
  }
  if (b.Chunked && b.NoContentLength)
    return failAt(where, "chunked and noContentLength exclude each other");
  bool noAnswer = b.Silent || b.CloseWithoutAnswer || b.Raw;
  if (noAnswer && !answerMembers.empty()) {
    return failAt(where,
                  std::string(answerMembers[0]) + " has no meaning with " + std::string(kinds[0]));
  }
  if (!bodyMembers.empty() && bodyMembers[0] == "repeat" && !repeatHasCount && !b.Endless) {
    return failAt(where + ".repeat", "needs count (only an endless body goes without)");
  }
  return b;
}

}  // namespace

result<scenario> parseScenario(std::string_view text, const std::filesystem::path& baseDir) {
  auto document = parseJsonDocument(text);
  if (!document) return addContext(document.error(), "scenario is not JSON");
  const json::value& parsed = *document;
  if (!parsed.is_object())
    return fail(failure::invalidValue, "scenario wants an object of request path to behaviour");

  scenario faults;
  for (const json::key_value_pair& entry : parsed.get_object()) {
    std::string path(entry.key());
    std::string where = quoteForMessage(path);
    if (!path.starts_with('/')) return failAt(where, "a request path starts with /");
    if (std::ranges::find(knownPaths, path) == knownPaths.end())
      return failAt(where, "is no path the stand-in answers: use " + listKnownPaths());
    if (!entry.value().is_object()) return failAt(where, "wants a behaviour object");
    json::object members = entry.value().get_object();

    pathRule rule;
    if (const json::value* byID = members.if_contains("byId")) {
      if (path != "/v1/action") return failAt(where + ".byId", "is only for \"/v1/action\"");
      if (!byID->is_object())
        return failAt(where + ".byId", "wants an object of action id to behaviour");
      for (const json::key_value_pair& choice : byID->get_object()) {
        std::string at = where + ".byId." + quoteForMessage(choice.key());
        if (!choice.value().is_object()) return failAt(at, "wants a behaviour object");
        auto b = readBehaviour(choice.value().get_object(), at, baseDir);
        if (!b) return b.error();
        rule.ByID.emplace(std::string(choice.key()), std::move(*b));
      }
      members.erase("byId");
      if (members.empty()) {
        faults.emplace(std::move(path), std::move(rule));
        continue;
      }
    }
    auto b = readBehaviour(members, where, baseDir);
    if (!b) return b.error();
    rule.Always = std::move(*b);
    faults.emplace(std::move(path), std::move(rule));
  }
  return faults;
}

const behaviour* chooseBehaviour(const scenario& faults, std::string_view path,
                                 const std::optional<std::string>& actionID) {
  auto rule = faults.find(path);
  if (rule == faults.end()) return nullptr;
  if (actionID) {
    if (auto chosen = rule->second.ByID.find(*actionID); chosen != rule->second.ByID.end()) {
      return &chosen->second;
    }
  }
  return rule->second.Always ? &*rule->second.Always : nullptr;
}

}  // namespace brenvale::standin
