#include "tests/blackbox/hostile_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "tests/blackbox/expected.h"

namespace brenvale::blackbox {

using namespace std::chrono_literals;

std::uint64_t seededRandom::next() {
  state_ += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::size_t seededRandom::below(std::size_t bound) {
  return static_cast<std::size_t>(next() % bound);
}

bool seededRandom::percent(unsigned chance) { return below(100) < chance; }

namespace {

constexpr auto statusDeadline = 8000ms;
constexpr auto actionDeadline = 12000ms;
constexpr auto captureDeadline = 310000ms;
constexpr auto probeDeadline = 3000ms;

// A result body the bridge may send with a 200, and what the host makes of it.
struct resultBody {
  std::string Json;
  std::string Answer;                    // the host's body, unless it carries a record
  std::optional<expectedStatus> Record;  // the record, its broadcast state from the probe
};

// The bodies carry the token where the host must not pass it on: error texts, unknown
// members.
std::vector<resultBody> statusBodies(std::string_view token) {
  const std::string t(token);
  expectedStatus sample{.version = "2.4.0-standin",
                        .backend = "obs",
                        .rewardConnected = true,
                        .clipReplay = true,
                        .transformations = {{"stream-transform:mirror", "Mirror"},
                                            {"stream-transform:pixelate", "Pixelate"}},
                        .sounds = {{"sound:airhorn", "Air horn"}}};
  expectedStatus filtered{.version = "unknown",
                          .backend = "studio",
                          .transformations = {{"stream-transform:a<b>", "A & \u2028 B"}},
                          .sounds = {{"sound:y", "Y \u00e9"}}};
  return {
      {R"({"ok":true,"version":"3.1","backend":"none","paused":true})", "",
       expectedStatus{.version = "3.1", .backend = "none", .paused = true}},
      {R"({"ok":true,"version":"2.4.0-standin","backend":"obs","shield":false,"paused":false,)"
       R"("rewardConnected":true,"clipReplay":true,"actions":[{"id":"stream-transform:mirror",)"
       R"("label":"Mirror"},{"id":"stream-transform:pixelate","label":"Pixelate"}],)"
       R"("soundpads":[{"id":"sound:airhorn","label":"Air horn"}]})",
       "", sample},
      {R"({"ok":true,"backend":"studio","version":"12345678901234567890123456789012345678901",)"
       R"("actions":[{"id":"stream-transform:a<b>","label":"A & \u2028 B"},{"id":"bad","label":)"
       R"("x"},{"id":"stream-transform:a<b>","label":"again"}],"soundpads":[{"id":"sound:z",)"
       R"("label":""},{"id":"sound:y","label":"Y \u00e9"}],"note":")" +
           t + R"("})",
       "", filtered},
      {R"({"ok":true,"error":")" + t + R"(","backend":"none"})", "",
       expectedStatus{.backend = "none"}},
      {R"({"ok":false,"error":"Shield mode active )" + t + R"("})", refusal(sentence::shieldMode),
       std::nullopt},
      {"null", refusal(sentence::actionNotConfirmed), std::nullopt},
  };
}

std::vector<resultBody> actionBodies(std::string_view token) {
  const std::string t(token);
  return {
      {R"({"ok":true})", success(sentence::actionConfirmed), std::nullopt},
      {R"({"ok":true,"clipId":"c-17","took":{"ms":12,"of":[1,2.5e3,null]}})",
       success(sentence::actionConfirmed), std::nullopt},
      {R"({"ok":false,"error":"Clip on cooldown ()" + t + ")\"}", refusal(sentence::cooldown),
       std::nullopt},
      {R"({"OK":false,"error":"Replay buffer not running"})", refusal(sentence::replayUnavailable),
       std::nullopt},
  };
}

// What the probe's answer says about the broadcast.
struct probeBody {
  std::string Json;
  std::string State;
};
const std::vector<probeBody> probeBodies = {
    {R"({"ok":true,"stream":true})", "live"},     {R"({"ok":true,"stream":false})", "offline"},
    {R"({"ok":false,"stream":true})", "unknown"}, {R"({"ok":true})", "unknown"},
    {R"({"ok":true,"stream":null})", "unknown"},
};

