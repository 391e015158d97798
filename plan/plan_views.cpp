#include "plan/plan_views.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/control_ids.h"
#include "common/rounding.h"

namespace vt {

namespace {

constexpr int kStripeTop = 3;
constexpr int kOverviewRowOffset = 7;  // tone row d shows in overview rows d + 7 and d + 8
constexpr int kPatternBarBottom = 5;   // exclusive; the green shows in rows 0 to 3
constexpr plat::Colour kPatternGreen = plat::rgb(0, 255, 0);
constexpr plat::Colour kRulerBlue = plat::rgb(0, 0, 235);
constexpr int kRulerLabels = 60;      // 0, 10, ... 590
constexpr int kRulerLabelPitch = 60;  // pixels between labels: ten dots
constexpr int kRulerLabelOffset = 5;  // a label starts 5 pixels left of its dot's centre
constexpr int kRulerPoints = 6;

}  // namespace

PlanViews::PlanViews(const plat::WindowId& window, TonePlan& plan, Graphics& graphics,
                     GridEditor& editor, float& synthGain)
    : window_(window), plan_(plan), graphics_(graphics), editor_(editor), synthGain_(synthGain) {}

void PlanViews::fullRedraw() {
  // Views draw dots 0 to dotCount; the arrays end at kMaxDot whatever dotCount holds.
  const int lastDot = std::min(plan_.params.dotCount, kMaxDot);

  graphics_.attachGraphic(window_, ids::kGrid, RepaintMode::Immediate);
  graphics_.graphicClear();
  for (int dot = 0; dot <= kMaxDot; dot += 2) {
    const float left = static_cast<float>(kGridPitch * dot - 3);
    const float right = left + kGridPitch + 1;
    graphics_.graphicBox(left, kStripeTop, right, kStripeBottom, plat::kSystemColour, kStripeGrey);
    graphics_.graphicBox(left, kBandTop, right, kBandBottom, kGridWhite, kBandSilver);
  }
  for (int dot = 0; dot <= lastDot; ++dot) {
    const float level = plan_.levels[dot];
    if (level == 0) continue;
    // floor, so that a fractional tone row from a file lands where its top pixel falls.
    const Extended top = std::floor(static_cast<Extended>(kGridPitch) * plan_.tones[dot]) - 3;
    if (top >= 1) drawDotMark(graphics_, dot, static_cast<float>(top), levelPalette(level).grid);
  }
  graphics_.graphicRedraw();

  synthGain_ = 1.0f;

  graphics_.attachGraphic(window_, ids::kOverview, RepaintMode::Immediate);
  graphics_.graphicClear();
  for (int dot = 0; dot <= lastDot; ++dot) {
    const float level = plan_.levels[dot];
    if (level == 0) continue;
    const Extended row = roundHalfEven(plan_.tones[dot]);
    if (row >= 1) {
      const plat::Colour grey = levelPalette(level).overview;
      const auto top = static_cast<float>(row + kOverviewRowOffset);
      graphics_.graphicBox(dot, top, dot + 1, top + 2, grey, grey);
    }
  }
  graphics_.graphicBox(-1, -1, plan_.params.dotCount, kPatternBarBottom, plat::kSystemColour,
                       kPatternGreen);
  graphics_.graphicRedraw();

  graphics_.attachGraphic(window_, ids::kProgress, RepaintMode::Immediate);
  graphics_.graphicClear();
  graphics_.graphicRedraw();

  editor_.selectLevel(1);
}

void PlanViews::drawRuler() {
  graphics_.attachGraphic(window_, ids::kRuler, RepaintMode::Immediate);
  graphics_.graphicSetFont(graphics_.fontNew("Arial", kRulerPoints));
  graphics_.graphicSetColours(kRulerBlue, plat::kTransparent);
  for (int k = 0; k < kRulerLabels; ++k) {
    graphics_.graphicSetPos(static_cast<float>(kRulerLabelPitch * k - kRulerLabelOffset), 0);
    graphics_.graphicPrint(std::to_string(10 * k));
  }
  graphics_.graphicRedraw();
}

}  // namespace vt
