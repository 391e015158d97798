/*
 * Keeps the level scroll bar, its dB readout and the synthesizer in step: a change goes to the
 * synthesizer first, and the display is then drawn from the level it holds, not from the level
 * asked for.
 */
#include "app/level_control.h"

#include <string>

#include "common/control_ids.h"
#include "common/number_text.h"
#include "common/rounding.h"

namespace vt {

namespace {

void showOutputLevel(plat::Toolkit& toolkit, plat::WindowId window, const ToneSynth& synth) {
  // Decibels count down from the top of the scale: level 90 against a highest level of 100 reads
  // "-10dB".
  const Extended levelDb = static_cast<Extended>(synth.outputLevel) - ToneSynth::kHighestLevel;
  toolkit.setPosition(window, ids::kLevelScroll, roundToInt32(synth.outputLevel));
  toolkit.setText(window, ids::kLevelReadout,
                  trimmedNumberText(roundHalfEven(levelDb), kIntegerDigits) + "dB");
}

}  // namespace

void startLevelControl(plat::Toolkit& toolkit, plat::WindowId window, ToneSynth& synth) {
  synth.setOutputLevel(ToneSynth::kStartLevel);
  // The range comes before the thumb, so the start level is placed on the final scale.
  toolkit.setRange(window, ids::kLevelScroll, static_cast<int>(ToneSynth::kLowestLevel),
                   static_cast<int>(ToneSynth::kHighestLevel));
  showOutputLevel(toolkit, window, synth);
}

void applyLevelScroll(plat::Toolkit& toolkit, plat::WindowId window, ToneSynth& synth,
                      uint64_t wParam) {
  float level = synth.outputLevel;
  switch (plat::lowWord(wParam)) {
    case plat::kScrollLineLeft:
      level -= 1;
      break;
    case plat::kScrollLineRight:
      level += 1;
      break;
    case plat::kScrollPageLeft:
      level -= 10;
      break;
    case plat::kScrollPageRight:
      level += 10;
      break;
    case plat::kScrollThumbTrack:
      // The thumb reports an absolute position, while the cases above step from the current level.
      level = static_cast<float>(plat::highWord(wParam));
      break;
    default:
      break;
  }
  synth.setOutputLevel(level);
  showOutputLevel(toolkit, window, synth);
}

}  // namespace vt
