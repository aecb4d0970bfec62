#include "tests/blackbox/hostile_runs.h"

#include "tests/blackbox/expected.h"

namespace brenvale::blackbox {

using namespace std::chrono_literals;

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

// The host's answer to a status code other than 200, whatever the body.
std::string answerToCode(int code) {
  if (code == 403) return refusal(sentence::sessionExpired);
  if (code == 429) return refusal(sentence::busy);
  return refusal(sentence::notConfirmed);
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

std::string_view nameOf(writePattern pattern) {
  switch (pattern) {
    case writePattern::whole:
      return "one write";
    case writePattern::halves:
      return "halves";
    case writePattern::of4000:
      return "4000-byte writes";
    case writePattern::byByte:
      return "a byte at a time";
  }
  return "?";
}

hostileRun headRun(std::size_t headSize, writePattern pattern) {
  hostileRun run;
  run.Seed = headSize;
  run.Token = tokenFor(headSize);
  run.Request = statusRequest();
  run.Status = true;
  run.Deadline = statusDeadline;
  run.Plan = "status, a head of " + std::to_string(headSize) + " bytes in " +
             std::string(nameOf(pattern));
  const std::string body = R"({"ok":true,"backend":"none"})";
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  while (head.size() + 200 < headSize) head += "X-Fill: " + std::string(90, 'f') + "\r\n";
  head += "X-Last: " + std::string(headSize - head.size() - 12, 'l') + "\r\n\r\n";
  const std::string bytes = head + body;
  const std::size_t size = pattern == writePattern::whole    ? bytes.size()
                           : pattern == writePattern::halves ? (bytes.size() + 1) / 2
                           : pattern == writePattern::of4000 ? 4000
                                                             : 1;
  // A pause between the larger writes, so that each is most likely a read of its own.
  const auto pause = size > 1 ? 20ms : 0ms;
  for (std::size_t at = 0; at < bytes.size(); at += size)
    run.Answer.Steps.push_back({at == 0 ? 0ms : pause, bytes.substr(at, size)});
  run.Answer.End = ending::close;
  run.Bodies = {headSize <= 8192 ? connectedAnswer({.backend = "none"})
                                 : refusal(sentence::notReachable)};
  return run;
}

}  // namespace brenvale::blackbox
