// The transmission core against the window program itself transmitting on the simulated
// desktop: the same plans and output levels must give the same stream, sample for sample, dot
// for dot and keying change for keying change, over two cycles each.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "render/render_support.h"
#include "render/transmission_render.h"
#include "tx/transmission.h"

namespace vt {
namespace {

// Runs the same plan and output level through render::TransmissionRender and through Transmission
// with readCycle, then compares what the two hand on. A single sink type implements both SoundSink
// interfaces, so each side fills its own Stream with the same element types and the streams can be
// compared field by field. Hand-picked plans cover known edge cases, and plans drawn from a fixed
// seed mix parameters more widely; both go through expectSameStream. Sound and frequencies must
// match exactly, without tolerance.
struct Stream final : SoundSink, render::SoundSink {
  std::vector<DotSound> dots;
  std::vector<KeyingChange> keyings;
  std::vector<int16_t> sound;
  std::vector<int64_t> cycleLengths;
  void dot(const DotSound& d) override { dots.push_back(d); }
  void keying(const KeyingChange& k) override { keyings.push_back(k); }
  void samples(std::span<const int16_t> s) override {
    sound.insert(sound.end(), s.begin(), s.end());
  }
  // The fields are passed on by position, so they must keep the order of DotSound's members: dot,
  // firstSample, freqHz, gain.
  void dot(const render::DotSound& d) override {
    dots.push_back({d.dot, d.firstSample, d.freqHz, d.gain});
  }
  void keying(const render::KeyingChange& k) override { keyings.push_back({k.sample, k.keyed}); }
  // Each dot and keying change must come right before the sample it applies to.
  ::testing::AssertionResult inOrder() const {
    int64_t last = 0;
    for (const DotSound& d : dots) {
      // An equal position passes, so several dots may start at one sample, and a dot may stand at
      // the very end of the sound.
      if (d.firstSample < last || d.firstSample > static_cast<int64_t>(sound.size())) {
        return ::testing::AssertionFailure() << "dot " << d.dot << " at " << d.firstSample;
      }
      last = d.firstSample;
    }
    return ::testing::AssertionSuccess();
  }
};

struct Case {
  std::string name;
  TonePlan plan;
  int levelDb = kStartLevelDb;
  int cycles = 2;
};

// The ASSERT checks return from this function only; a caller that wants to stop after a failed
// plan has to ask HasFatalFailure itself.
void expectSameStream(const Case& c) {
  SCOPED_TRACE(c.name);
  Stream program, core;
  render::TransmissionRender render(c.plan, c.levelDb);
  Transmission transmission(c.plan, c.levelDb);
  EXPECT_EQ(transmission.cycleDots(), render.cycleDots());
  EXPECT_EQ(transmission.dotPeriodMs(), render.dotPeriodMs());
  EXPECT_EQ(transmission.nominalCycleSamples(), render.nominalCycleSamples());
  // Both objects live through all cycles, so from the second cycle on the comparison also covers
  // the state carried over from the one before.
  for (int cycle = 0; cycle < c.cycles; ++cycle) {
    program.cycleLengths.push_back(render.renderCycle(program));
    core.cycleLengths.push_back(readCycle(transmission, core));
  }
  EXPECT_TRUE(core.inOrder());
  // Lengths are compared first and end the check on a mismatch, because the loops below index both
  // streams up to the core's size.
  ASSERT_EQ(core.cycleLengths, program.cycleLengths);
  ASSERT_EQ(core.sound.size(), program.sound.size());
  // The size itself stands for "no difference". The search stops at the first differing sample, so
  // a shifted stream gives one message instead of millions.
  size_t firstDiffering = core.sound.size();
  for (size_t i = 0; i < core.sound.size() && firstDiffering == core.sound.size(); ++i) {
    if (core.sound[i] != program.sound[i]) firstDiffering = i;
  }
  EXPECT_EQ(firstDiffering, core.sound.size()) << "the first sample that differs";
  ASSERT_EQ(core.dots.size(), program.dots.size());
  for (size_t i = 0; i < core.dots.size(); ++i) {
    const DotSound& a = core.dots[i];
    const DotSound& b = program.dots[i];
    // NaN never equals itself, so a frequency or gain that is NaN on both sides has to be accepted
    // separately.
    const bool same = a.dot == b.dot && a.firstSample == b.firstSample &&
                      (a.freqHz == b.freqHz || (std::isnan(a.freqHz) && std::isnan(b.freqHz))) &&
                      (a.gain == b.gain || (std::isnan(a.gain) && std::isnan(b.gain)));
    ASSERT_TRUE(same) << "dot " << i << ": core " << a.dot << " at " << a.firstSample << " "
                      << a.freqHz << " Hz x " << a.gain << ", program " << b.dot << " at "
                      << b.firstSample << " " << b.freqHz << " Hz x " << b.gain;
  }
  ASSERT_EQ(core.keyings.size(), program.keyings.size());
  for (size_t i = 0; i < core.keyings.size(); ++i) {
    EXPECT_EQ(core.keyings[i].sample, program.keyings[i].sample) << "keying change " << i;
    EXPECT_EQ(core.keyings[i].keyed, program.keyings[i].keyed) << "keying change " << i;
  }
}

// Each triple is dot, row, level code. The dot number travels as a float and is cast back, which
// is exact for numbers this small.
TonePlan planOf(PlanParams params, std::initializer_list<std::array<float, 3>> dots) {
  TonePlan plan;
  plan.params = params;
  for (const auto& [dot, row, code] : dots) plan.placeDot(static_cast<int>(dot), row, code);
  return plan;
}

std::vector<Case> namedCases() {
  std::vector<Case> cases;
  cases.push_back({"seven_dots_of_150_ms", testing::sevenDots()});
  // A dot of 1 ms is 44.1 samples at 44100 Hz, less than one buffer of 64.
  cases.push_back(
      {"dots_of_1_ms", planOf({.dotLengthMs = 1,
                               .dotCount = 40,
                               .freqSpacingHz = 300,
                               .centreFreqHz = 3000,
                               .repeatDots = 300},
                              {{1, 1, 1}, {2, 15, 2}, {3, 8, 4}, {20, 3, 1}, {39, 12, 16}})});
  // 7 ms is 308.7 samples, or about 4.8 buffers, so dot ends and buffer ends do not coincide.
  cases.push_back({"dots_of_7_ms", planOf({.dotLengthMs = 7,
                                           .dotCount = 30,
                                           .freqSpacingHz = 25,
                                           .centreFreqHz = 1200,
                                           .repeatDots = 45},
                                          {{1, 2, 1}, {5, 14, 2}, {29, 8, 8}})});
  cases.push_back({"repeat_0", planOf({.dotLengthMs = 20,
                                       .dotCount = 5,
                                       .freqSpacingHz = 10,
                                       .centreFreqHz = 1000,
                                       .repeatDots = 0},
                                      {{0, 4, 1}, {1, 6, 1}})});
  // Dot 8 sits on the repeat itself and dot 12 beyond it, though both are inside the dot count of
  // 20.
  cases.push_back(
      {"repeat_below_the_dot_count", planOf({.dotLengthMs = 30,
                                             .dotCount = 20,
                                             .freqSpacingHz = 10,
                                             .centreFreqHz = 1000,
                                             .repeatDots = 8},
                                            {{1, 1, 1}, {7, 7, 2}, {8, 8, 4}, {12, 3, 1}})});
  TonePlan erased = planOf({.dotLengthMs = 40,
                            .dotCount = 12,
                            .freqSpacingHz = 15,
                            .centreFreqHz = 900,
                            .repeatDots = 14},
                           {{1, 5, 1}, {4, 9, 2}});
  // Dots 2 and 3 are erased explicitly, while dots 0 and 5 to 11 were simply never placed; both
  // kinds of gap lie inside the pattern.
  erased.eraseDot(2);
  erased.eraseDot(3);
  cases.push_back({"empty_and_erased_dots", erased});
  // Code 0.5 asks for twice the gain of code 1, here with the output level already at 0 dB (the
  // last value).
  cases.push_back({"level_code_one_half",
                   planOf({.dotLengthMs = 25,
                           .dotCount = 6,
                           .freqSpacingHz = 10,
                           .centreFreqHz = 1500,
                           .repeatDots = 9},
                          {{1, 8, 0.5f}, {2, 3, 1}, {3, 8, 0.5f}}),
                   0});
  TonePlan full = planOf({.dotLengthMs = 200,
                          .dotCount = 600,
                          .freqSpacingHz = 2,
                          .centreFreqHz = 1500,
                          .repeatDots = 600},
                         {});
  // Rows run through 1 to 15 and codes through 1, 2, 4, 8, 16: dot 17 gets row 3 and code 4.
  for (int dot = 0; dot <= kMaxDot; ++dot) {
    full.placeDot(dot, static_cast<float>(1 + dot % 15), static_cast<float>(1 << (dot % 5)));
  }
  // 601 dots of 200 ms at 44.1 samples per ms make 5,300,820 samples, hence a single cycle.
  cases.push_back({"600_dots_5.3_million_samples", full, -3, 1});
  return cases;
}

TEST(CoreAgainstProgram, NamedPlans) {
  for (const Case& c : namedCases()) expectSameStream(c);
}

// Plans and parameters of every kind the fields and tone files allow, short enough that both
// run quickly: odd rows and codes, erased dots, cycles shorter and longer than the pattern, dots
// shorter than a buffer, levels beyond the control's range.
Case randomCase(std::mt19937& random, int number) {
  // Both bounds are included, and low must not exceed high. Adding or reordering draws changes
  // every plan drawn after them.
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
  Case c;
  c.name = "random_" + std::to_string(number);
  PlanParams& p = c.plan.params;
  // One plan in five gets -5 to 3 ms, so zero and negative lengths occur too.
  p.dotLengthMs = chance(0.2) ? pick(-5, 3) : chance(0.3) ? pick(4, 70) : pick(70, 400);
  // Keeps the division below from dividing by zero or a negative length. For 150 ms, 4000 / 150
  // allows 26 dots.
  const int period = std::max(p.dotLengthMs, 1);
  // At most about 4 s of sound per cycle.
  const int mostDots = std::max(2, 4000 / period);
  p.repeatDots = chance(0.1) ? pick(-3, 1) : pick(2, std::min(mostDots, 700));
  // The pattern may be up to 10 dots longer than the repeat. With repeatDots at its lowest, -3,
  // the upper bound is still 7, so the range stays valid.
  p.dotCount = chance(0.1) ? pick(-2, 1) : pick(2, std::min(kMaxDot, p.repeatDots + 10));
  // Usually quarter hertz steps from 0.25 to 100 Hz; a negative spacing turns the order of the
  // rows round.
  p.freqSpacingHz = chance(0.1) ? -static_cast<float>(pick(1, 50)) : pick(1, 400) / 4.0f;
  // The high range lies around and above 22050 Hz, half the sample rate.
  p.centreFreqHz = chance(0.05) ? pick(21000, 30000) : pick(100, 4000);
  const float codes[] = {1, 2, 4, 8, 16, 0.5f, 3, 0};
  const int marks = pick(0, 30);
  for (int i = 0; i < marks; ++i) {
    // Reaches two dots past the pattern; a dotCount of -2 still gives dots 0 to 3. The same dot
    // may be drawn more than once.
    const int dot = pick(0, std::min(kMaxDot, std::max(p.dotCount, 1) + 2));
    // The rare rows are thirds from about -6.7 to 13.3, so they fall between whole rows and below
    // row 0.
    const float row = chance(0.1) ? pick(-20, 40) / 3.0f : static_cast<float>(pick(0, 15));
    c.plan.placeDot(dot, row, codes[pick(0, 7)]);
  }
  c.levelDb = chance(0.1) ? pick(-130, 20) : pick(-100, 0);
  c.cycles = chance(0.3) ? 3 : 2;
  return c;
}

TEST(CoreAgainstProgram, RandomPlans) {
  // The fixed seed repeats the same plans on each run with the same standard library, so a name
  // such as random_17 in a failure identifies its plan.
  std::mt19937 random(19);
  for (int n = 0; n < 300; ++n) {
    const Case c = randomCase(random, n);
    expectSameStream(c);
    // Stops at the first plan with a fatal mismatch; a failed EXPECT, such as a differing sample,
    // lets the remaining plans run.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vt
