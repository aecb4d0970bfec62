#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"

namespace brenvale::testing {

// Bytes from memory, handed out at most `chunk` at a time, optionally failing once `failAt`
// bytes have been taken. Counts what was taken, so tests can tell how far a reader went.
class memorySource final : public byteSource {
 public:
  explicit memorySource(std::string bytes, std::size_t chunk = 1 << 20,
                        std::optional<std::size_t> failAt = std::nullopt)
      : bytes_(std::move(bytes)), chunk_(chunk), failAt_(failAt) {}

  result<std::size_t> read(std::span<char> buffer) override {
    ++reads_;
    if (failAt_ && taken_ >= *failAt_) return fail(failure::unreadable, "broken source");
    std::size_t n = std::min({buffer.size(), chunk_, bytes_.size() - taken_});
    if (failAt_) n = std::min(n, *failAt_ - taken_);
    std::copy_n(bytes_.data() + taken_, n, buffer.data());
    taken_ += n;
    return n;
  }

  std::size_t taken() const { return taken_; }
  std::size_t reads() const { return reads_; }
  std::string_view rest() const { return std::string_view(bytes_).substr(taken_); }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::optional<std::size_t> failAt_;
  std::size_t taken_ = 0;
  std::size_t reads_ = 0;
};

// Bytes from memory whose reads never run past a split point: each split, an offset into the
// bytes, ends a read there, as the end of what has arrived so far would. Reads are otherwise as
// large as the reader asks.
class splitSource final : public byteSource {
 public:
  splitSource(std::string_view bytes, std::vector<std::size_t> splits)
      : bytes_(bytes), splits_(std::move(splits)) {
    std::ranges::sort(splits_);
  }

  result<std::size_t> read(std::span<char> buffer) override {
    while (next_ < splits_.size() && splits_[next_] <= taken_) ++next_;
    const std::size_t until = next_ < splits_.size() ? splits_[next_] : bytes_.size();
    const std::size_t n = std::min({buffer.size(), until - taken_, bytes_.size() - taken_});
    std::copy_n(bytes_.data() + taken_, n, buffer.data());
    taken_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> splits_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

// Records each write operation separately; can be told to fail the n-th one.
class recordingSink final : public byteSink {
 public:
  explicit recordingSink(std::optional<std::size_t> failWrite = std::nullopt)
      : failWrite_(failWrite) {}

  result<void> write(std::span<const char> data) override {
    if (failWrite_ && writes.size() == *failWrite_) return fail(failure::unwritable, "broken sink");
    writes.emplace_back(data.begin(), data.end());
    return {};
  }

  std::string all() const {
    std::string joined;
    for (const auto& w : writes) joined += w;
    return joined;
  }

  std::vector<std::string> writes;

 private:
  std::optional<std::size_t> failWrite_;
};

// A frame as the browser sends it: the length in 4 little-endian bytes, then the body.
inline std::string frame(std::string_view body) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(body);
  return out;
}

}  // namespace brenvale::testing
