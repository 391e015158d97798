// The grid, overview, progress bar and ruler as a full redraw and the ruler leave them.
#include <set>
#include <string>
#include <vector>

#include "plan_window_fixture.h"

namespace vt::testing {
namespace {

// Redraws the plan's views and compares chosen pixels, and for some controls the full set of
// colours, with what the plan should look like. Each entry names a control, a position and a
// colour, and is checked in the bitmap and on the screen. The tests set up the plan first and then
// call the redraw, because the views paint from the plan's state at that moment. Grid and ruler
// use six columns per dot, the overview one.
struct PixelIs {
  int id;
  int x, y;
  uint32_t colour;
};

void expectPixels(PlanWindowTest& t, const std::vector<PixelIs>& pixels, const std::string& name) {
  // EXPECT lets the loop go on after a mismatch, so one run lists all wrong pixels of a case.
  for (const PixelIs& p : pixels) {
    EXPECT_EQ(t.pixel(p.id, p.x, p.y), p.colour)
        << name << ": control " << p.id << " pixel (" << p.x << ", " << p.y << ")";
    EXPECT_EQ(t.shown(p.id, p.x, p.y), p.colour)
        << name << ": control " << p.id << " on screen (" << p.x << ", " << p.y << ")";
  }
}

// Reads every pixel of the bitmap, so a comparison with the exact set finds stray paint that the
// chosen pixels would miss. The screen is not looked at.
std::set<uint32_t> coloursOf(PlanWindowTest& t, int id) {
  std::set<uint32_t> colours;
  const GraphicControl& g = *t.graphics.find(id);
  for (int y = 0; y < g.height(); ++y) {
    for (int x = 0; x < g.width(); ++x) colours.insert(g.pixel(x, y));
  }
  return colours;
}

TEST_F(PlanWindowTest, StartUpPlanShowsStripesBandsTheGreenBarAndAWhiteProgressBar) {
  // Moves the level away from its default, so that the checks for code 1 and 0 dB below show that
  // the full redraw resets it.
  editor.onLevelOption(ids::kLevel12dB);
  views.fullRedraw();

  // Dot d is centred on column 6 * d. The green bar ends one column short of the dot count: with
  // 600 dots its exclusive right corner is 599, so column 598 is the last green one.
  expectPixels(*this,
               {
                   // Dot 0's stripe: its left border is clipped, column 3 is its right border.
                   {ids::kGrid, 0, 3, kWhite},
                   {ids::kGrid, 0, 4, kStripe},
                   {ids::kGrid, 2, 92, kStripe},
                   {ids::kGrid, 3, 20, kWhite},
                   {ids::kGrid, 0, 93, kWhite},
                   // Dot 1 has no stripe.
                   {ids::kGrid, 6, 20, kWhite},
                   {ids::kGrid, 8, 47, kWhite},
                   // Dot 2: stripe over columns 9 to 15, band over rows 45 to 50.
                   {ids::kGrid, 9, 20, kWhite},
                   {ids::kGrid, 10, 20, kStripe},
                   {ids::kGrid, 14, 20, kStripe},
                   {ids::kGrid, 15, 20, kWhite},
                   {ids::kGrid, 12, 44, kStripe},
                   {ids::kGrid, 12, 45, kWhite},
                   {ids::kGrid, 12, 46, kSilver},
                   {ids::kGrid, 12, 49, kSilver},
                   {ids::kGrid, 12, 50, kWhite},
                   {ids::kGrid, 12, 51, kStripe},
                   // Dot 600 at the right edge.
                   {ids::kGrid, 3600, 47, kSilver},
                   {ids::kGrid, 3603, 47, kWhite},
                   {ids::kGrid, 3600, 95, kWhite},
                   // The green pattern bar over columns 0 to 598, rows 0 to 3.
                   {ids::kOverview, 0, 0, kGreen},
                   {ids::kOverview, 598, 3, kGreen},
                   {ids::kOverview, 599, 0, kDarkBlue},
                   {ids::kOverview, 0, 4, kDarkBlue},
                   {ids::kOverview, 300, 20, kDarkBlue},
                   {ids::kProgress, 0, 0, kWhite},
                   {ids::kProgress, 169, 11, kWhite},
               },
               "start-up");
  // No blue here: the starting plan has no dot in a tone row, so no mark may appear on the grid,
  // nor any in the overview.
  EXPECT_EQ(coloursOf(*this, ids::kGrid), (std::set<uint32_t>{kWhite, kStripe, kSilver}));
  EXPECT_EQ(coloursOf(*this, ids::kOverview), (std::set<uint32_t>{kGreen, kDarkBlue}));
  EXPECT_EQ(coloursOf(*this, ids::kProgress), (std::set<uint32_t>{kWhite}));

  // The fixture starts the gain at 0.5, so 1.0 can only come from the redraw.
  EXPECT_EQ(synthGain, 1.0f);
  EXPECT_EQ(editor.currentLevelCode(), 1);
  EXPECT_EQ(editor.currentDotColour(), static_cast<plat::Colour>(kBlue));
  EXPECT_TRUE(ui().isChecked(window, ids::kLevel0dB));
  EXPECT_FALSE(ui().isChecked(window, ids::kLevel12dB));

  // The progress bar stays the current target.
  graphics.graphicBox(0, 0, 1, 1, 0x0000FF, 0x0000FF);
  // Nothing was attached after the redraw, so the box lands on whatever control the redraw left as
  // target. Later drawing without an attach depends on this.
  EXPECT_EQ(pixel(ids::kProgress, 0, 0), 0x0000FFu);
}

TEST_F(PlanWindowTest, FullRedrawDrawsEachDotByItsToneAndLevel) {
  // On the grid a mark is centred on column 6 * dot and row 6 * tone and reaches three pixels each
  // way: dot 10 in row 8 covers columns 57 to 63 and rows 45 to 51, with the outermost pixels
  // white. In the overview it takes column 10 and the two rows tone + 7 and tone + 8, here 15 and
  // 16.
  const struct {
    const char* name;
    int dot;
    // Tone may be a fraction. The grid uses it as it is: 7.5 * 6 = 45, so the mark starts at row
    // 42. The overview rounds it to 8 first and paints rows 15 and 16. The level picks the colour
    // in both views, with cyan for a code that is none of the options; a mark needs both values to
    // be other than 0.
    float tone, level;
    // Sets the length of the green bar and the last dot drawn. Counts 0 and 1 leave no bar, yet
    // dot 0 is still drawn with count 0.
    int dotCount;
    std::vector<PixelIs> pixels;
  } cases[] = {
      {"dot 10 in row 8 at 0 dB",
       10,
       8,
       1,
       600,
       {{ids::kGrid, 57, 45, kWhite},
        {ids::kGrid, 63, 51, kWhite},
        {ids::kGrid, 58, 46, kBlue},
        {ids::kGrid, 62, 50, kBlue},
        {ids::kGrid, 60, 52, kStripe},
        {ids::kGrid, 64, 48, kWhite},
        {ids::kOverview, 10, 14, kDarkBlue},
        {ids::kOverview, 10, 15, kWhite},
        {ids::kOverview, 10, 16, kWhite},
        {ids::kOverview, 10, 17, kDarkBlue}}},
      {"dot 0 shows its right half",
       0,
       8,
       1,
       600,
       {{ids::kGrid, 0, 48, kBlue},
        {ids::kGrid, 2, 48, kBlue},
        {ids::kGrid, 3, 48, kWhite},
        {ids::kGrid, 0, 45, kWhite},
        {ids::kOverview, 0, 15, kWhite}}},
      {"dot count 1 leaves no green",
       0,
       1,
       1,
       1,
       {{ids::kOverview, 0, 0, kDarkBlue},
        {ids::kOverview, 0, 3, kDarkBlue},
        {ids::kOverview, 1, 0, kDarkBlue},
        {ids::kOverview, 0, 8, kWhite}}},
      {"dot count 0 still draws dot 0",
       0,
       15,
       4,
       0,
       {{ids::kGrid, 0, 90, 0x008001},
        {ids::kOverview, 0, 22, 0xC0C0C0},
        {ids::kOverview, 0, 23, 0xC0C0C0},
        {ids::kOverview, 0, 0, kDarkBlue}}},
      {"level 0 is not drawn",
       20,
       5,
       0,
       600,
       {{ids::kGrid, 120, 30, kStripe}, {ids::kOverview, 20, 12, kDarkBlue}}},
      {"tone row 0 is not drawn",
       20,
       0,
       4,
       600,
       {{ids::kGrid, 120, 1, kWhite}, {ids::kOverview, 20, 7, kDarkBlue}}},
      {"tone row 7.5: grid top at 42, overview row 8",
       21,
       7.5f,
       2,
       600,
       {{ids::kGrid, 123, 42, kWhite},
        {ids::kGrid, 126, 43, 0xFF0080},
        {ids::kGrid, 126, 47, 0xFF0080},
        {ids::kGrid, 126, 48, kWhite},
        {ids::kOverview, 21, 15, 0xDCDCDC},
        {ids::kOverview, 21, 16, 0xDCDCDC},
        {ids::kOverview, 21, 14, kDarkBlue}}},
      {"odd level code in cyan",
       30,
       3,
       3,
       600,
       {{ids::kGrid, 180, 18, kCyan}, {ids::kOverview, 30, 10, kCyan}}},
      {"tone row 16 is cut at the bottom edges",
       40,
       16,
       8,
       600,
       {{ids::kGrid, 240, 93, kWhite},
        {ids::kGrid, 240, 95, 0x0000FF},
        {ids::kOverview, 40, 23, 0xA4A4A4},
        {ids::kOverview, 40, 24, 0xA4A4A4}}},
      {"dots past the dot count are not drawn",
       50,
       8,
       1,
       49,
       {{ids::kGrid, 300, 48, kSilver}, {ids::kOverview, 50, 15, kDarkBlue}}},
  };
  for (const auto& c : cases) {
    // Removes the dot of the case before. The picture is not cleared here, so the redraw itself
    // must wipe old marks and a longer green bar: the case with count 1 follows one with 600.
    plan.clearPattern();
    plan.params.dotCount = c.dotCount;
    plan.placeDot(c.dot, c.tone, c.level);
    views.fullRedraw();
    expectPixels(*this, c.pixels, c.name);
  }
}

TEST_F(PlanWindowTest, RulerLabelsAreBlueOnTheUnchangedBackground) {
  // Called by itself, since the ruler is tested without a full redraw.
  views.drawRuler();
  const GraphicControl& ruler = *graphics.find(ids::kRuler);
  std::set<uint32_t> colours;
  // Stays -1 if nothing is written, which then fails the lower bound below.
  int lastInk = -1;
  // Columns are the outer loop, so the last value stored in lastInk is the rightmost inked column.
  for (int x = 0; x < ruler.width(); ++x) {
    for (int y = 0; y < ruler.height(); ++y) {
      colours.insert(ruler.pixel(x, y));
      if (ruler.pixel(x, y) == 0xEB0000) lastInk = x;
      ASSERT_EQ(shown(ids::kRuler, x, y), ruler.pixel(x, y));
    }
  }
  // Exactly two colours: the labels are there, their edges are not blended, and no text background
  // was painted over the ruler's own.
  EXPECT_EQ(colours, (std::set<uint32_t>{0xEB0000, kRulerBack}));
  // "590" starts at x 3535; nothing is written for 600 at 3595.
  EXPECT_GE(lastInk, 3535);
  // A label starts five columns left of its dot: 590 * 6 - 5 = 3535 and 600 * 6 - 5 = 3595. Ink
  // from 3595 on would belong to a label for 600.
  EXPECT_LT(lastInk, 3595);
}

}  // namespace
}  // namespace vt::testing
