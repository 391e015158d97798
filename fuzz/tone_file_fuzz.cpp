// libFuzzer target for the tone file reader: any bytes load, the same way however the source
// splits them into chunks, and dot 0 and the dot count's limit hold. Aborts on a broken
// invariant. (tone_file_round_trip_fuzz.cpp checks what the writer makes of the result.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/tone_file_fuzz.h"

namespace {

using vt::fuzz::require;

// Hands the data out in pieces of a fixed size, so that the reader meets chunk boundaries
// inside numbers, separators and blank runs.
class PiecewiseSource final : public vt::plat::ByteSource {
 public:
  PiecewiseSource(std::string_view data, size_t piece) : data_(data), piece_(piece) {}
  vt::plat::ReadResult read(std::span<char> buffer) override {
    const size_t count = std::min({buffer.size(), data_.size(), piece_});
    std::memcpy(buffer.data(), data_.data(), count);
    data_.remove_prefix(count);
    return {count, false};
  }

 private:
  std::string_view data_;
  size_t piece_;
};

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool samePlan(const vt::TonePlan& a, const vt::TonePlan& b) {
  for (int dot = 0; dot <= vt::kMaxDot; ++dot) {
    if (!sameBits(a.tones[dot], b.tones[dot]) || !sameBits(a.levels[dot], b.levels[dot])) {
      return false;
    }
  }
  return a.params.dotLengthMs == b.params.dotLengthMs && a.params.dotCount == b.params.dotCount &&
         sameBits(a.params.freqSpacingHz, b.params.freqSpacingHz) &&
         a.params.centreFreqHz == b.params.centreFreqHz &&
         a.params.repeatDots == b.params.repeatDots;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  vt::TonePlan whole = vt::fuzz::startPlan();
  vt::MemorySource memory(input);
  require(vt::readToneFile(memory, whole));
  require(whole.tones[0] == 7 && whole.levels[0] == 3);
  require(whole.params.dotCount <= vt::kMaxDot);

  // The piece size comes from the input, so that a failing split is found again from the input
  // alone. Pieces of 1 to 16 bytes put a chunk boundary at every byte over a run (pieces of one
  // byte for every input cost a source call per byte: a third fewer executions a second).
  const size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 16;
  vt::TonePlan pieces = vt::fuzz::startPlan();
  PiecewiseSource piecewise(input, piece);
  require(vt::readToneFile(piecewise, pieces));
  require(samePlan(whole, pieces));
  return 0;
}
