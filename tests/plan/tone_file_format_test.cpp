// The text the writer makes, byte for byte, and what reading it back restores.
#include <gtest/gtest.h>

#include <cstdint>

#include "plan/tone_file.h"
#include "tone_file_test_support.h"

namespace vt::testing {
namespace {

// Formats small plans as tone file text, compares the text with literals written by hand, and
// reads one such text back. The tests start from examplePlan or an empty plan and change single
// values on their own copy. Zones are 14 columns wide: a number's minus sign, or a blank in its
// place, stands in column 0, 14, 28 and so on, which is what the runs of '_' in the literals spell
// out.
TonePlan examplePlan() {
  TonePlan plan;
  plan.params = {.dotLengthMs = 100,
                 .dotCount = 3,
                 .freqSpacingHz = 10,
                 .centreFreqHz = 1000,
                 .repeatDots = 600};
  plan.placeDot(1, 8, 1);
  plan.placeDot(2, 0, 1);
  plan.placeDot(3, 3, 4);
  plan.placeDot(4, 9, 9);  // beyond dotCount: not written
  return plan;
}

TEST(ToneFileFormat, ExamplePlanGivesItsHundredAndTwentyBytes) {
  const std::string expected = linesWithBlanksShown({
      "_100___________3_____________10____________1000__________600_",
      "_8_____________1_",
      "_0_____________1_",
      "_3_____________4_",
  });
  const std::string text = formatToneFile(examplePlan());
  EXPECT_EQ(visible(text), visible(expected));
  // The first line is four zones of 14 columns and " 600 ", 61 characters, or 63 with CR LF. A dot
  // line is one zone and three characters, 19 with CR LF, so 63 + 3 * 19 = 120.
  EXPECT_EQ(text.size(), 120u);
}

TEST(ToneFileFormat, DotCountZeroOrNegativeWritesTheFirstLineAlone) {
  const struct {
    int32_t dotCount;
    std::string line;
  } cases[] = {
      {0, "_100___________0_____________10____________1000__________600_"},
      {-5, "_100__________-5_____________10____________1000__________600_"},
  };
  for (const auto& c : cases) {
    TonePlan plan = examplePlan();
    // The four dots stay placed in the plan, so the count alone has to keep them out of the text.
    plan.params.dotCount = c.dotCount;
    EXPECT_EQ(visible(formatToneFile(plan)), visible(linesWithBlanksShown({c.line}))) << c.dotCount;
  }
}

// Sign positions, integers in full, singles to 7 digits, the exponent form, and a number that
// ends exactly on a zone edge (the next number then starts a whole zone further on).
TEST(ToneFileFormat, NumberFormsAndPrintZones) {
  struct Case {
    const char* name;
    PlanParams params;
    float tone, level;
    std::string firstLine, dotLine;
  };
  // Each plan has a dot count of 1, hence one dot line. In the last case -1.234567E-10 and its
  // trailing blank take all 14 columns of the first zone, so 16 moves on to the zone at column 28.
  const Case cases[] = {
      {"negative integers and a fraction",
       {-10, 1, -2.5f, -2147483647 - 1, -1},
       0.5f,
       -0.25f,
       "-10____________1____________-2.5__________-2147483648___-1_",
       "_.5___________-.25_"},
      {"seven digits, then exponent form",
       {100, 1, 12345678.0f, 1000, 600},
       1234567.0f,
       1e7f,
       "_100___________1_____________1.234568E+7___1000__________600_",
       "_1234567_______1E+7_"},
      {"seven places after the point, then exponent form",
       {100, 1, 1e-7f, 1000, 600},
       1e-8f,
       0.0625f,
       "_100___________1_____________.0000001______1000__________600_",
       "_1E-8__________.0625_"},
      {"a dropped 5 keeps an even last digit",
       {100, 1, 2.5747025f, 1000, 600},
       3.1415925f,
       100.00005f,
       "_100___________1_____________2.574702______1000__________600_",
       "_3.141592______100_"},
      {"a number filling its zone",
       {100, 1, 10, 1000, 600},
       -1.234567e-10f,
       16,
       "_100___________1_____________10____________1000__________600_",
       "-1.234567E-10________________16_"},
  };
  for (const Case& c : cases) {
    TonePlan plan;
    plan.params = c.params;
    plan.placeDot(1, c.tone, c.level);
    EXPECT_EQ(visible(formatToneFile(plan)),
              visible(linesWithBlanksShown({c.firstLine, c.dotLine})))
        << c.name;
  }
}

TEST(ToneFileFormat, ReadingBackRestoresParametersAndWrittenDots) {
  TonePlan saved = examplePlan();
  saved.params.freqSpacingHz = 2.34567891f;
  saved.params.centreFreqHz = -7;
  saved.placeDot(2, 15, 16);

  TonePlan loaded;
  loaded.placeDot(0, 4, 8);  // dot 0 is not in the file and keeps its values
  const std::string text = formatToneFile(saved);
  MemorySource source(text);
  ASSERT_TRUE(readToneFile(source, loaded));

  EXPECT_EQ(loaded.params.dotLengthMs, 100);
  EXPECT_EQ(loaded.params.dotCount, 3);
  EXPECT_EQ(loaded.params.freqSpacingHz, 2.345679f);  // 7 significant digits
  EXPECT_EQ(loaded.params.centreFreqHz, -7);
  EXPECT_EQ(loaded.params.repeatDots, 600);
  EXPECT_EQ(loaded.tones[0], 4);
  EXPECT_EQ(loaded.levels[0], 8);
  for (int dot = 1; dot <= 3; ++dot) {
    EXPECT_EQ(loaded.tones[dot], saved.tones[dot]) << dot;
    EXPECT_EQ(loaded.levels[dot], saved.levels[dot]) << dot;
  }
  // Every later dot was not in the file: erased, not the untouched level code 1.
  for (int dot = 4; dot <= kMaxDot; ++dot) {
    // Dot 4 holds 9 and 9 in saved but lies past the dot count of 3, so reading 0 here also shows
    // that it was not written.
    ASSERT_EQ(loaded.tones[dot], 0) << dot;
    ASSERT_EQ(loaded.levels[dot], 0) << dot;
  }
}

}  // namespace
}  // namespace vt::testing
