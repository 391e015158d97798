// The analyzer on signals made here the way the program makes them (a phase-continuous sine in
// 64-sample buffers, frequency and gain changing at buffer boundaries), first clean, then with
// one known fault each: the fault must be found where it was put, and only there.
#include "tools/tone_analyzer/tone_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "tools/tone_analyzer/wav_reader.h"

namespace vt::tone {
namespace {

constexpr int kRate = 44100;
constexpr int kBuffer = 64;
constexpr double kAmplitude = 10362;  // the program's start level, -10 dB
constexpr size_t kLead = 3000;        // zeros before the sound, as before the first dot

struct SentDot {
  double freqHz;
  double gain;
  int buffers;           // length, in 64-sample buffers
  double phaseKick = 0;  // added to the phase at the dot's start (a fault)
};

struct Signal {
  Recording recording;
  std::vector<size_t> starts;  // first sample of each dot
};

// 25 dots around 1000 Hz in 10 Hz steps at the five levels; lengths 66 to 72 buffers (96 to
// 104 ms) as a wandering timer gives them. Neighbours always differ in frequency or level.
std::vector<SentDot> pattern() {
  std::vector<SentDot> dots;
  for (int k = 0; k < 25; ++k) {
    const int row = 1 + (k * 4) % 15;
    dots.push_back({1000.0 + 10.0 * (8 - row), 1.0 / (1 << (k % 5)), 66 + (k * 5) % 7});
  }
  dots[6].freqHz = dots[5].freqHz;  // equal frequency, other level
  return dots;
}

Signal synthesize(const std::vector<SentDot>& dots) {
  Signal s;
  s.recording.samples.assign(kLead, 0);
  double phase = 0;
  for (const SentDot& d : dots) {
    s.starts.push_back(s.recording.samples.size());
    phase += d.phaseKick;
    for (int n = 0; n < d.buffers * kBuffer; ++n) {
      s.recording.samples.push_back(
          static_cast<int16_t>(std::nearbyint(std::sin(phase) * kAmplitude * d.gain)));
      phase += 2 * std::numbers::pi * d.freqHz / kRate;
      if (phase > 2 * std::numbers::pi) phase -= 2 * std::numbers::pi;
    }
  }
  s.recording.samples.resize(s.recording.samples.size() + 2000, 0);
  return s;
}

std::vector<ExpectedDot> expectedOf(const std::vector<SentDot>& dots) {
  std::vector<ExpectedDot> e;
  for (const SentDot& d : dots)
    e.push_back({d.freqHz, 20 * std::log10(kAmplitude * d.gain / 32767)});
  return e;
}

TEST(ToneAnalyzer, CleanSignalGivesEveryDotItsFrequencyLevelAndBoundary) {
  const std::vector<SentDot> sent = pattern();
  const Signal s = synthesize(sent);
  const Analysis a = analyze(s.recording);

  EXPECT_TRUE(a.faults.empty()) << a.faults.size()
                                << " faults, first: " << faultName(a.faults.front().kind) << " at "
                                << a.faults.front().sample;
  ASSERT_EQ(a.dots.size(), sent.size());
  // The first sample of the sound is sin(0) = 0, so the sound is found one sample later.
  EXPECT_EQ(a.soundStart, kLead + 1);
  for (size_t k = 1; k < sent.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(a.dots[k].startSample), static_cast<double>(s.starts[k]), 1)
        << "dot " << k;
  }
  const std::vector<DotMatch> m = matchExpected(a, expectedOf(sent));
  ASSERT_EQ(m.size(), sent.size());
  for (const DotMatch& d : m) {
    EXPECT_LT(std::abs(d.freqErrorHz), 0.01) << "dot " << d.expected;
    EXPECT_LT(std::abs(d.levelErrorDb), 0.05) << "dot " << d.expected;
  }
}

struct FaultCase {
  std::string name;
  std::function<void(std::vector<SentDot>&)> changeSent;
  std::function<void(Signal&)> changeRecording;
  FaultKind kind;
  std::function<size_t(const Signal&)> where;  // sample the fault must be reported at (+-8)
  size_t span = 0;  // samples the fault covers after `where`; reports anywhere on it count
};

// Test listings and failures name the case, not the bytes of its callbacks.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class InjectedFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFault, IsFoundWhereItWasPutAndNowhereElse) {
  const FaultCase& c = GetParam();
  std::vector<SentDot> sent = pattern();
  if (c.changeSent) c.changeSent(sent);
  Signal s = synthesize(sent);
  if (c.changeRecording) c.changeRecording(s);
  const Analysis a = analyze(s.recording);
  const size_t at = c.where(s);
  size_t hits = 0;
  for (const Fault& f : a.faults) {
    const bool near = f.sample + 8 >= at && f.sample <= at + c.span + 8;
    EXPECT_TRUE(near) << faultName(f.kind) << " at " << f.sample << ", fault put at " << at;
    if (near && f.kind == c.kind) ++hits;
  }
  EXPECT_GE(hits, 1u) << "no " << faultName(c.kind) << " at " << at;
}