std::string reasonFor(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

// The host's answer to a status code other than 200, whatever the body.
std::string answerToCode(int code) {
  if (code == 403) return refusal(sentence::sessionExpired);
  if (code == 429) return refusal(sentence::busy);
  return refusal(sentence::notConfirmed);
}

// The same JSON with whitespace of every kind here and there between its tokens.
std::string spaced(seededRandom& random, std::string_view json) {
  constexpr std::string_view blanks = " \t\r\n";
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    const bool structural =
        !inString && (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':');
    if (structural && random.percent(15)) out.push_back(blanks[random.below(blanks.size())]);
    out.push_back(c);
    if (inString && c == '\\') {
      out.push_back(json[++i]);
      continue;
    }
    if (c == '"') inString = !inString;
    if (structural && random.percent(15)) out.append(1 + random.below(3), ' ');
  }
  return out;
}

std::string cased(seededRandom& random, std::string_view name) {
  std::string out(name);
  const std::size_t how = random.below(4);
  for (char& c : out) {
    if (how == 1) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (how == 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Optional whitespace around a field value.
std::string padded(seededRandom& random, std::string_view value) {
  const auto blank = [&] { return std::string(random.below(3), random.percent(50) ? ' ' : '\t'); };
  return blank() + std::string(value) + blank();
}

std::string hex(std::size_t value, bool upper) {
  constexpr std::string_view lower = "0123456789abcdef";
  constexpr std::string_view capitals = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), (upper ? capitals : lower)[value % 16]);
    value /= 16;
  } while (value > 0);
  return digits;
}

enum class framing { length, chunked, untilClose };

// An answer in its parts, so that a mutation can reach into any of them.
struct answerParts {
  std::string StatusLine;           // without its line end
  std::vector<std::string> Fields;  // "Name: value", without line ends
  std::string Body;                 // as framed
  framing Framing = framing::length;
};

std::string headOf(const answerParts& parts) {
  std::string head = parts.StatusLine + "\r\n";
  for (const std::string& field : parts.Fields) head += field + "\r\n";
  return head + "\r\n";
}

std::string joined(const answerParts& parts) { return headOf(parts) + parts.Body; }

std::string chunkedBody(seededRandom& random, std::string_view body, std::string& plan) {
  std::string out;
  const bool upper = random.percent(50);
  const bool extensions = random.percent(15);
  std::size_t chunks = 0;
  while (!body.empty()) {
    const std::size_t size = random.percent(25) ? body.size() : 1 + random.below(body.size());
    out += hex(size, upper);
    if (extensions && random.percent(50)) out += random.percent(50) ? ";name=value" : ";x";
    out += "\r\n" + std::string(body.substr(0, size)) + "\r\n";
    body.remove_prefix(size);
    ++chunks;
  }
  out += "0";
  if (extensions) out += ";last";
  out += "\r\n";
  if (random.percent(15)) {
    out += "X-Checksum: 1\r\n";
    plan += " trailer";
  }
  plan += " " + std::to_string(chunks) + " chunks" + (extensions ? " with extensions" : "");
  return out + "\r\n";
}

