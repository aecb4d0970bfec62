#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/blackbox/hostile_answers.h"

// The runs of the host against a bridge that nobody wrote a table for: what the bridge sends
// back to each connection, byte by byte and pause by pause, chosen by a seeded generator, and
// what the host must make of it where that can be known.
namespace brenvale::blackbox {

// How the bridge leaves a connection once it has sent its part.
enum class ending {
  close,  // ends its side, and closes once the host has closed
  reset,  // resets the connection at once
  hold,   // keeps it open, sending nothing more, until the host closes
};

// What the bridge does on one connection, after reading the request.
struct connectionPlay {
  std::vector<sendStep> Steps;
  // Sent again and again after the steps, up to EndlessBytes in all (0: nothing).
  std::string Endless;
  std::size_t EndlessBytes = 0;
  ending End = ending::close;
};

// One run of the host against the bridge, and what to hold the host to.
struct hostileRun {
  std::uint64_t Seed = 0;
  std::string Plan;                       // what the generator chose, for failure messages
  std::string Request;                    // the browser's request body
  std::string Token;                      // the bridge's token, which the host must never write out
  bool Status = false;                    // a status request (else an action)
  std::chrono::milliseconds Deadline{0};  // the exchange's
  connectionPlay Answer;                  // to /v1/status or /v1/action
  std::optional<connectionPlay> Probe;    // to /v1/obs-status
  // The bodies one of which the host must answer with; empty when they cannot be known.
  std::vector<std::string> Bodies;
  // The host can only end by its deadline, that of the exchange or of the probe (counted from
  // when the bridge took that connection): not before it, and not much later.
  bool WaitsOutDeadline = false;
  bool WaitsInProbe = false;
  std::chrono::milliseconds WaitedDeadline{0};
};

// Varied framing and delivery of answers whose outcome is known, and mutations of them whose
// outcome is not; nothing waits for a deadline.
hostileRun quickRun(std::uint64_t seed);
// A well-formed answer cut short at a point the seed chooses, or sent only after the
// deadline, by a bridge that then holds the connection: the host must wait out the deadline
// of the exchange (or of the probe) and answer as for no answer there.
hostileRun stallingRun(std::uint64_t seed);

// Framing that never ends.
enum class endlessFraming {
  headerValue,     // a header field's value
  reasonPhrase,    // the status line's reason
  bodyBytes,       // a body of Content-Length 10^12
  chunkData,       // one chunk of the largest size, then data
  smallChunks,     // chunk after chunk, each of a few bytes
  chunkExtension,  // a chunk size followed by an extension without end
  chunkSizeZeros,  // a chunk size of leading zeros without end
  trailer,         // a trailer field after the last chunk, without end
  interimAnswers,  // 100 Continue after 100 Continue
};
std::string_view nameOf(endlessFraming framing);
hostileRun endlessRun(std::uint64_t seed, endlessFraming framing);

// Answers of a size that costs a client without limits dearly: one that a limit of the
// host's must refuse, and one that its limits admit and that must still take little memory.
enum class oversized {
  chunkExtension,  // a chunk extension of 128 KiB, then a valid body
  emptyEntries,    // a status body of 1 MiB, nearly all of it empty catalogue entries
};
hostileRun oversizedRun(std::uint64_t seed, oversized what);

// How the bridge writes an answer: all at once, in two halves, in writes of 4000 bytes, or a
// byte at a time.
enum class writePattern { whole, halves, of4000, byByte };
std::string_view nameOf(writePattern pattern);
// A status answer whose head, status line included, is headSize bytes, written as pattern
// says: the host takes a head of 8192 bytes and refuses a longer one as no answer, however the
// writes fall.
hostileRun headRun(std::size_t headSize, writePattern pattern);

}  // namespace brenvale::blackbox
