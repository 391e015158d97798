// PTT on a GPIO line of a single-board computer, through libgpiod: the line is requested as an
// output at its released level and held until the method is let go.
#pragma once

#include "tx/ptt_open.h"

namespace vt {

// The choice's method must be gpio.
PttOpenResult openGpioPtt(const PttChoice& choice);

}  // namespace vt