answerParts cleanAnswer(seededRandom& random, int code, std::string_view json,
                        std::string_view token, std::string& plan) {
  answerParts parts;
  const bool oldVersion = random.percent(10);
  const std::string reason = random.percent(80) ? reasonFor(code) : "Fine Thanks";
  parts.StatusLine =
      std::string(oldVersion ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(code) + " " + reason;
  const std::string body = spaced(random, json);

  std::vector<std::string> fields;
  const std::size_t type = random.below(5);
  if (type < 3)
    fields.push_back(cased(random, "Content-Type") + ":" + padded(random, "application/json"));
  if (type == 3)
    fields.push_back(cased(random, "Content-Type") + ": application/json; charset=utf-8");
  const std::size_t how = random.below(100);
  parts.Framing = how < 60 || (oldVersion && how < 85) ? framing::length
                  : how < 85                           ? framing::chunked
                                                       : framing::untilClose;
  if (parts.Framing == framing::length) {
    fields.push_back(cased(random, "Content-Length") + ":" +
                     padded(random, std::to_string(body.size())));
    parts.Body = body;
    plan += " length";
  } else if (parts.Framing == framing::chunked) {
    fields.push_back(cased(random, "Transfer-Encoding") + ":" + padded(random, "chunked"));
    plan += " chunked";
    parts.Body = chunkedBody(random, body, plan);
  } else {
    parts.Body = body;
    plan += " until close";
  }
  if (code == 302) fields.push_back("Location: http://127.0.0.1:1/trap");
  const std::vector<std::string> extras = {
      "Server: brenvale/2.4",
      "Date: Sat, 20 Dec 2025 10:00:00 GMT",
      "X-Request-Id: " + hex(random.next(), false),
      "Cache-Control: no-store",
      "Set-Cookie: session=" + std::string(token) + "; HttpOnly",
      "X-Echo: Bearer " + std::string(token),
      random.percent(50) ? "Connection: close" : "Connection: keep-alive",
  };
  for (const std::string& extra : extras)
    if (random.percent(25)) fields.push_back(extra);
  // In any order.
  for (std::size_t i = fields.size(); i > 1; --i) std::swap(fields[i - 1], fields[random.below(i)]);
  parts.Fields = std::move(fields);
  plan += " " + std::to_string(code) + (oldVersion ? " HTTP/1.0" : "");
  return parts;
}

// The bytes in writes of chosen sizes, each after a pause: mostly none, now and then a few
// milliseconds, rarely a few hundred; never more than a second and a bit in all.
std::vector<sendStep> delivered(seededRandom& random, std::string_view bytes, std::string& plan) {
  std::vector<std::size_t> cuts;
  if (!bytes.empty()) {
    const std::size_t count = random.below(7);
    for (std::size_t i = 0; i < count; ++i) cuts.push_back(1 + random.below(bytes.size()));
  }
  cuts.push_back(bytes.size());
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<sendStep> steps;
  std::size_t from = 0;
  auto paused = 0ms;
  for (const std::size_t to : cuts) {
    std::chrono::milliseconds pause{0};
    const std::size_t kind = random.below(100);
    if (kind >= 95)
      pause = std::chrono::milliseconds(100 + random.below(200));
    else if (kind >= 70)
      pause = std::chrono::milliseconds(1 + random.below(20));
    if (paused + pause > 1200ms) pause = 0ms;
    paused += pause;
    steps.push_back({pause, std::string(bytes.substr(from, to - from))});
    from = to;
  }
  plan += " in " + std::to_string(steps.size()) + " writes, " + std::to_string(paused.count()) +
          " ms of pauses";
  return steps;
}

const std::vector<std::string> nastyBytes = {
    "\r\n",
    "\r\n\r\n",
    std::string(1, '\0'),
    "\xff",
    "\xc3",
    ":",
    " ",
    "\r",
    "\n",
    ";",
    "\t",
    "chunked",
    "Content-Length: 5\r\n",
    "Transfer-Encoding: chunked\r\n",
    "HTTP/1.1 200 OK\r\n",
    "0\r\n\r\n",
    "ffffffffffffffff",
    "\"",
    "\\",
    "{",
    "]",
    "\xef\xbf\xbd",
    "\xed\xa0\x80",
};

const std::vector<std::string> oddStatusLines = {
    "HTTP/2.0 200 OK",
    "HTTP/1.1 2000 OK",
    "HTTP/1.1 099 Odd",
    "ICY 200 OK",
    "http/1.1 200 OK",
    "HTTP/1.1 200",
    "HTTP/1.1  200 OK",
    "HTTP/0.9 200 OK",
    " HTTP/1.1 200 OK",
    "HTTP/1.1 -20 OK",
    "HTTP/1.1 999 Z",
    "HTTP/1.1 200 \xff\xfe",
    "HTTP/1.1 20 OK",
    "HTTP/1.2 200 OK",
    "HTTP/11 200 OK",
    "HTTP/1.1 200 O\x01K",
    "HTTP/1.1 101 Switching Protocols",
};

void replaceFramingField(answerParts& parts, std::string_view field) {
  std::erase_if(parts.Fields, [](const std::string& f) {
    std::string name = f.substr(0, f.find(':'));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "content-length" || name == "transfer-encoding";
  });
  parts.Fields.emplace_back(field);
}

// A change of the bytes themselves: cut short, overwritten, added to or taken from.
std::string changedBytes(seededRandom& random, std::string bytes, std::string& plan) {
  if (bytes.empty()) return bytes;
  switch (random.below(4)) {
    case 0: {
      const std::size_t at = random.below(bytes.size());
      plan += " cut at " + std::to_string(at) + " of " + std::to_string(bytes.size());
      return bytes.substr(0, at);
    }
    case 1: {
      const std::size_t count = 1 + random.below(4);
      for (std::size_t i = 0; i < count; ++i)
        bytes[random.below(bytes.size())] = static_cast<char>(random.below(256));
      plan += " " + std::to_string(count) + " bytes overwritten";
      return bytes;
    }
    case 2: {
      const std::size_t at = random.below(bytes.size() + 1);
      bytes.insert(at, random.pick(nastyBytes));
      plan += " bytes inserted at " + std::to_string(at);
      return bytes;
    }
    default: {
      const std::size_t at = random.below(bytes.size());
      const std::size_t count = 1 + random.below(std::min<std::size_t>(16, bytes.size() - at));
      bytes.erase(at, count);
      plan += " " + std::to_string(count) + " bytes deleted at " + std::to_string(at);
      return bytes;
    }
  }
}

// One change that a bridge with faults, or one that means harm, might make.
std::string mutated(seededRandom& random, answerParts parts, std::string& plan) {
  switch (random.below(12)) {
    case 0:
    case 1:
    case 2:
    case 3:
      return changedBytes(random, joined(parts), plan);
    case 4: {
      const std::size_t size = parts.Body.size();
      const std::vector<std::string> lengths = {
          std::to_string(size + 1 + random.below(100)),
          std::to_string(size > 0 ? random.below(size) : 0),
          "0",
          "99999999999999999999",
          "18446744073709551616",
          "-1",
          "0x10",
          "1 2",
          "",
          "+5",
          std::to_string(size) + ", " + std::to_string(size + 1),
      };
      const std::string length = random.pick(lengths);
      replaceFramingField(parts, "Content-Length: " + length);
      if (random.percent(30)) parts.Fields.push_back("Content-Length: " + std::to_string(size));
      plan += " Content-Length: " + length;
      return joined(parts);
    }
    case 5: {
      const std::vector<std::string> sizes = {
          "ffffffffffffffffff", "-1", "0x5", "g", "00000000000000000001", "7fffffffffffffff",
          "fffffffffffffffe",   " 5", "5 ",  "1;"};
      const std::string size = random.pick(sizes);
      replaceFramingField(parts, "Transfer-Encoding: chunked");
      parts.Body = size + "\r\n{\"ok\":true}\r\n0\r\n\r\n";
      plan += " chunk size " + size;
      return joined(parts);
    }
    case 6: {
      if (random.percent(50)) {
        const std::size_t size = 4000 + random.below(100000);
        parts.Fields.push_back("X-Long: " + std::string(size, 'a'));
        plan += " field of " + std::to_string(size) + " bytes";
      } else {
        const std::size_t count = 100 + random.below(3000);
        for (std::size_t i = 0; i < count; ++i)
          parts.Fields.push_back("X-" + std::to_string(i) + ": v");
        plan += " " + std::to_string(count) + " fields";
      }
      return joined(parts);
    }
    case 7: {
      replaceFramingField(parts, "Transfer-Encoding: chunked");
      const std::size_t size = 1000 + random.below(100000);
      if (random.percent(50)) {
        parts.Body = "b;" + std::string(size, 'e') + "\r\n{\"ok\":true}\r\n0\r\n\r\n";
        plan += " chunk extension of " + std::to_string(size) + " bytes";
      } else {
        parts.Body = "b\r\n{\"ok\":true}\r\n0\r\nX-Trailer: " + std::string(size, 't') + "\r\n\r\n";
        plan += " trailer of " + std::to_string(size) + " bytes";
      }
      return joined(parts);
    }
    case 8: {
      const std::vector<std::vector<std::string>> conflicts = {
          {"Content-Length: 11", "Transfer-Encoding: chunked"},
          {"Content-Length: 11", "Content-Length: 12"},
          {"Transfer-Encoding: gzip, chunked"},
          {"Transfer-Encoding: chunked, gzip"},
          {"Transfer-Encoding: chunked", "Transfer-Encoding: chunked"},
          {"Transfer-Encoding: identity"},
      };
      const auto& fields = random.pick(conflicts);
      replaceFramingField(parts, fields.front());
      for (std::size_t i = 1; i < fields.size(); ++i) parts.Fields.push_back(fields[i]);
      plan += " framing " + fields.front() + (fields.size() > 1 ? " and " + fields[1] : "");
      return joined(parts);
    }
    case 9:
      parts.StatusLine = random.pick(oddStatusLines);
      plan += " status line " + parts.StatusLine;
      return joined(parts);
    case 10: {
      std::string head = headOf(parts);
      const std::size_t how = random.below(3);
      if (how < 2) {
        std::string changed;
        for (std::size_t i = 0; i < head.size(); ++i) {
          if (head.compare(i, 2, "\r\n") == 0) {
            changed += how == 0 ? "\n" : "\r";
            ++i;
          } else {
            changed += head[i];
          }
        }
        head = changed;
        plan += how == 0 ? " head lines end in LF" : " head lines end in CR";
      } else {
        head.insert(head.size() - 2, "X-Folded: a\r\n b\r\n");
        plan += " folded field";
      }
      return head + parts.Body;
    }
    default: {
      // A body that is not what the host expects: deep, binary, huge or many-membered.
      const std::size_t depth = 1 + random.below(20000);
      const std::vector<std::string> bodies = {
          std::string(depth, '[') + std::string(depth, ']'),
          std::string("{\"ok\":true,\"version\":\"\xff\xfe\"}"),
          std::string("{\"ok\":true,\0\"version\":\"1\"}", 26),
          "{\"ok\":true,\"actions\":[" +
              [&] {
                std::string entries;
                for (std::size_t i = 0; i < 5000; ++i) entries += i ? ",{}" : "{}";
                return entries;
              }() +
              "]}",
          std::string(1048577, ' '),
          "{\"ok\":true," + std::string(60000, ' ') + "\"backend\":\"none\"}",
      };
      std::string body = random.pick(bodies);
      plan += " body of " + std::to_string(body.size()) + " bytes replaced";
      replaceFramingField(parts, "Content-Length: " + std::to_string(body.size()));
      parts.Body = std::move(body);
      return joined(parts);
    }
  }
}

std::string tokenFor(std::uint64_t seed) {
  seededRandom random(seed ^ 0x5DEECE66Dull);
  std::string token;
  while (token.size() < 64) token += hex(random.next() % 16, false);
  return token;
}

struct requestChoice {
  std::string Body;
  bool Status;
  std::chrono::milliseconds Deadline;
};

requestChoice chooseRequest(seededRandom& random, bool captures) {
  if (random.percent(65)) return {statusRequest(), true, statusDeadline};
  std::vector<std::pair<std::string, std::chrono::milliseconds>> ids = {
      {"stop-effects", actionDeadline},
      {"pause-rewards", actionDeadline},
      {"sound:airhorn", actionDeadline},
      {"stream-transform:mirror", actionDeadline}};
  if (captures) ids.push_back({"obs-clip", captureDeadline});
  const auto& [id, deadline] = random.pick(ids);
  return {actionRequest(id), false, deadline};
}

// The probe's part in a run whose status answer asks for it, and the broadcast state that
// follows from it when known.
connectionPlay probePart(seededRandom& random, std::string_view token, bool hostile,
                         std::optional<std::string>& state, std::string& plan) {
  const probeBody& body = random.pick(probeBodies);
  const int code = random.percent(85) ? 200 : 500;
  plan += "; probe";
  answerParts parts = cleanAnswer(random, code, body.Json, token, plan);
  connectionPlay play;
  std::string bytes = joined(parts);
  if (hostile) {
    bytes = mutated(random, parts, plan);
    state.reset();
  } else {
    state = code == 200 ? body.State : "unknown";
  }
  play.Steps = delivered(random, bytes, plan);
  play.End = !hostile && parts.Framing != framing::untilClose && random.percent(50) ? ending::hold
             : hostile && random.percent(30)                                        ? ending::reset
                                                                                    : ending::close;
  return play;
}

}  // namespace

