// The rendered transmission against the window program's own transmission on the simulated
// desktop, loaded from the same tone file through its File menu.
#include "render/transmission_render.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/program_fixture.h"
#include "common/control_ids.h"
#include "plan/tone_file.h"
#include "plan/tone_file_test_support.h"
#include "platform/posix/posix_file_system.h"

namespace vt {
namespace {

// Collects everything the render hands on.
struct Collected final : render::SoundSink {
  std::vector<render::DotSound> dots;
  std::vector<render::KeyingChange> keyings;
  std::vector<int16_t> sound;
  void dot(const render::DotSound& d) override {
    EXPECT_EQ(d.firstSample, static_cast<int64_t>(sound.size()));
    dots.push_back(d);
  }
  void keying(const render::KeyingChange& k) override {
    EXPECT_EQ(k.sample, static_cast<int64_t>(sound.size()));
    keyings.push_back(k);
  }
  void samples(std::span<const int16_t> s) override {
    sound.insert(sound.end(), s.begin(), s.end());
  }
};

// Seven dots of 150 ms over several rows and every level, a cycle of 11 dots.
TonePlan sevenDots() {
  TonePlan plan;
  plan.params = {.dotLengthMs = 150,
                 .dotCount = 7,
                 .freqSpacingHz = 40,
                 .centreFreqHz = 1500,
                 .repeatDots = 10};
  const float rows[] = {1, 4, 8, 15, 12, 8, 3};
  const float codes[] = {1, 2, 4, 8, 16, 1, 2};
  for (int dot = 1; dot <= 7; ++dot) plan.placeDot(dot, rows[dot - 1], codes[dot - 1]);
  for (int dot = 8; dot <= kMaxDot; ++dot) plan.eraseDot(dot);  // what a loaded file leaves
  return plan;
}

class RenderTest : public testing::ProgramTest {
 protected:
  testing::TempDir dir;
};

TEST_F(RenderTest, SamplesAndKeyingAreThoseTheWindowProgramSends) {
  const std::string path = dir / "seven.txt";
  testing::writeFile(path, formatToneFile(sevenDots()));
  posix::PosixFileSystem files;
  TonePlan loaded;
  ASSERT_TRUE(loadToneFile(files, path, loaded));

  render::TransmissionRender render(loaded, -10);
  EXPECT_EQ(render.cycleDots(), 11);
  EXPECT_EQ(render.dotPeriodMs(), 150);
  Collected out;
  const int64_t first = render.renderCycle(out);
  const int64_t second = render.renderCycle(out);
  const int64_t cycleSamples = 11 * 150 * 441 / 10;
  EXPECT_NEAR(first, cycleSamples, 64);
  EXPECT_NEAR(second, cycleSamples, 64);
  ASSERT_EQ(out.sound.size(), static_cast<size_t>(first + second));

  // The window program, loaded through its File menu, at the same level, on COM1.
  desk.serial().setPresent(1, true);
  program.ptt().pttPortNumber = 1;
  program.ptt().openPttPort();
  ui().answerNextFileDialog(path);
  ui().chooseMenu(window(), ids::kMenuOpen);
  const int64_t onUs = desk.nowUs();
  ui().click(window(), ids::kTurnOn);
  desk.advance(2 * 1650 + 500);
  // Dot 1 starts with the first buffer queued after the first tick.
  size_t dotOneAt = 0;
  for (const sim::SimWave::Event& e : desk.wave().events()) {
    if (e.kind == sim::SimWave::Event::Write && e.timeUs <= onUs + 150'000) dotOneAt += 64;
  }
  const auto& played = desk.wave().played();
  ASSERT_GE(played.size(), dotOneAt + out.sound.size());
  size_t differing = 0;
  for (size_t i = 0; i < out.sound.size(); ++i) {
    if (played[dotOneAt + i].value != out.sound[i]) ++differing;
  }
  EXPECT_EQ(differing, 0u);

  // Dots: 1..10 and 0, twice; each starts on a buffer boundary of the stream.
  ASSERT_EQ(out.dots.size(), 22u);
  for (size_t i = 0; i < out.dots.size(); ++i) {
    EXPECT_EQ(out.dots[i].dot, static_cast<int32_t>((i + 1) % 11)) << i;
    EXPECT_EQ((out.dots[i].firstSample + static_cast<int64_t>(dotOneAt)) % 64, 0) << i;
  }
  EXPECT_FLOAT_EQ(out.dots[0].freqHz, 1780);  // row 1: 7 spacings above the centre
  EXPECT_FLOAT_EQ(out.dots[6].gain, 0);       // dot 7 lies past the pattern

  // Keyed from the start; released at the tick of dot 7, keyed again at the tick of dot 9, in
  // each cycle: at the sample playing at that moment, not at the dot's own sound.
  const auto sampleAt = [&](int64_t us) {
    size_t k = 0;
    while (played[k].timeUs < onUs + us) ++k;
    return static_cast<int64_t>(k) - static_cast<int64_t>(dotOneAt);
  };
  const std::vector<render::KeyingChange> expected = {{0, true},
                                                      {sampleAt(7 * 150'000), false},
                                                      {sampleAt(9 * 150'000), true},
                                                      {sampleAt(18 * 150'000), false},
                                                      {sampleAt(20 * 150'000), true}};
  ASSERT_EQ(out.keyings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out.keyings[i].sample, expected[i].sample) << i;
    EXPECT_EQ(out.keyings[i].keyed, expected[i].keyed) << i;
  }
}

}  // namespace
}  // namespace vt
