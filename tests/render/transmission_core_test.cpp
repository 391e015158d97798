// The transmission core against the window program's own transmission on the simulated
// desktop, loaded from the same tone file through its File menu.
#include "tx/transmission.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/program_fixture.h"
#include "common/control_ids.h"
#include "plan/tone_file.h"
#include "plan/tone_file_test_support.h"
#include "platform/file_system.h"
#include "render/render_support.h"

namespace vt {
namespace {

// Dots of 2.5 s, each more than ten times the device queue.
TonePlan longDots() {
  TonePlan plan;
  plan.params = {
      .dotLengthMs = 2500, .dotCount = 2, .freqSpacingHz = 1, .centreFreqHz = 800, .repeatDots = 4};
  plan.placeDot(1, 3, 2);
  plan.placeDot(2, 13, 1);  // past the pattern, never sent
  return plan;
}

struct Case {
  const char* name;
  TonePlan plan;
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class RenderTest : public testing::ProgramTest, public ::testing::WithParamInterface<Case> {
 protected:
  testing::TempDir dir;
};

TEST_P(RenderTest, SamplesAndKeyingAreThoseTheWindowProgramSends) {
  const std::string path = dir / "pattern.txt";
  testing::writeFile(path, formatToneFile(GetParam().plan));
  const std::unique_ptr<plat::FileSystem> files = plat::machineFileSystem();
  TonePlan loaded;
  ASSERT_TRUE(loadToneFile(*files, path, loaded));
  const PlanParams& p = loaded.params;
  const int cycleDots = p.repeatDots + 1;
  const int64_t dotUs = int64_t{p.dotLengthMs} * 1000;

  Transmission transmission(loaded, -10);
  EXPECT_EQ(transmission.cycleDots(), cycleDots);
  EXPECT_EQ(transmission.dotPeriodMs(), p.dotLengthMs);
  testing::CollectedStream out;
  const int64_t first = readCycle(transmission, out);
  const int64_t second = readCycle(transmission, out);
  const double cycleSamples = cycleDots * p.dotLengthMs * 44.1;
  EXPECT_NEAR(static_cast<double>(first), cycleSamples, 64);
  EXPECT_NEAR(static_cast<double>(second), cycleSamples, 64);
  ASSERT_EQ(out.sound.size(), static_cast<size_t>(first + second));

  // The window program, loaded through its File menu, at the same level, on COM1.
  desk.serial().setPresent(1, true);
  program.ptt().pttPortNumber = 1;
  program.ptt().openPttPort();
  ui().answerNextFileDialog(path);
  ui().chooseMenu(window(), ids::kMenuOpen);
  const int64_t onUs = desk.nowUs();
  ui().click(window(), ids::kTurnOn);
  desk.advance(static_cast<double>((2 * cycleDots + 1) * dotUs) / 1000 + 500);
  // Dot 1 starts with the first buffer queued (written or refilled) after the first tick.
  size_t dotOneAt = 0;
  for (const sim::SimWave::Event& e : desk.wave().events()) {
    const bool queued =
        e.kind == sim::SimWave::Event::Write || e.kind == sim::SimWave::Event::Refill;
    if (queued && e.timeUs <= onUs + dotUs) dotOneAt += 64;
  }
  const auto& played = desk.wave().played();
  ASSERT_GE(played.size(), dotOneAt + out.sound.size());
  size_t differing = 0;
  for (size_t i = 0; i < out.sound.size(); ++i) {
    if (played[dotOneAt + i].value != out.sound[i]) ++differing;
  }
  EXPECT_EQ(differing, 0u);

  // Dots: 1 .. repeatDots and 0, twice; each starts on a buffer boundary of the stream.
  ASSERT_EQ(out.dots.size(), static_cast<size_t>(2 * cycleDots));
  for (size_t i = 0; i < out.dots.size(); ++i) {
    EXPECT_EQ(out.dots[i].dot, static_cast<int32_t>((i + 1) % static_cast<size_t>(cycleDots))) << i;
    EXPECT_EQ((out.dots[i].firstSample + static_cast<int64_t>(dotOneAt)) % 64, 0) << i;
  }
  EXPECT_FLOAT_EQ(out.dots[0].freqHz, static_cast<float>(loaded.rowFrequency(loaded.tones[1])));
  EXPECT_FLOAT_EQ(out.dots[static_cast<size_t>(p.dotCount) - 1].gain, 0);  // past the pattern

  // Keyed from the start; in each cycle released at the tick of dot dotCount and keyed again at
  // the tick of dot repeatDots - 1: at the sample playing at that moment, not at the dot's own
  // sound, which follows 214.8 ms later.
  const auto sampleAt = [&](int64_t tick) {
    size_t k = 0;
    while (played[k].timeUs < onUs + tick * dotUs) ++k;
    return static_cast<int64_t>(k) - static_cast<int64_t>(dotOneAt);
  };
  std::vector<KeyingChange> expected = {{0, true}};
  for (int cycle = 0; cycle < 2; ++cycle) {
    const size_t firstPast = static_cast<size_t>(cycle * cycleDots + p.dotCount - 1);
    expected.push_back({out.dots[firstPast].firstSample, false});
    expected.push_back({sampleAt(cycle * cycleDots + p.repeatDots - 1), true});
  }
  ASSERT_EQ(out.keyings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out.keyings[i].keyed, expected[i].keyed) << i;
    EXPECT_EQ(out.keyings[i].sample, expected[i].sample) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Render, RenderTest,
                         ::testing::Values(Case{"seven_dots_of_150_ms", testing::sevenDots()},
                                           Case{"dots_of_2500_ms", longDots()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vt
