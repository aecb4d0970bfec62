#include "host/host_main.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/platform.h"
#include "host/run.h"

namespace brenvale {
namespace {

// Standard output, noting whether anything has been handed to it, so that a run cut short
// never writes a second frame after part of a first.
class watchedSink final : public byteSink {
 public:
  explicit watchedSink(byteSink& inner) : inner_(inner) {}
  result<void> write(std::span<const char> data) override {
    used_ = true;
    return inner_.write(data);
  }
  bool used() const { return used_; }

 private:
  byteSink& inner_;
  bool used_ = false;
};

struct lastResortState {
  watchedSink* output = nullptr;
  std::string_view sentence;
};
lastResortState lastResort;

// Writes {"ok":false,"message":SENTENCE} as one frame without allocating. The sentences need
// no escaping.
void answerLastResort() noexcept {
  if (lastResort.output == nullptr || lastResort.output->used()) return;
  constexpr std::string_view head = R"({"ok":false,"message":")";
  constexpr std::string_view tail = R"("})";
  std::array<char, 512> frame;
  const std::string_view sentence = lastResort.sentence;
  const std::size_t length = head.size() + sentence.size() + tail.size();
  if (sentence.empty() || 4 + length > frame.size()) return;
  for (std::size_t i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  std::memcpy(frame.data() + 4, head.data(), head.size());
  std::memcpy(frame.data() + 4 + head.size(), sentence.data(), sentence.size());
  std::memcpy(frame.data() + 4 + head.size() + sentence.size(), tail.data(), tail.size());
  try {
    (void)lastResort.output->write(std::span<const char>(frame.data(), 4));
    (void)lastResort.output->write(std::span<const char>(frame.data() + 4, length));
  } catch (...) {
  }
}

[[noreturn]] void onTerminate() noexcept {
  answerLastResort();
  std::_Exit(0);
}

}  // namespace

int hostMain(std::optional<std::string> (*origin)(void* context), void* context) {
  std::set_terminate(onTerminate);
  platform::prepareProcess();
  watchedSink output(platform::standardOutput());
  lastResort.output = &output;
  try {
    const runInputs inputs{
        .executablePath = [] { return platform::executablePath(); },
        .origin = origin(context),
        .input = platform::standardInput(),
        .output = output,
        .configurationDirectory = [] { return platform::configurationDirectory(); },
    };
    run(inputs, lastResort.sentence);
  } catch (...) {
    answerLastResort();
  }
  lastResort.output = nullptr;
  return 0;
}

}  // namespace brenvale
