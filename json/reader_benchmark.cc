// How the reader's cost grows with the size and shape of a document. Every document the host
// reads is bounded (at most 1 MiB), so what matters is that the cost stays linear in its size,
// for deep nesting as for wide.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "json/reader.h"

namespace brenvale::json {
namespace {

std::string repeat(std::string_view part, std::size_t count) {
  std::string out;
  out.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(part);
  return out;
}

void skipWhole(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    reader in(text);
    auto skipped = in.skipValue();
    benchmark::DoNotOptimize(skipped);
    if (!skipped || !in.finish()) state.SkipWithError("document refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

std::size_t sizeOf(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void WideArrays(benchmark::State& state) {
  skipWhole(state, "[" + repeat("[],", sizeOf(state) / 3) + "[]]");
}
void WideObjects(benchmark::State& state) {
  skipWhole(state, "{" + repeat("\"a\":1,", sizeOf(state) / 6) + "\"a\":1}");
}
void EscapedString(benchmark::State& state) {
  skipWhole(state, "\"" + repeat("\xC3\xA9\\n", sizeOf(state) / 4) + "\"");
}
void DeepArrays(benchmark::State& state) {
  const std::string chunk = repeat("[", maxDepth - 1) + repeat("]", maxDepth - 1) + ",";
  skipWhole(state, "[" + repeat(chunk, sizeOf(state) / chunk.size()) + "[]]");
}
void ReadStrings(benchmark::State& state) {
  const std::string text = "\"" + repeat("label <&> \xE2\x80\xA8 ", sizeOf(state) / 16) + "\"";
  for (auto _ : state) {
    reader in(text);
    auto value = in.readString();
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

BENCHMARK(WideArrays)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(WideObjects)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(EscapedString)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(DeepArrays)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(ReadStrings)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);

}  // namespace
}  // namespace brenvale::json

BENCHMARK_MAIN();
