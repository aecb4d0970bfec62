#include "tests/blackbox/hostile_answers.h"

#include <algorithm>
#include <cctype>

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

}  // namespace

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

std::string headOf(const answerParts& parts) {
  std::string head = parts.StatusLine + "\r\n";
  for (const std::string& field : parts.Fields) head += field + "\r\n";
  return head + "\r\n";
}

std::string joined(const answerParts& parts) { return headOf(parts) + parts.Body; }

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

}  // namespace brenvale::blackbox
