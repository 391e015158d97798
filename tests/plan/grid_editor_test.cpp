// Placing and erasing dots with the mouse, the status text and the level options.
#include <string>

#include "plan_window_fixture.h"
#include "platform/messages.h"

namespace vt::testing {
namespace {

// Feeds mouse positions to the grid editor and checks what it does to the plan, the status box and
// the grid on screen. A position becomes a dot and a row, six pixels to each, with the view
// position shifting the columns; a left click then stores and draws a dot, a right click erases
// one. The fixture redraws everything first, so that each click changes a known picture. The level
// option chosen last decides the level and colour of the next dot placed.
constexpr uint32_t kGreen12dB = 0x008001;

class GridEditorTest : public PlanWindowTest {
 protected:
  // Puts stripes and bands on the grid before the first click; without them the checks for
  // restored columns would have nothing to compare with.
  GridEditorTest() { views.fullRedraw(); }
  void leftClick(int x, int y) { editor.onLeftButtonDown(plat::makeMouseLParam(x, y)); }
  void rightClick(int x, int y) { editor.onRightButtonDown(plat::makeMouseLParam(x, y)); }
  // The status text is written by the mouse move, so the move has to come before the read.
  std::string statusAt(int x, int y) {
    editor.onMouseMove(plat::makeMouseLParam(x, y));
    return ui().text(window, ids::kStatus);
  }
  // Grid column x from row 4 to row 93, as the screen shows it.
  void expectColumn(int x, uint32_t row4, uint32_t inside, const char* name) {
    EXPECT_EQ(shown(ids::kGrid, x, 3), kWhite) << name;
    EXPECT_EQ(shown(ids::kGrid, x, 4), row4) << name;
    EXPECT_EQ(shown(ids::kGrid, x, 20), inside) << name;
    EXPECT_EQ(shown(ids::kGrid, x, 92), inside) << name;
    EXPECT_EQ(shown(ids::kGrid, x, 93), kWhite) << name;
  }
};

TEST_F(GridEditorTest, GridCellsRoundHalvesToTheEvenNeighbour) {
  const struct {
    int viewPosition;
    uint32_t x, y;
    int dot, row;
  } cases[] = {
      {3000, 3, 48, 0, 8},    {3000, 9, 48, 2, 8},     {3000, 15, 48, 2, 8},
      {3000, 250, 48, 42, 8}, {3000, 0, 9, 0, 2},      {3000, 0, 3, 0, 0},
      {3000, 0, 4, 0, 1},     {3000, 0, 92, 0, 15},    {3000, 0, 93, 0, 16},
      {0, 600, 0, 600, 0},    {3604, 100, 48, -84, 8}, {3000, 65535, 0, 10922, 0},
  };
  // The dot is (x + 3000 - view position) / 6 and the row is y / 6, halves going to the even
  // neighbour: x 9 gives 1.5 and so dot 2, x 15 gives 2.5 and also dot 2. At view position 3604, x
  // 100 gives -504 / 6 = -84. The result is not limited to the plan, so a caller must check it
  // before using it as an index.
  for (const auto& c : cases) {
    editor.setViewPosition(c.viewPosition);
    const GridCell cell = editor.gridCellAt(c.x, c.y);
    EXPECT_EQ(cell.dot, c.dot) << c.viewPosition << ": " << c.x << ", " << c.y;
    EXPECT_EQ(cell.row, c.row) << c.viewPosition << ": " << c.x << ", " << c.y;
  }
}

TEST_F(GridEditorTest, StatusNamesToneAndDotUnderThePointer) {
  const struct {
    int viewPosition, x, y;
    const char* text;
  } cases[] = {
      {3000, 1500, 6, "Tone =  7  Dot =  250"},    {3000, 0, 90, "Tone = -7  Dot =  0"},
      {3604, 100, 48, "Tone =  0  Dot = -84"},     {3000, 100, 3, "----  Out of range  ----"},
      {3000, 100, 93, "----  Out of range  ----"}, {3000, 100, 210, "----  Out of range  ----"},
  };
  // The tone shown is 8 minus the row: y 6 is row 1 and tone 7, y 90 is row 15 and tone -7. Rows 0
  // and 16 and beyond are out of range, but the dot is not checked, so -84 is still shown.
  for (const auto& c : cases) {
    editor.setViewPosition(c.viewPosition);
    EXPECT_EQ(statusAt(c.x, c.y), c.text) << c.x << ", " << c.y;
  }
}

TEST_F(GridEditorTest, LeftClickPlacesTheDotAndDrawsItsMark) {
  // 250 / 6 is 41.67, so this is dot 42, and its mark is centred on column 252, not on the
  // pointer. The mark has a white border over columns 249 to 255 and rows 45 to 51 around a blue
  // inside.
  leftClick(250, 48);
  EXPECT_EQ(plan.tones[42], 8.0f);
  EXPECT_EQ(plan.levels[42], 1.0f);
  EXPECT_EQ(shown(ids::kGrid, 249, 45), kWhite);
  EXPECT_EQ(shown(ids::kGrid, 255, 51), kWhite);
  EXPECT_EQ(shown(ids::kGrid, 252, 48), kBlue);
  EXPECT_EQ(shown(ids::kGrid, 250, 46), kBlue);
  EXPECT_EQ(shown(ids::kGrid, 252, 4), kWhite) << "the column was restored";

  // Another row of the same column replaces the dot.
  leftClick(252, 18);
  EXPECT_EQ(plan.tones[42], 3.0f);
  EXPECT_EQ(shown(ids::kGrid, 252, 18), kBlue);
  // The old mark is gone because the column is restored before the new one is drawn: silver is the
  // band, and the stripe shows below it.
  EXPECT_EQ(shown(ids::kGrid, 252, 48), kSilver);
  EXPECT_EQ(shown(ids::kGrid, 252, 52), kStripe);
}

TEST_F(GridEditorTest, ClicksOutsideTheGridChangeNothing) {
  const struct {
    int viewPosition, x, y;
    bool right;  // a right click looks at the column only
  } cases[] = {{3000, 250, 3, false},  {3000, 250, 93, false}, {3604, 100, 48, false},
               {0, 606, 48, false},    {3604, 100, 48, true},  {0, 606, 48, true},
               {3000, 65535, 48, true}};
  // A full copy, so that a stray write to any dot is noticed.
  const TonePlan before = plan;
  for (const auto& c : cases) {
    editor.setViewPosition(c.viewPosition);
    // y 3 and y 93 fall in rows 0 and 16. At view position 0, x 606 is dot 601, one past the last
    // dot; at 3604, x 100 is dot -84. Either would index outside the pattern if the editor did not
    // refuse it.
    c.right ? rightClick(c.x, c.y) : leftClick(c.x, c.y);
  }
  EXPECT_EQ(plan.tones, before.tones);
  EXPECT_EQ(plan.levels, before.levels);
}

TEST_F(GridEditorTest, ViewPositionZeroReachesDotSixHundred) {
  editor.setViewPosition(0);
  // (600 + 3000) / 6 = 600, the last dot. The check below reads column 3600 of the control, since
  // shown() counts from the control's edge and not from the view.
  leftClick(600, 90);
  EXPECT_EQ(plan.tones[600], 15.0f);
  EXPECT_EQ(shown(ids::kGrid, 3600, 90), kBlue);
}

TEST_F(GridEditorTest, RightClickErasesTheColumnUnderThePointer) {
  leftClick(102, 48);    // dot 17
  leftClick(252, 30);    // dot 42
  rightClick(100, 210);  // over the overview, below the grid
  EXPECT_EQ(plan.tones[17], 0.0f);
  EXPECT_EQ(plan.levels[17], 0.0f);
  // Odd dots have no stripe, so the erased column is plain white from top to bottom.
  for (int x = 100; x <= 104; ++x) expectColumn(x, kWhite, kWhite, "odd dot 17");
  EXPECT_EQ(shown(ids::kGrid, 102, 48), kWhite);

  rightClick(252, 0);
  EXPECT_EQ(plan.levels[42], 0.0f);
  // An even dot gets its stripe back, with the white row 4 of a restored column, and the silver
  // band with its white edge at row 45.
  expectColumn(250, kWhite, kStripe, "even dot 42");
  EXPECT_EQ(shown(ids::kGrid, 250, 30), kStripe);
  EXPECT_EQ(shown(ids::kGrid, 250, 45), kWhite);
  EXPECT_EQ(shown(ids::kGrid, 250, 47), kSilver);
}

TEST_F(GridEditorTest, LeftClickRestoresTheColumnUnlessTheDotIsErased) {
  const struct {
    const char* name;
    float tone, level;  // the dot's state before the click, after a full redraw
    uint32_t row4;      // a restored even column has a white row 4
  } cases[] = {
      {"untouched", 0, 1, kWhite},
      {"placed", 5, 2, kWhite},
      {"erased", 0, 0, kStripe},
      {"level 0 with a tone row, from a file", 5, 0, kWhite},
  };
  // Only a dot with tone and level both 0 counts as erased and skips the restoring. Tone 0 with
  // level 1 and tone 5 with level 0 are both restored, so testing one of the two values would not
  // be enough.
  for (const auto& c : cases) {
    plan.clearPattern();
    plan.placeDot(42, c.tone, c.level);
    // Brings row 4 back to the stripe colour, which the click in the case before may have turned
    // white, and draws the old mark at row 30 (tone 5 times 6) where there is one.
    views.fullRedraw();
    leftClick(252, 48);
    EXPECT_EQ(plan.tones[42], 8.0f) << c.name;
    EXPECT_EQ(plan.levels[42], 1.0f) << c.name;
    EXPECT_EQ(shown(ids::kGrid, 252, 48), kBlue) << c.name;
    EXPECT_EQ(shown(ids::kGrid, 252, 4), c.row4) << c.name;
    EXPECT_EQ(shown(ids::kGrid, 252, 30), kStripe) << c.name << ": no old mark";
  }
}

TEST_F(GridEditorTest, LevelOptionsSetTheCodeUntilTheNextFullRedraw) {
  editor.onLevelOption(ids::kLevel12dB);
  EXPECT_EQ(editor.currentLevelCode(), 4);
  leftClick(252, 48);
  EXPECT_EQ(plan.levels[42], 4.0f);
  EXPECT_EQ(shown(ids::kGrid, 252, 48), kGreen12dB);

  const struct {
    int id, code;
    uint32_t colour;
  } options[] = {{ids::kLevel0dB, 1, kBlue},
                 {ids::kLevel6dB, 2, 0xFF0080},
                 {ids::kLevel12dB, 4, kGreen12dB},
                 {ids::kLevel18dB, 8, 0x0000FF},
                 {ids::kLevel24dB, 16, 0x0080FF}};
  for (const auto& o : options) {
    editor.onLevelOption(o.id);
    EXPECT_EQ(editor.currentLevelCode(), o.code);
    EXPECT_EQ(editor.currentDotColour(), static_cast<plat::Colour>(o.colour));
  }

  // The loop above ended on 24 dB, so this must move the check mark back as well as change the
  // code.
  editor.selectLevel(1);
  for (const auto& o : options) EXPECT_EQ(ui().isChecked(window, o.id), o.code == 1) << o.id;
  leftClick(264, 48);
  EXPECT_EQ(plan.levels[44], 1.0f);
  EXPECT_EQ(shown(ids::kGrid, 264, 48), kBlue);
}

}  // namespace
}  // namespace vt::testing