hostileRun quickRun(std::uint64_t seed) {
  seededRandom random(seed);
  hostileRun run;
  run.Seed = seed;
  run.Token = tokenFor(seed);
  const requestChoice asked = chooseRequest(random, true);
  run.Request = asked.Body;
  run.Status = asked.Status;
  run.Deadline = asked.Deadline;

  const std::vector<resultBody> bodies =
      run.Status ? statusBodies(run.Token) : actionBodies(run.Token);
  const resultBody& body = random.pick(bodies);
  const std::vector<int> otherCodes = {201, 204, 302, 403, 404, 429, 500, 503};
  const int code = random.percent(85) ? 200 : random.pick(otherCodes);
  const bool hostile = random.percent(50);
  run.Plan = std::string(run.Status ? "status" : "action") + (hostile ? ", hostile:" : ":");

  answerParts parts = cleanAnswer(random, code, body.Json, run.Token, run.Plan);
  std::string bytes = hostile ? mutated(random, parts, run.Plan) : joined(parts);
  // Now and then a second change on top of the first.
  if (hostile && random.percent(20)) bytes = changedBytes(random, std::move(bytes), run.Plan);
  run.Answer.Steps = delivered(random, bytes, run.Plan);
  // Holding a connection makes the host wait for what is missing, which only a complete,
  // self-delimited answer never does; a capture would wait five minutes for it.
  const bool complete = !hostile && parts.Framing != framing::untilClose;
  run.Answer.End = complete && asked.Deadline != captureDeadline && random.percent(50)
                       ? ending::hold
                   : hostile && random.percent(30) ? ending::reset
                                                   : ending::close;

  std::optional<std::string> state;
  if (run.Status) {
    const bool hostileProbe = random.percent(40);
    run.Probe = probePart(random, run.Token, hostileProbe, state, run.Plan);
  }
  if (hostile) return run;
  if (code != 200) {
    run.Bodies = {answerToCode(code)};
  } else if (!body.Record) {
    run.Bodies = {body.Answer};
  } else {
    expectedStatus record = *body.Record;
    const bool probes = record.backend == "obs" || record.backend == "studio";
    for (const std::string candidate : {"live", "offline", "unknown"}) {
      record.broadcastState = probes ? candidate : "unknown";
      if (!probes || !state || *state == candidate) run.Bodies.push_back(connectedAnswer(record));
      if (!probes) break;
    }
  }
  return run;
}