size_t middleOf(const Signal& s, size_t dot) {
  return (s.starts[dot] + s.starts[dot + 1]) / 2;
}

INSTANTIATE_TEST_SUITE_P(
    ToneAnalyzer, InjectedFault,
    ::testing::Values(
        FaultCase{"gap_of_zeros", nullptr,
                  [](Signal& s) {
                    auto& x = s.recording.samples;
                    std::fill_n(x.begin() + static_cast<std::ptrdiff_t>(middleOf(s, 5)), 200, 0);
                  },
                  FaultKind::Gap, [](const Signal& s) { return middleOf(s, 5); }, 200},
        FaultCase{"one_sample_spike", nullptr,
                  [](Signal& s) { s.recording.samples[middleOf(s, 8)] += 300; }, FaultKind::Click,
                  [](const Signal& s) { return middleOf(s, 8); }},
        FaultCase{"spike_on_the_quietest_level",  // dot 4 is at -24 dB: amplitude 648
                  nullptr, [](Signal& s) { s.recording.samples[middleOf(s, 4)] += 40; },
                  FaultKind::Click, [](const Signal& s) { return middleOf(s, 4); }},
        FaultCase{"dropped_samples", nullptr,
                  [](Signal& s) {
                    auto& x = s.recording.samples;
                    const auto at = x.begin() + static_cast<std::ptrdiff_t>(middleOf(s, 11));
                    x.erase(at, at + 7);
                  },
                  FaultKind::Click, [](const Signal& s) { return middleOf(s, 11); }},
        FaultCase{"spike_in_a_last_dot_cut_short", nullptr,
                  [](Signal& s) {
                    auto& x = s.recording.samples;
                    std::fill(x.begin() + static_cast<std::ptrdiff_t>(s.starts.back() + 700),
                              x.end(), 0);
                    x[s.starts.back() + 450] += 300;
                  },
                  FaultKind::Click, [](const Signal& s) { return s.starts.back() + 450; }},
        FaultCase{"phase_jump_at_a_boundary",
                  [](std::vector<SentDot>& d) { d[14].phaseKick = 0.4; }, nullptr,
                  FaultKind::PhaseJump, [](const Signal& s) { return s.starts[14]; }}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A transmission turned off cuts its last dot anywhere, also a few samples after it began.
Signal stoppedInto(const std::vector<SentDot>& sent, size_t samplesOfLastDot) {
  Signal s = synthesize(sent);
  s.recording.samples.resize(s.starts.back() + samplesOfLastDot);
  s.recording.samples.resize(s.recording.samples.size() + 2000, 0);
  return s;
}

TEST(ToneAnalyzer, SoundStoppedJustAfterAToneChangeIsNoFault) {
  const std::vector<SentDot> sent = pattern();
  for (const size_t cut : {3, 40, 64, 100, 150, 191, 192, 250, 300, 383, 700}) {
    const Analysis a = analyze(stoppedInto(sent, cut).recording);
    for (const Fault& f : a.faults) {
      ADD_FAILURE() << "cut " << cut << ": " << faultName(f.kind) << " at " << f.sample;
    }
    if (cut < 256) continue;
    // Long enough to measure: the last dot is found, with its own tone.
    const std::vector<DotMatch> m = matchExpected(a, expectedOf(sent));
    ASSERT_EQ(m.size(), sent.size()) << "cut " << cut;
    EXPECT_LT(std::abs(m.back().freqErrorHz), 0.5) << "cut " << cut;
    EXPECT_LT(std::abs(m.back().levelErrorDb), 0.2) << "cut " << cut;
  }
}

TEST(ToneAnalyzer, WrongFrequencyOrLevelShowsInTheMatchOfThatDotOnly) {
  std::vector<SentDot> sent = pattern();
  const std::vector<ExpectedDot> expected = expectedOf(sent);
  sent[12].freqHz += 0.6;                    // just outside the 0.5 Hz the end-to-end run allows
  sent[17].gain *= std::pow(10, -0.6 / 20);  // 0.6 dB low
  const Analysis a = analyze(synthesize(sent).recording);
  EXPECT_TRUE(a.faults.empty());
  const std::vector<DotMatch> m = matchExpected(a, expected);
  ASSERT_EQ(m.size(), expected.size());
  for (const DotMatch& d : m) {
    EXPECT_NEAR(d.freqErrorHz, d.expected == 12 ? 0.6 : 0.0, 0.01) << "dot " << d.expected;
    EXPECT_NEAR(d.levelErrorDb, d.expected == 17 ? -0.6 : 0.0, 0.05) << "dot " << d.expected;
  }
}

// A released transmitter's dots are silence: expected as silent, their zeros are those dots; a
// gap anywhere else, or a silent dot where a tone was expected, is still a fault.
TEST(ToneAnalyzer, ExpectedSilentDotsAreNoGapsButOtherZerosStillAre) {
  std::vector<SentDot> sent = pattern();
  sent[8].gain = 0;
  sent[9].gain = 0;
  std::vector<ExpectedDot> expected = expectedOf(sent);
  expected[8] = {.silent = true};
  expected[9] = {.silent = true};
  const auto judge = [](const std::vector<SentDot>& dots, const std::vector<ExpectedDot>& e) {
    const Analysis a = analyze(synthesize(dots).recording);
    const std::vector<DotMatch> m = matchExpected(a, e);
    size_t holding = 0;
    for (const DotMatch& d : m) holding += matchHolds(a, e, d, 0.5, 0.5) ? 1 : 0;
    const std::vector<Fault> left = faultsBesideExpectedSilence(a, e, m);
    const auto gaps = std::count_if(left.begin(), left.end(),
                                    [](const Fault& f) { return f.kind == FaultKind::Gap; });
    return std::pair(static_cast<size_t>(gaps), m.size() - holding);
  };
  // The two silent dots merge into one run of zeros: one measured dot for two expected.
  EXPECT_EQ(judge(sent, expected), std::pair(size_t{0}, size_t{0}));
  std::vector<ExpectedDot> toneExpected = expectedOf(pattern());
  EXPECT_GT(judge(sent, toneExpected).second, 0u) << "silence where tones were expected";
  std::vector<SentDot> gapped = sent;
  gapped[15].buffers = 30;
  gapped.insert(gapped.begin() + 16, {gapped[15].freqHz, 0, 1});  // 64 zeros inside dot 15
  gapped.insert(gapped.begin() + 17, {gapped[15].freqHz, gapped[15].gain, 30});
  EXPECT_EQ(judge(gapped, expected).first, 1u) << "the gap inside a tone is a fault";
}

// Zeros inserted into a tone (the sine going on after them where it stopped) are found and, taken
// out, leave the clean sound; zeros that replaced samples, or a run longer than allowed, are not.
TEST(ToneAnalyzer, InsertedZerosAreFoundAndReplacedSamplesAreNot) {
  const Signal clean = synthesize(pattern());
  const size_t at = clean.starts[7] + 1000;
  struct Case {
    const char* name;
    size_t zeros;
    bool replace;     // zeros over the sound's own samples instead of between them
    size_t maxZeros;  // what the check accepts
    bool inserted;
  };
  for (const Case& c : std::vector<Case>{{"a handful inserted", 4, false, 661, true},
                                         {"5 ms inserted", 220, false, 661, true},
                                         {"15 ms inserted", 660, false, 661, true},
                                         {"longer than accepted", 662, false, 661, false},
                                         {"4 samples replaced", 4, true, 661, false},
                                         {"5 ms replaced", 220, true, 661, false}}) {
    Recording r = clean.recording;
    if (c.replace) {
      std::fill_n(r.samples.begin() + static_cast<ptrdiff_t>(at), c.zeros, int16_t{0});
    } else {
      r.samples.insert(r.samples.begin() + static_cast<ptrdiff_t>(at), c.zeros, int16_t{0});
    }
    const Analysis a = analyze(r);
    const std::vector<InsertedZeros> found = findInsertedZeros(r, a, c.maxZeros);
    EXPECT_EQ(found.size(), c.inserted ? 1u : 0u) << c.name;
    if (!c.inserted || found.empty()) continue;
    EXPECT_EQ(found[0].sample, at) << c.name;
    EXPECT_EQ(found[0].length, c.zeros) << c.name;
    EXPECT_EQ(withoutInsertions(r, found).samples, clean.recording.samples) << c.name;
  }
}

// Two timer ticks close together give a dot of a buffer or two, too short to measure.
TEST(ToneAnalyzer, MatchPassesOverADotTooShortToMeasure) {
  std::vector<SentDot> sent = pattern();
  sent[9].buffers = 2;
  const Analysis a = analyze(synthesize(sent).recording);
  const std::vector<DotMatch> m = matchExpected(a, expectedOf(sent));
  ASSERT_EQ(m.size(), sent.size() - 1);
  for (const DotMatch& d : m) {
    EXPECT_EQ(d.expected, d.measured < 9 ? d.measured : d.measured + 1);
    EXPECT_LT(std::abs(d.freqErrorHz), 0.01) << "dot " << d.expected;
  }
}

TEST(ToneAnalyzer, BoundaryFitSeparatesDriftFromJitterAndSkipsUnseenBoundaries) {
  // 100.02 ms dots (200 ppm slow) with a known jitter; boundary 7 is not seen.
  const std::vector<double> jitter = {0.3, -0.5, 1.2, -1.5, 0.1, 0.0, -0.2, 0.8,  -0.9, 0.4,
                                      0.6, -0.1, 0.2, -0.7, 0.5, 0.0, 0.3,  -0.4, 0.9,  -0.6};
  std::vector<double> bounds;
  for (size_t k = 0; k < jitter.size(); ++k) {
    if (k != 7) bounds.push_back(250.0 + 100.02 * static_cast<double>(k) + jitter[k]);
  }
  const TimingFit t = fitBoundaries(bounds, 100.0);
  EXPECT_EQ(t.boundaries, jitter.size() - 1);
  EXPECT_NEAR(t.dotMs, 100.02, 0.02);
  EXPECT_NEAR(t.driftPpm, 200, 200);
  EXPECT_NEAR(t.maxAbsResidualMs, 1.5, 0.15);
  EXPECT_LE(t.p99AbsResidualMs, t.maxAbsResidualMs);
  EXPECT_GT(t.p99AbsResidualMs, 1.0);
}

// A recording whose dot clock runs 2 % slow against the sample clock: 40 dots of 102 ms, each
// starting at the first buffer boundary after its tick, so the boundaries drift by 80 ms (most
// of a dot) over the run and jitter by up to a buffer (1.45 ms). Two equal neighbours hide one
// boundary. Numbered by the time since the first boundary, every boundary from dot 26 on would
// get the number of the dot before it.
TEST(ToneAnalyzer, BoundariesOfADriftingRecordingAreNumberedOneAfterTheOther) {
  constexpr double kDotMs = 102;
  constexpr int kDots = 40;
  std::vector<SentDot> sent;
  int buffersSoFar = 0;
  for (int k = 0; k < kDots; ++k) {
    const double tickSamples = (k + 1) * kDotMs * kRate / 1000;
    const int endBuffer = static_cast<int>(std::ceil(tickSamples / kBuffer));
    const int row = 1 + (k * 4) % 15;
    sent.push_back({1000.0 + 10.0 * (8 - row), 1.0 / (1 << (k % 3)), endBuffer - buffersSoFar});
    buffersSoFar = endBuffer;
  }
  sent[21] = {sent[20].freqHz, sent[20].gain, sent[21].buffers};
  const Analysis a = analyze(synthesize(sent).recording);
  ASSERT_EQ(a.dots.size(), sent.size() - 1);

  std::vector<double> bounds;
  for (size_t k = 1; k < a.dots.size(); ++k) bounds.push_back(a.sampleToMs(a.dots[k].startSample));
  const TimingFit t = fitBoundaries(bounds, 100.0);
  EXPECT_NEAR(t.dotMs, kDotMs, 0.01);
  EXPECT_NEAR(t.driftPpm, 20000, 100);
  const double bufferMs = 1000.0 * kBuffer / kRate;
  EXPECT_LT(t.maxAbsResidualMs, bufferMs) << "p99 " << t.p99AbsResidualMs << " ms";
}

TEST(WavFile, RoundTripsAndTakesATruncatedRecordingAsFarAsItGoes) {
  Recording r;
  r.samples = {0, 1, -1, 32767, -32768, 1234};
  std::vector<uint8_t> bytes = encodeWav(r);
  WavResult back = parseWav(bytes);
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.recording.samples, r.samples);
  EXPECT_EQ(back.recording.sampleRateHz, 44100);

  // A recorder stopped by a signal leaves its size fields as placeholders.
  for (size_t at : {4u, 40u}) std::fill_n(bytes.begin() + at, 4, 0xFF);
  bytes.pop_back();  // half a sample
  back = parseWav(bytes);
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.recording.samples.size(), r.samples.size() - 1);

  bytes = encodeWav(r);
  bytes[22] = 2;  // two channels
  EXPECT_FALSE(parseWav(bytes).ok());
  EXPECT_FALSE(parseWav({'R', 'I', 'F', 'F'}).ok());
}

}  // namespace
}  // namespace vt::tone
