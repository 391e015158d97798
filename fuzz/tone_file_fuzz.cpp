// libFuzzer target for the tone file reader: any bytes load, the same way however the source
// splits them into chunks, and what the writer makes of the result reads back to the same plan.
// Aborts on a broken invariant.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "plan/tone_file.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Hands the data out in pieces of a fixed size; with pieces of one byte every byte of the input
// stands at a chunk boundary of the reader.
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

vt::TonePlan startPlan() {
  vt::TonePlan plan;
  plan.placeDot(0, 7, 3);  // dot 0 is never read: these must survive every load
  return plan;
}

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

// A single written with 7 significant digits and read back: within the rounding of the text (up
// to 0.6 of the last digit, as a dropped 5 followed by more digits can be kept) and of the single,
// or 0 for what the text cannot carry (infinities, NaN).
bool writtenAndRead(float original, float back) {
  if (!std::isfinite(original)) return back == 0;
  return std::fabs(back - original) <= std::fabs(original) * 7e-7f + FLT_TRUE_MIN;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  vt::TonePlan whole = startPlan();
  vt::MemorySource memory(input);
  require(vt::readToneFile(memory, whole));
  vt::TonePlan pieces = startPlan();
  PiecewiseSource piecewise(input, 1);
  require(vt::readToneFile(piecewise, pieces));
  require(samePlan(whole, pieces));
  require(whole.tones[0] == 7 && whole.levels[0] == 3);
  require(whole.params.dotCount <= vt::kMaxDot);

  const std::string text = vt::formatToneFile(whole);
  vt::TonePlan reread = startPlan();
  vt::MemorySource written(text);
  require(vt::readToneFile(written, reread));
  const vt::PlanParams& a = whole.params;
  const vt::PlanParams& b = reread.params;
  require(a.dotLengthMs == b.dotLengthMs && a.dotCount == b.dotCount &&
          a.centreFreqHz == b.centreFreqHz && a.repeatDots == b.repeatDots);
  require(writtenAndRead(a.freqSpacingHz, b.freqSpacingHz));
  for (int dot = 1; dot <= vt::kMaxDot; ++dot) {
    if (dot <= a.dotCount) {
      require(writtenAndRead(whole.tones[dot], reread.tones[dot]));
      require(writtenAndRead(whole.levels[dot], reread.levels[dot]));
    } else {
      require(reread.tones[dot] == 0 && reread.levels[dot] == 0);
    }
  }
  return 0;
}
