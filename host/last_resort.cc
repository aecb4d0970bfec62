// The answer of a run cut short. Whatever cuts it short may have exhausted memory, so nothing
// here allocates.
#include <array>
#include <cstdlib>
#include <exception>

#include "channel/frame.h"
#include "host/run.h"

namespace brenvale {
namespace {

// The output of the run under way, noting whether anything has been handed to it, so that a
// run cut short never writes a second frame after part of a first.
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

// What the terminate handler needs, which can be called from anywhere.
struct guardState {
  watchedSink* Output = nullptr;
  const progress* UnderWay = nullptr;
};
guardState guard;

void answerLastResort() noexcept {
  if (guard.Output == nullptr || guard.UnderWay == nullptr || guard.Output->used()) return;
  const lastResort answer = lastResortAnswer(*guard.UnderWay);
  std::array<char, 512> buffer;
  const auto frame = lastResortFrame(answer.OK, answer.Message, buffer);
  if (frame.empty()) return;
  try {
    (void)guard.Output->write(frame.first(4));
    (void)guard.Output->write(frame.subspan(4));
  } catch (...) {
  }
}

[[noreturn]] void onTerminate() noexcept {
  answerLastResort();
  std::_Exit(0);
}

}  // namespace

void runGuarded(const runInputs& inputs, progress& underWay) {
  watchedSink output(inputs.output);
  underWay = {};
  guard = {&output, &underWay};
  const auto previous = std::set_terminate(onTerminate);
  try {
    const runInputs watched{inputs.executablePath, inputs.origin, inputs.input, output,
                            inputs.configurationDirectory};
    run(watched, underWay);
  } catch (...) {
    answerLastResort();
  }
  std::set_terminate(previous);
  guard = {};
}

}  // namespace brenvale