hostileRun stallingRun(std::uint64_t seed) {
  seededRandom random(seed);
  hostileRun run;
  run.Seed = seed;
  run.Token = tokenFor(seed);
  run.WaitsOutDeadline = true;
  const bool inProbe = random.percent(25);
  const requestChoice asked =
      inProbe ? requestChoice{statusRequest(), true, statusDeadline} : chooseRequest(random, false);
  run.Request = asked.Body;
  run.Status = asked.Status;
  run.Deadline = asked.Deadline;
  run.Plan = std::string(run.Status ? "status" : "action") + ", stalling:";

  // Bodies that confirm, so that everything hangs on whether they arrive whole.
  const resultBody body =
      run.Status ? statusBodies(run.Token)[inProbe ? 1 : 0] : actionBodies(run.Token)[0];
  answerParts parts = cleanAnswer(random, 200, body.Json, run.Token, run.Plan);
  const std::string bytes = joined(parts);
  const std::string head = headOf(parts);

  // The part that stalls: the status or action answer, or the probe's after a whole status.
  const std::string stalling =
      inProbe ? joined(cleanAnswer(random, 200, probeBodies[0].Json, run.Token, run.Plan)) : bytes;
  connectionPlay stalled;
  stalled.End = ending::hold;
  bool headWhole = false;
  if (random.percent(20)) {
    // All of it, but only once the deadline has passed.
    stalled.Steps = {{(inProbe ? probeDeadline : run.Deadline) + 2s, stalling}};
    run.Plan += " sent after the deadline";
  } else {
    const std::size_t cut = random.below(stalling.size());
    headWhole = !inProbe && cut >= head.size();
    run.Plan += " cut at " + std::to_string(cut) + " of " + std::to_string(stalling.size());
    stalled.Steps = delivered(random, std::string_view(stalling).substr(0, cut), run.Plan);
  }

  if (inProbe) {
    run.Answer.Steps = delivered(random, bytes, run.Plan);
    run.Answer.End = ending::close;
    run.Probe = stalled;
    run.WaitsInProbe = true;
    expectedStatus record = *body.Record;
    record.broadcastState = "unknown";
    run.Bodies = {connectedAnswer(record)};
    run.WaitedDeadline = probeDeadline;
    return run;
  }
  run.Answer = stalled;
  // A head cut short is no answer; a body cut short is an invalid one.
  run.Bodies = {headWhole
                    ? refusal(sentence::invalidResponse)
                    : refusal(run.Status ? sentence::notReachable : sentence::actionUnconfirmed)};
  run.WaitedDeadline = run.Deadline;
  return run;
}

