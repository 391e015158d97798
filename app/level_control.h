// The output level scroll bar and its readout ("-10dB"), over the synthesizer's level.
#pragma once

#include <cstdint>

#include "platform/toolkit.h"
#include "tx/tone_synth.h"

namespace vt {

// Start-up: output level 90 (-10 dB), the scroll bar's range, its thumb and the readout.
void startLevelControl(plat::Toolkit& toolkit, plat::WindowId window, ToneSynth& synth);
// A kMsgHScroll from the level scroll bar (its wParam): 1 a line, 10 a page, or the thumb's
// position; then the thumb and the readout.
void applyLevelScroll(plat::Toolkit& toolkit, plat::WindowId window, ToneSynth& synth,
                      uint64_t wParam);

}  // namespace vt
