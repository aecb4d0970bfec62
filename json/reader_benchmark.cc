// How fast the reader goes, and how its cost grows with the size and shape of a document.
// Every document the host reads is bounded (at most 1 MiB), so what matters is the status
// answer at its largest, and that the worst shapes (deep nesting, long escapes, bytes that are
// not UTF-8) stay linear in their size.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/decode.h"
#include "json/reader.h"

namespace brenvale::json {
namespace {

std::string repeat(std::string_view part, std::size_t count) {
  std::string out;
  out.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(part);
  return out;
}

void countBytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

// The status answer's shape, decoded as the host decodes it: the flags and texts, and of each
// catalogue the first 500 entries kept while the rest are only checked.
struct entry {
  std::string ID;
  std::string Label;
};

struct statusAnswer {
  bool OK = false;
  std::string Version;
  std::string Backend;
  bool Shield = false;
  std::vector<entry> Actions;
  std::vector<entry> Soundpads;
};

constexpr std::array<field<entry>, 2> entryFields{{
    {"id", [](reader& in, entry& e) { return readText(in, e.ID); }, textKinds,
     [](entry& e, std::string_view text) { e.ID.assign(text); }},
    {"label", [](reader& in, entry& e) { return readText(in, e.Label); }, textKinds,
     [](entry& e, std::string_view text) { e.Label.assign(text); }},
}};

result<void> readCatalogue(reader& in, std::vector<entry>& kept) {
  auto read = readListInto(in, std::span<const field<entry>>(entryFields), unknownMembers::skip,
                           [&kept](entry&& e) {
                             kept.push_back(std::move(e));
                             return kept.size() < 500;
                           });
  if (!read) return read.error();
  return {};
}

constexpr std::array<field<statusAnswer>, 6> statusFields{{
    {"ok", [](reader& in, statusAnswer& s) { return readFlag(in, s.OK); }},
    {"version", [](reader& in, statusAnswer& s) { return readText(in, s.Version); }},
    {"backend", [](reader& in, statusAnswer& s) { return readText(in, s.Backend); }},
    {"shield", [](reader& in, statusAnswer& s) { return readFlag(in, s.Shield); }},
    {"actions", [](reader& in, statusAnswer& s) { return readCatalogue(in, s.Actions); }},
    {"soundpads", [](reader& in, statusAnswer& s) { return readCatalogue(in, s.Soundpads); }},
}};

// A status answer of exactly 1 MiB: entries alternately in the two catalogues until the next
// would not fit, then blanks. labelFor gives each entry's label as JSON string content.
template <class Label>
std::string statusOf1MiB(Label labelFor) {
  constexpr std::size_t size = 1048576;
  const std::string head =
      R"({"ok":true,"version":"2.4.0","backend":"obs","shield":false,"paused":false,)"
      R"("rewardConnected":true,"clipReplay":true,)";
  std::string actions;
  std::string sounds;
  std::size_t total = head.size() + std::string_view(R"("actions":[],"soundpads":[]})").size();
  for (std::size_t i = 0;; ++i) {
    std::string& list = i % 2 == 0 ? actions : sounds;
    const std::string prefix = i % 2 == 0 ? "stream-transform:" : "sound:";
    const std::string item = R"({"id":")" + prefix + "effect-" + std::to_string(i) +
                             R"(","label":")" + labelFor(i) + "\"}";
    const std::size_t grown = total + item.size() + (list.empty() ? 0 : 1);
    if (grown > size) break;
    if (!list.empty()) list += ',';
    list += item;
    total = grown;
  }
  std::string text = head + R"("actions":[)" + actions + R"(],"soundpads":[)" + sounds + "]}";
  text.resize(size, ' ');
  return text;
}

void decodeStatus(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto decoded = decodeDocument(text, std::span<const field<statusAnswer>>(statusFields));
    if (!decoded || decoded->Actions.size() != 500) state.SkipWithError("document refused");
    benchmark::DoNotOptimize(decoded);
  }
  countBytes(state, text.size());
}

void StatusAsciiLabels(benchmark::State& state) {
  static const std::string text =
      statusOf1MiB([](std::size_t i) { return "Effect number " + std::to_string(i); });
  decodeStatus(state, text);
}

void StatusEscapesAndMultiByteText(benchmark::State& state) {
  // Escaped quotation marks and backslashes, a tab, markup, accents, CJK and an emoji.
  static const std::string text = statusOf1MiB([](std::size_t i) {
    return "\\\"Caf\xC3\xA9\\\" \\\\ <b>" + std::to_string(i) +
           "</b>\\t\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5 \\u00fcber";
  });
  decodeStatus(state, text);
}

// Every byte checked, nothing decoded.
void skipWhole(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    reader in(text);
    auto skipped = in.skipValue();
    benchmark::DoNotOptimize(skipped);
    if (!skipped || !in.finish()) state.SkipWithError("document refused");
  }
  countBytes(state, text.size());
}

// One string, decoded.
void readWhole(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    reader in(text);
    auto value = in.readStringView();
    if (!value) state.SkipWithError("document refused");
    benchmark::DoNotOptimize(value);
  }
  countBytes(state, text.size());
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
void DeepArrays(benchmark::State& state) {
  const std::string chunk = repeat("[", maxDepth - 1) + repeat("]", maxDepth - 1) + ",";
  skipWhole(state, "[" + repeat(chunk, sizeOf(state) / chunk.size()) + "[]]");
}
void SkipEscapedString(benchmark::State& state) {
  skipWhole(state, "\"" + repeat("\xC3\xA9\\n\\u00e9\\ud83d\\ude00", sizeOf(state) / 24) + "\"");
}
void ReadEscapedString(benchmark::State& state) {
  readWhole(state, "\"" + repeat("\xC3\xA9\\n\\u00e9\\ud83d\\ude00", sizeOf(state) / 24) + "\"");
}
void ReadMultiByteString(benchmark::State& state) {
  readWhole(state, "\"" + repeat("label <&> \xE2\x80\xA8 \xE6\x9D\xB1", sizeOf(state) / 19) + "\"");
}
void ReadInvalidUtf8(benchmark::State& state) {
  // Each byte becomes a replacement character of three.
  readWhole(state, "\"" + repeat("\xFF\xC0\x80\xED\xA0\x80", sizeOf(state) / 6) + "\"");
}

BENCHMARK(StatusAsciiLabels);
BENCHMARK(StatusEscapesAndMultiByteText);
BENCHMARK(WideArrays)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(WideObjects)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(DeepArrays)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(SkipEscapedString)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(ReadEscapedString)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(ReadMultiByteString)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);
BENCHMARK(ReadInvalidUtf8)->RangeMultiplier(8)->Range(1 << 17, 1 << 20);

}  // namespace
}  // namespace brenvale::json

BENCHMARK_MAIN();