std::string_view nameOf(endlessFraming framing) {
  switch (framing) {
    case endlessFraming::headerValue:
      return "header value";
    case endlessFraming::reasonPhrase:
      return "reason phrase";
    case endlessFraming::bodyBytes:
      return "body";
    case endlessFraming::chunkData:
      return "chunk data";
    case endlessFraming::smallChunks:
      return "small chunks";
    case endlessFraming::chunkExtension:
      return "chunk extension";
    case endlessFraming::chunkSizeZeros:
      return "chunk size of zeros";
    case endlessFraming::trailer:
      return "trailer";
    case endlessFraming::interimAnswers:
      return "interim answers";
  }
  return "?";
}

hostileRun endlessRun(std::uint64_t seed, endlessFraming framing) {
  seededRandom random(seed);
  hostileRun run;
  run.Seed = seed;
  run.Token = tokenFor(seed);
  // Interim answers may be waited out to the deadline, which a capture's is too long for.
  const requestChoice asked = chooseRequest(random, framing != endlessFraming::interimAnswers);
  run.Request = asked.Body;
  run.Status = asked.Status;
  run.Deadline = asked.Deadline;
  run.Plan =
      std::string(run.Status ? "status" : "action") + ", endless " + std::string(nameOf(framing));

  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string start;
  std::string endless;
  bool inHead = false;
  switch (framing) {
    case endlessFraming::headerValue:
      start = "HTTP/1.1 200 OK\r\nX-Long: ";
      endless = std::string(4096, 'a');
      inHead = true;
      break;
    case endlessFraming::reasonPhrase:
      start = "HTTP/1.1 200 ";
      endless = "Reason ";
      inHead = true;
      break;
    case endlessFraming::bodyBytes:
      start = "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n";
      endless = std::string(4096, ' ');
      break;
    case endlessFraming::chunkData:
      start = chunked + "ffffffff\r\n";
      endless = std::string(4096, ' ');
      break;
    case endlessFraming::smallChunks:
      start = chunked;
      endless = "1\r\n \r\n";
      break;
    case endlessFraming::chunkExtension:
      start = chunked + "2;";
      endless = std::string(4096, 'a');
      break;
    case endlessFraming::chunkSizeZeros:
      start = chunked;
      endless = std::string(4096, '0');
      break;
    case endlessFraming::trailer:
      start = chunked + "2\r\n{}\r\n0\r\nX-Trailer: ";
      endless = std::string(4096, 't');
      break;
    case endlessFraming::interimAnswers:
      start = "";
      endless = "HTTP/1.1 100 Continue\r\n\r\n";
      inHead = true;
      break;
  }
  run.Answer.Steps = delivered(random, start, run.Plan);
  run.Answer.Endless = endless;
  // Far more than any limit of the host's, and than it could hold without harm.
  run.Answer.EndlessBytes = std::size_t{256} << 20;
  run.Answer.End = ending::hold;
  run.Bodies = {inHead ? refusal(run.Status ? sentence::notReachable : sentence::actionUnconfirmed)
                       : refusal(sentence::invalidResponse)};
  return run;
}

