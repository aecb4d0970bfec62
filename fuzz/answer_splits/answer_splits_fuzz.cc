// The bridge's answer decoded as it arrives, with the reads ending where the input says and
// through a window of the size it chooses, gives what decoding the whole body gives: the same
// record, or a failure of the same kind (a refusal with the same text). Bodies of more than
// 500 entries come from a piece of the input given many times.
//
// Input: one byte for the window, one for the length being known (its lowest bit), one for the
// copies of the marked piece (withCopies: 5 for each), one for the number of split points (up
// to 16), three bytes for each (little-endian, taken modulo the body's length and one), then
// the body.

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge_result.h"
#include "bridge/operation.h"
#include "fuzz/bridge_results.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/fake_streams.h"

namespace brenvale::fuzz {
namespace {

// From the least the reader takes to the product's on Windows.
constexpr std::size_t windows[] = {1, 2, 3, 7, 16, 64, 200, 4096, 65536, 262144};

void checkSplits(const std::string& body, const std::vector<std::size_t>& splits,
                 std::size_t window, bool lengthKnown) {
  const auto whole = bridgeResultFromBody(body);
  testing::splitSource source(body, splits);
  const auto arriving = bridgeResultFromSource(
      source, lengthKnown ? std::optional<std::uint64_t>(body.size()) : std::nullopt, window);
  require(sameOutcome(arriving, whole),
          "decoding the body as it arrives gives another outcome than decoding it whole", body);
}

}  // namespace
}  // namespace brenvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brenvale::fuzz;
  fuzzInput in(data, size);
  const std::size_t window = windows[in.byte() % std::size(windows)];
  const bool lengthKnown = (in.byte() & 1) != 0;
  const std::size_t copies = 5u * in.byte();
  std::vector<std::uint32_t> offsets(in.byte() % 17);
  for (std::uint32_t& offset : offsets)
    offset = in.byte() | (std::uint32_t{in.byte()} << 8) | (std::uint32_t{in.byte()} << 16);
  const std::string body =
      withCopies(in.rest(), copies, static_cast<std::size_t>(brenvale::maxAnswerSize));
  std::vector<std::size_t> splits;
  for (const std::uint32_t offset : offsets) splits.push_back(offset % (body.size() + 1));
  checkSplits(body, splits, window, lengthKnown);
  return 0;
}
