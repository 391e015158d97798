// The five parameter text boxes of the main window.
#pragma once

#include "plan/tone_plan.h"
#include "platform/toolkit.h"

namespace vt {

// Writes the five parameters into their text boxes: integers with 15 significant digits, the
// spacing with 7, each with its sign position (" 100").
void writeParameterBoxes(plat::Toolkit& toolkit, plat::WindowId window, const PlanParams& params);

}  // namespace vt