hostileRun oversizedRun(std::uint64_t seed, oversized what) {
  seededRandom random(seed);
  hostileRun run;
  run.Seed = seed;
  run.Token = tokenFor(seed);
  const requestChoice asked = what == oversized::emptyEntries
                                  ? requestChoice{statusRequest(), true, statusDeadline}
                                  : chooseRequest(random, true);
  run.Request = asked.Body;
  run.Status = asked.Status;
  run.Deadline = asked.Deadline;
  std::string bytes;
  if (what == oversized::chunkExtension) {
    run.Plan = std::string(run.Status ? "status" : "action") + ", chunk extension of 128 KiB";
    bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb;" +
            std::string(128 << 10, 'e') + "\r\n{\"ok\":true}\r\n0\r\n\r\n";
    run.Bodies = {refusal(sentence::invalidResponse)};
  } else {
    run.Plan = "status, 1 MiB of empty catalogue entries";
    std::string body = R"({"ok":true,"actions":[{})";
    while (body.size() + 3 + 2 <= 1048576) body += ",{}";
    body += "]}";
    bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    run.Bodies = {connectedAnswer({})};
  }
  run.Answer.Steps = delivered(random, bytes, run.Plan);
  run.Answer.End = ending::close;
  return run;
}

// The bridge.

hostileBridge::hostileBridge(const hostileRun& run) : run_(run) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept(); });
}

