// A simulated window holding the main window's four graphic controls at their places, the level
// options and the text boxes that the plan code writes, with a fresh plan, editor and views.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "common/control_ids.h"
#include "plan/graphic_control.h"
#include "plan/grid_editor.h"
#include "plan/plan_views.h"
#include "plan/tone_plan.h"
#include "platform/sim/sim_desktop.h"

namespace vt::testing {

// Colours as the bitmaps hold them (0x00BBGGRR).
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kStripe = 0xEBEBEB;
constexpr uint32_t kSilver = 0xC0C0C0;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kDarkBlue = 0xA40000;
constexpr uint32_t kCyan = 0xFFFF00;
constexpr uint32_t kRulerBack = 0xFFFFE0;

// Members are public so that the tests' free helper functions can read pixels.
class PlanWindowTest : public ::testing::Test {
 public:
  PlanWindowTest() {
    plat::DialogSpec spec;
    spec.caption = "plan";
    spec.clientSize = {810, 255};
    window = ui().createDialog(spec);
    const struct {
      int id;
      plat::Rect rect;
      plat::Colour colour;  // foreground and background
    } graphicControls[] = {
        {ids::kGrid, {0, 0, 3604, 96}, 0xFFFFFF},
        {ids::kRuler, {0, 96, 3604, 10}, 0xFFFFE0},
        {ids::kOverview, {10, 200, 600, 28}, 0xA40000},
        {ids::kProgress, {630, 200, 170, 12}, 0xFFFFFF},
    };
    for (const auto& g : graphicControls) {
      graphics.createGraphic(window, g.id, g.rect);
      graphics.attachGraphic(window, g.id, RepaintMode::Buffered);
      graphics.graphicSetColours(g.colour, g.colour);
      graphics.graphicClear();
      graphics.graphicSetWidth(1);
    }
    for (int id = ids::kLevel0dB; id <= ids::kLevel24dB; ++id) {
      ui().addControl(window, {plat::ControlKind::RadioButton, id, "", {230, 157, 16, 16}});
    }
    for (int id : {ids::kDotLength, ids::kDotCount, ids::kFreqSpacing, ids::kCentreFreq,
                   ids::kRepeat, ids::kStatus}) {
      ui().addControl(window, {plat::ControlKind::Edit, id, "", {84, 113, 110, 15}});
    }
  }

  sim::SimToolkit& ui() { return desk.toolkit(); }
  // What the program's bitmap holds, and what the screen shows.
  uint32_t pixel(int id, int x, int y) const { return graphics.find(id)->pixel(x, y); }
  uint32_t shown(int id, int x, int y) { return ui().shownPixel(window, id, x, y); }
  void attach(int id) { graphics.attachGraphic(window, id, RepaintMode::Immediate); }

  sim::SimDesktop desk;
  plat::WindowId window = plat::kNoWindow;
  TonePlan plan;
  Graphics graphics{desk.toolkit()};
  GridEditor editor{desk.toolkit(), window, plan, graphics};
  float synthGain = 0.5f;
  PlanViews views{window, plan, graphics, editor, synthGain};
};

}  // namespace vt::testing
