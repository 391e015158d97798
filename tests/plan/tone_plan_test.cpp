// The plan's dot states, frequencies, gains and colours, and the parameter boxes.
#include <cmath>

#include "common/extended.h"
#include "plan/parameter_boxes.h"
#include "plan_window_fixture.h"

namespace vt::testing {
namespace {

// Pins down what a TonePlan stores and computes and how its settings read on screen. Each case
// builds its own plan or parameter set, applies a change and compares exactly, without a
// tolerance, so the expected values must be formed in the same precision as the code under test.
// Box texts are checked through the fixture's toolkit, which returns what was written to each
// control.
TEST(TonePlan, StartsUntouchedWithTheDefaultParameters) {
  TonePlan plan;
  // Dirties one dot's tone and another's level first, so that the defaults below prove
  // clearPattern restored them. Erasing sets level 0, while a cleared dot has level 1.
  plan.placeDot(600, 3, 4);
  plan.eraseDot(7);
  EXPECT_EQ(plan.tones[600], 3.0f);
  EXPECT_EQ(plan.levels[7], 0.0f);
  plan.clearPattern();
  for (int dot = 0; dot <= kMaxDot; ++dot) {
    ASSERT_EQ(plan.tones[dot], 0.0f) << dot;
    ASSERT_EQ(plan.levels[dot], 1.0f) << dot;
  }
  const PlanParams& p = plan.params;
  EXPECT_EQ(p.dotLengthMs, 100);
  EXPECT_EQ(p.dotCount, 600);
  EXPECT_EQ(p.freqSpacingHz, 10.0f);
  EXPECT_EQ(p.centreFreqHz, 1000);
  EXPECT_EQ(p.repeatDots, 600);
}

TEST(TonePlan, RowFrequencyCountsSpacingsFromRowEight) {
  // Lower rows sound higher: row 1 at 10 Hz is (8 - 1) * 10 above 1000, so 1070. The last case
  // widens 0.1f itself, since the literal 0.1L would differ from the stored single.
  const struct {
    float spacingHz;
    int32_t centreHz;
    Extended row, expectedHz;
  } cases[] = {{10, 1000, 1, 1070},
               {10, 1000, 8, 1000},
               {10, 1000, 15, 930},
               {2.5f, 1500, 3, 1512.5L},
               {0.1f, 1000, 1, 1000 + 7 * static_cast<Extended>(0.1f)}};
  for (const auto& c : cases) {
    TonePlan plan;
    plan.params.freqSpacingHz = c.spacingHz;
    plan.params.centreFreqHz = c.centreHz;
    EXPECT_EQ(plan.rowFrequency(c.row), c.expectedHz) << c.row;
  }
}

TEST(TonePlan, LevelCodesGiveGainAndColours) {
  const struct {
    float code;
    Extended gain;
    plat::Colour grid, overview;
  } cases[] = {
      {1, 1, 0xFF0000, 0xFFFFFF},
      {2, 0.5L, 0xFF0080, 0xDCDCDC},
      {4, 0.25L, 0x008001, 0xC0C0C0},
      {8, 0.125L, 0x0000FF, 0xA4A4A4},
      {16, 0.0625L, 0x0080FF, 0x8E8E8E},
      {3, ext::div(1, 3), 0xFFFF00, 0xFFFF00},
      {4.5f, ext::div(1, 4.5L), 0xFFFF00, 0xFFFF00},
      // A hand-made file's code below 1 plays no louder than code 1.
      {0.5f, 1, 0xFFFF00, 0xFFFF00},
      {1e-30f, 1, 0xFFFF00, 0xFFFF00},
      {-1e-30f, -1, 0xFFFF00, 0xFFFF00},
      {-2, -0.5L, 0xFFFF00, 0xFFFF00},
  };
  // Gain is 1 / code with its size held to 1, so 4.5 gives 0.222 and -1e-30 gives -1. Only exact
  // codes 1, 2, 4, 8 and 16 have their own colours here.
  for (const auto& c : cases) {
    EXPECT_EQ(levelGain(c.code), c.gain) << c.code;
    EXPECT_EQ(levelPalette(c.code).grid, c.grid) << c.code;
    EXPECT_EQ(levelPalette(c.code).overview, c.overview) << c.code;
  }
  // Code 0 (an erased dot) keeps its infinite gain, which plays as silence.
  EXPECT_TRUE(std::isinf(levelGain(0.0f)));
}

TEST_F(PlanWindowTest, ParameterBoxesShowIntegersInFullAndTheSpacingAsASingle) {
  PlanParams params;
  writeParameterBoxes(ui(), window, params);
  EXPECT_EQ(ui().text(window, ids::kDotLength), " 100");
  EXPECT_EQ(ui().text(window, ids::kDotCount), " 600");
  EXPECT_EQ(ui().text(window, ids::kFreqSpacing), " 10");
  EXPECT_EQ(ui().text(window, ids::kCentreFreq), " 1000");
  EXPECT_EQ(ui().text(window, ids::kRepeat), " 600");

  // A single would round 123456789 to 123456792, so this catches an integer passing through one. A
  // minus sign takes the place of the leading space.
  params = {123456789, -5, 0.1f, 2000000000, 0};
  writeParameterBoxes(ui(), window, params);
  EXPECT_EQ(ui().text(window, ids::kDotLength), " 123456789");
  EXPECT_EQ(ui().text(window, ids::kDotCount), "-5");
  EXPECT_EQ(ui().text(window, ids::kFreqSpacing), " .1");
  EXPECT_EQ(ui().text(window, ids::kCentreFreq), " 2000000000");
  EXPECT_EQ(ui().text(window, ids::kRepeat), " 0");
}

}  // namespace
}  // namespace vt::testing
