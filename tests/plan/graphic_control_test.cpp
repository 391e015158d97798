// Boxes, clears, text and repainting of the graphic controls, read back pixel by pixel.
#include <string>

#include "plan_window_fixture.h"

namespace vt::testing {
namespace {

// Draws boxes, clears and text through the fixture's Graphics object and checks the result at two
// places: the control's own bitmap, read by pixel(), and the simulated screen, read by shown().
// Each drawing call goes to the control attached last, so a test attaches its target before it
// draws. With immediate repainting the two places must agree after a call; with buffered
// repainting the screen lags behind until graphicRedraw(). The box test compares whole controls
// with a computed picture, while the others probe single pixels or small areas.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGrey = 0x808080;

// Every pixel of control `id` is `inside` in the inner rectangle, `border` in the rest of the
// covered rectangle and `background` elsewhere; the screen shows the same. Rectangles are
// inclusive pixel ranges and may reach past the bitmap.
struct Expected {
  // A box's second corner is exclusive, so right and bottom are one less than that corner: a box
  // from 6 to 13 covers 6 to 12. A box that draws nothing is written {0, 0, -1, -1}, which no x or
  // y can satisfy.
  int left, top, right, bottom;  // covered columns and rows
  int pen;
};

// Walks the whole control, not just the box, so that paint outside the expected rectangle fails as
// well.
void expectBox(PlanWindowTest& t, int id, const Expected& e, uint32_t border, uint32_t inside,
               uint32_t background, const std::string& name) {
  const GraphicControl& g = *t.graphics.find(id);
  int wrong = 0;
  for (int y = 0; y < g.height(); ++y) {
    for (int x = 0; x < g.width(); ++x) {
      const bool covered = x >= e.left && x <= e.right && y >= e.top && y <= e.bottom;
      // The border is pen pixels thick on each side: columns 6 to 12 with pen 1 leave 7 to 11
      // inside. A box too small for an inside has none: columns 20 to 20 would need x >= 21 and x
      // <= 19, so the whole box takes the border colour.
      const bool inner = x >= e.left + e.pen && x <= e.right - e.pen && y >= e.top + e.pen &&
                         y <= e.bottom - e.pen;
      const uint32_t want = inner ? inside : covered ? border : background;
      // The && raises wrong only on a mismatch, and both checks share the count. At most five
      // failures are reported per call, so a shifted box does not flood the log.
      if (g.pixel(x, y) != want && wrong++ < 5) {
        ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << std::hex
                      << g.pixel(x, y) << ", want " << want;
      }
      // Needs the control attached with immediate repainting; a buffered box would differ here
      // until the next redraw.
      if (t.graphics.find(id)->pixel(x, y) != t.shown(id, x, y) && wrong++ < 5) {
        ADD_FAILURE() << name << ": screen differs from bitmap at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(PlanWindowTest, BoxesCoverTheirAreaWithTheSecondCornerExclusive) {
  const struct {
    const char* name;
    int id;
    float x1, y1, x2, y2;
    int pen;
    uint32_t outline, fill;
    Expected covers;
  } cases[] = {
      {"worked example", ids::kOverview, 6, 3, 13, 10, 1, kWhite, kBlue, {6, 3, 12, 9, 1}},
      {"corners swapped", ids::kOverview, 13, 10, 6, 3, 1, kWhite, kBlue, {6, 3, 12, 9, 1}},
      {"halves go to even",
       ids::kOverview,
       6.5f,
       2.5f,
       12.5f,
       9.5f,
       1,
       kWhite,
       kBlue,
       {6, 2, 11, 9, 1}},
      {"clipped on three sides",
       ids::kOverview,
       -1,
       -1,
       600,
       5,
       1,
       kRed,
       kGreen,
       {-1, -1, 599, 4, 1}},
      {"clipped on the left", ids::kGrid, -3, 3, 4, 94, 1, kRed, kBlue, {-3, 3, 3, 93, 1}},
      {"two pixels", ids::kGrid, 20, 10, 21, 12, 1, kGrey, kGrey, {20, 10, 20, 11, 1}},
      {"pen width 2", ids::kOverview, 2, 2, 12, 12, 2, kWhite, kBlue, {2, 2, 11, 11, 2}},
      {"zero width", ids::kGrid, 5, 5, 5, 20, 1, kRed, kBlue, {0, 0, -1, -1, 1}},
      {"zero height", ids::kGrid, 5, 5, 20, 5, 1, kRed, kBlue, {0, 0, -1, -1, 1}},
      {"all outside", ids::kOverview, 600, 0, 700, 10, 1, kRed, kBlue, {0, 0, -1, -1, 1}},
  };
  // Corners are rounded with halves to even, then the second one is left out: 6.5, 2.5 and 12.5,
  // 9.5 become 6, 2 and 12, 10, which covers columns 6 to 11 and rows 2 to 9. Swapped corners must
  // give the same box, and a zero width or height must leave the background untouched.
  for (const auto& c : cases) {
    attach(c.id);
    // Wipes the box of the case before, since several cases draw on the same control.
    graphics.graphicClear();
    graphics.graphicSetWidth(c.pen);
    graphics.graphicBox(c.x1, c.y1, c.x2, c.y2, static_cast<plat::Colour>(c.outline),
                        static_cast<plat::Colour>(c.fill));
    graphics.graphicSetWidth(1);
    // graphicClear() without an argument paints the background colour the fixture gave the
    // control: white for the grid, dark blue for the overview. The table uses just these two
    // controls, so a case on another one needs this line extended.
    const uint32_t background = c.id == ids::kGrid ? kWhite : kDarkBlue;
    expectBox(*this, c.id, c.covers, c.outline, c.fill, background, c.name);
  }
}

TEST_F(PlanWindowTest, DefaultColoursAreTheForegroundForOutlinesAndTheBackgroundForClears) {
  attach(ids::kProgress);
  graphics.graphicSetColours(kRed, kGreen);
  // As an outline, kSystemColour stands for the control's foreground, here red. With pen 1 the
  // border is at column 0 and the fill starts at column 1, so (2, 2) is blue.
  graphics.graphicBox(0, 0, 5, 5, plat::kSystemColour, kBlue);
  EXPECT_EQ(pixel(ids::kProgress, 0, 0), kRed);
  EXPECT_EQ(pixel(ids::kProgress, 2, 2), kBlue);
  graphics.graphicClear();
  EXPECT_EQ(pixel(ids::kProgress, 0, 0), kGreen);
  // The last pixel of the 170 by 12 control, so the clear reached the far corner.
  EXPECT_EQ(pixel(ids::kProgress, 169, 11), kGreen);
  // Now the foreground is itself the system colour, so the outline must end up as the toolkit's
  // window text colour.
  graphics.graphicSetColours(plat::kSystemColour);
  graphics.graphicBox(0, 0, 5, 5, plat::kSystemColour, kBlue);
  EXPECT_EQ(pixel(ids::kProgress, 0, 0),
            static_cast<uint32_t>(ui().systemColour(plat::SystemColour::WindowText)));
}

TEST_F(PlanWindowTest, BufferedDrawingShowsOnRedrawAndImmediateDrawingRepaintsOnlyItsBox) {
  graphics.attachGraphic(window, ids::kGrid, RepaintMode::Buffered);
  graphics.graphicBox(10, 10, 20, 20, kRed, kRed);
  EXPECT_EQ(pixel(ids::kGrid, 15, 15), kRed);
  // The box is in the bitmap but has not reached the screen.
  EXPECT_NE(shown(ids::kGrid, 15, 15), kRed);
  graphics.graphicRedraw();
  EXPECT_EQ(shown(ids::kGrid, 15, 15), kRed);

  graphics.graphicBox(50, 10, 60, 20, kBlue, kBlue);  // still buffered
  // Attaching again with immediate repainting must not bring the waiting blue box to the screen;
  // the checks below rely on it still being hidden.
  attach(ids::kGrid);
  graphics.graphicBox(70, 10, 80, 20, kRed, kRed);
  EXPECT_EQ(shown(ids::kGrid, 75, 15), kRed);
  EXPECT_NE(shown(ids::kGrid, 55, 15), kBlue) << "only the drawn box is repainted";
  graphics.graphicRedraw();
  EXPECT_EQ(shown(ids::kGrid, 55, 15), kBlue);
}

TEST_F(PlanWindowTest, WithoutATargetDrawingDoesNothing) {
  // Nothing was ever attached to this object, so the four calls have no control to draw on and
  // must simply return.
  Graphics empty(ui());
  empty.graphicClear();
  empty.graphicBox(0, 0, 10, 10, kRed, kRed);
  empty.graphicPrint("0");
  empty.graphicRedraw();

  attach(ids::kProgress);
  // A failed attach must also drop the earlier target. If the progress bar stayed current, the box
  // and the clear below would turn it red.
  graphics.attachGraphic(window, ids::kStatus, RepaintMode::Immediate);  // not a graphic
  graphics.graphicBox(0, 0, 170, 12, kRed, kRed);
  graphics.graphicClear(static_cast<plat::Colour>(kRed));
  EXPECT_EQ(pixel(ids::kProgress, 5, 5), kWhite);
}

// Rows [top, top + rows) of the grid that hold a pixel other than white.
bool inkInRows(PlanWindowTest& t, int top, int rows) {
  for (int y = top; y < top + rows; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (t.pixel(ids::kGrid, x, y) != kWhite) return true;
    }
  }
  return false;
}

TEST_F(PlanWindowTest, PrintStartsAtTheTextPositionAndMovesOneLineDown) {
  attach(ids::kGrid);
  graphics.graphicSetFont(graphics.fontNew("Arial", 6));
  // The font was made with size 6, but the line step is expected to match the metrics of size 8.
  const int lineHeight = ui().fontMetrics({"Arial", 8}).lineHeight();
  ASSERT_GT(lineHeight, 0);
  // Black on white, so that the cells behind the glyphs do not count as ink in inkInRows().
  graphics.graphicSetColours(0, static_cast<plat::Colour>(kWhite));
  graphics.graphicSetPos(40, 30);
  graphics.graphicPrint("8");
  graphics.graphicClear();  // also sends the text position home
  graphics.graphicPrint("10");
  graphics.graphicPrint("10");  // at (0, lineHeight)

  EXPECT_TRUE(inkInRows(*this, 0, lineHeight));
  EXPECT_FALSE(inkInRows(*this, 2 * lineHeight, 96 - 2 * lineHeight)) << "the 8 was cleared";
  // The same text printed twice must give the same pixels one line further down. ASSERT ends the
  // test at the first difference instead of reporting hundreds.
  for (int y = 0; y < lineHeight; ++y) {
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(pixel(ids::kGrid, x, y + lineHeight), pixel(ids::kGrid, x, y))
          << "second line differs at (" << x << ", " << y << ")";
      // Compares the screen's second line with the bitmap's first, which also proves that the
      // second print was repainted.
      ASSERT_EQ(shown(ids::kGrid, x, y + lineHeight), pixel(ids::kGrid, x, y));
    }
  }
}

TEST_F(PlanWindowTest, TransparentTextKeepsThePixelsBehindIt) {
  attach(ids::kGrid);
  // Outline and fill are the same blue, so columns 0 to 39 and rows 0 to 19, the area read below,
  // start out uniform.
  graphics.graphicBox(0, 0, 40, 20, kBlue, kBlue);
  graphics.graphicSetFont(graphics.fontNew("Arial", 6));
  graphics.graphicSetColours(static_cast<plat::Colour>(kRed), plat::kTransparent);
  graphics.graphicSetPos(2, 2);
  graphics.graphicPrint("10");
  int red = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const uint32_t p = pixel(ids::kGrid, x, y);
      red += p == kRed;
      // A third colour would mean a painted text background or blended glyph edges.
      EXPECT_TRUE(p == kRed || p == kBlue) << x << ", " << y;
    }
  }
  // Without this count the test would pass even if no text had been drawn.
  EXPECT_GT(red, 0);
}

}  // namespace
}  // namespace vt::testing