hostileBridge::~hostileBridge() {
  stop_.store(true);
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ >= 0) ::close(listener_);
}

std::vector<arrival> hostileBridge::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

void hostileBridge::accept() {
  while (!stop_.load()) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const auto connected = std::chrono::steady_clock::now();
    // Only this thread adds to the list, and the destructor joins it before the list.
    connections_.emplace_back([this, connection, connected] { serve(connection, connected); });
  }
}

void hostileBridge::serve(int connection, std::chrono::steady_clock::time_point connected) {
  // The request: its head, then as many body bytes as it announces.
  std::string request;
  char buffer[65536];
  const auto until = std::chrono::steady_clock::now() + 10s;
  std::size_t headEnd = std::string::npos;
  std::size_t wanted = 0;
  while (!stop_.load() && std::chrono::steady_clock::now() < until) {
    if (headEnd != std::string::npos && request.size() >= headEnd + wanted) break;
    pollfd ready{connection, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
      headEnd += 4;
      std::string head = request.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        wanted = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
  }
  const std::size_t from = request.find(' ');
  const std::size_t to = from == std::string::npos ? from : request.find(' ', from + 1);
  const std::string target =
      to == std::string::npos ? std::string() : request.substr(from + 1, to - from - 1);
  {
    std::lock_guard lock(mutex_);
    arrivals_.push_back({target, connected});
  }
  if (target == "/v1/obs-status") {
    if (run_.Probe) play(connection, *run_.Probe);
  } else {
    play(connection, run_.Answer);
  }
  ::close(connection);
}

bool hostileBridge::pause(std::chrono::milliseconds length) const {
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
    if (stop_.load()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        5ms, until - std::chrono::steady_clock::now()));
  }
  return !stop_.load();
}

bool hostileBridge::sendAll(int connection, std::string_view bytes) const {
  while (!bytes.empty()) {
    if (stop_.load()) return false;
    pollfd ready{connection, POLLOUT, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void hostileBridge::waitForClose(int connection) const {
  char buffer[4096];
  while (!stop_.load()) {
    pollfd ready{connection, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
  }
}

void hostileBridge::play(int connection, const connectionPlay& part) {
  bool going = true;
  for (const sendStep& step : part.Steps) {
    going = pause(step.Pause) && sendAll(connection, step.Bytes);
    if (!going) break;
  }
  for (std::size_t sent = 0; going && !part.Endless.empty() && sent < part.EndlessBytes;
       sent += part.Endless.size())
    going = sendAll(connection, part.Endless);
  if (!going) return;
  switch (part.End) {
    case ending::reset: {
      const linger now{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      return;
    }
    case ending::close:
      ::shutdown(connection, SHUT_WR);
      waitForClose(connection);
      return;
    case ending::hold:
      waitForClose(connection);
      return;
  }
}

}  // namespace brenvale::blackbox
