#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_result.h"

// Comparing what the bridge's answer decodes to, for the targets that decode it two ways.
namespace brenvale::fuzz {

inline bool sameEntries(const std::vector<action>& a, const std::vector<action>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].ID != b[i].ID || a[i].Label != b[i].Label) return false;
  return true;
}

inline bool sameEntries(const std::optional<std::vector<action>>& a,
                        const std::optional<std::vector<action>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || sameEntries(*a, *b);
}

inline bool sameResult(const bridgeResult& a, const bridgeResult& b) {
  return a.OK == b.OK && a.Error == b.Error && a.Version == b.Version && a.Backend == b.Backend &&
         a.Shield == b.Shield && a.Paused == b.Paused && a.RewardConnected == b.RewardConnected &&
         a.ClipReplay == b.ClipReplay && sameEntries(a.Actions, b.Actions) &&
         sameEntries(a.Soundpads, b.Soundpads);
}

// The same record, or failures of the same kind; a refusal with the same application text.
inline bool sameOutcome(const result<bridgeResult>& a, const result<bridgeResult>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (a) return sameResult(*a, *b);
  return a.error().Kind == b.error().Kind &&
         (a.error().Kind != failure::refused || a.error().Text == b.error().Text);
}

// The fuzzer's text with its piece between the first two bytes 0x02 (the marks) given copies
// times in its place, each copy's '#' written as the copy's number, so that a small input can
// stand for a long list of distinct entries; at most most bytes in all, whole copies only.
// Without two marks, the text as it is.
inline std::string withCopies(std::string_view text, std::size_t copies, std::size_t most) {
  const std::size_t open = text.find('\x02');
  const std::size_t close = open == std::string_view::npos ? open : text.find('\x02', open + 1);
  if (close == std::string_view::npos) return std::string(text);
  const std::string_view piece = text.substr(open + 1, close - open - 1);
  const std::string_view after = text.substr(close + 1);
  std::string out(text.substr(0, open));
  for (std::size_t copy = 0; copy < copies; ++copy) {
    std::string made;
    for (const char c : piece) made += c == '#' ? std::to_string(copy) : std::string(1, c);
    if (out.size() + made.size() + after.size() > most) break;
    out += made;
  }
  return out + std::string(after);
}

}  // namespace brenvale::fuzz
