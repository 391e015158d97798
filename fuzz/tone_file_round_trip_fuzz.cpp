// libFuzzer target for the tone file writer: whatever plan the reader makes of any bytes, the
// writer's text of it reads back to the same plan, within the rounding of 7 significant digits.
// Aborts on a broken invariant. Every input writes and reads a whole plan (600 dots at most,
// about 10 KiB), so this runs at about a third of the reader's rate.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/tone_file_fuzz.h"

namespace {

using vt::fuzz::require;

// A single written with 7 significant digits and read back: within the rounding of the text (up
// to 0.6 of the last digit, as a dropped 5 followed by more digits can be kept) and of the single,
// or 0 for what the text cannot carry (infinities, NaN).
bool writtenAndRead(float original, float back) {
  if (!std::isfinite(original)) return back == 0;
  return std::fabs(back - original) <= std::fabs(original) * 7e-7f + FLT_TRUE_MIN;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vt::TonePlan whole = vt::fuzz::startPlan();
  vt::MemorySource memory(std::string_view(reinterpret_cast<const char*>(data), size));
  require(vt::readToneFile(memory, whole));

  const std::string text = vt::formatToneFile(whole);
  vt::TonePlan reread = vt::fuzz::startPlan();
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
