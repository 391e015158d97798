/*
 * Formats the plan's parameters and puts each into its own text box, replacing the text there.
 */
#include "plan/parameter_boxes.h"

#include "common/control_ids.h"
#include "common/number_text.h"

namespace vt {

void writeParameterBoxes(plat::Toolkit& toolkit, plat::WindowId window, const PlanParams& params) {
  toolkit.setText(window, ids::kDotLength, numberToText(params.dotLengthMs, kIntegerDigits));
  toolkit.setText(window, ids::kDotCount, numberToText(params.dotCount, kIntegerDigits));
  // Seven digits suit a single: with 15, a spacing of 0.1 would show its rounding error, as
  // 0.100000001490116.
  toolkit.setText(window, ids::kFreqSpacing, numberToText(params.freqSpacingHz, kSingleDigits));
  toolkit.setText(window, ids::kCentreFreq, numberToText(params.centreFreqHz, kIntegerDigits));
  toolkit.setText(window, ids::kRepeat, numberToText(params.repeatDots, kIntegerDigits));
}

}  // namespace vt
