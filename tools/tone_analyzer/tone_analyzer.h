// Measures a recording of the beacon: a sine that changes frequency and level once per dot.
//
// The recording is cut into dots where the tone changes (blocks of 64 samples whose frequency or
// level differ from their neighbours'), each boundary is then placed on the exact sample by
// fitting the sines on both sides, and each dot is measured on its steady middle part by a
// least-squares sine fit (frequency, amplitude, phase), precise to far better than 0.01 Hz on
// 100 ms of clean 16-bit sound.
//
// Faults it reports:
// - gaps: runs of zero samples inside the sounding part of the recording;
// - clicks: samples that break the sine recurrence x[n] = 2 cos(w) x[n-1] - x[n-2] of their
//   dot by more than quantisation and the fit allow (a spike, a dropped or repeated stretch);
// - phase jumps: a dot boundary where the phase of the next dot's sine does not continue the
//   phase of the previous one.
// The end of the sound is taken as a stop that may come at any sample, even just after a tone
// change: the last stretch counts as a dot from two blocks on, and the last three blocks are not
// judged for clicks and phase jumps.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/tone_analyzer/wav_reader.h"

namespace vt::tone {

struct Settings {
  int blockSamples = 64;            // segmentation grain
  double blockFreqToleranceHz = 3;  // blocks closer than this in frequency belong together
  double blockLevelToleranceDb = 2;
  double minDotMs = 15;   // shorter stretches are boundary blocks, not dots
  double edgeMs = 4;      // left out at both ends of a dot for its measurement
  int minGapSamples = 8;  // zero runs at least this long are gaps
  double clickLsb = 6;    // recurrence error allowed beyond 0.2 % of the amplitude
  double phaseJumpRad = 0.05;
};

struct Dot {
  size_t startSample = 0;  // first sample of the dot
  size_t endSample = 0;    // one past its last sample
  bool silent = false;     // every sample 0
  double freqHz = 0;       // 0 for a constant value
  double amplitude = 0;    // peak, sample units
  double levelDb = 0;      // 20 log10(amplitude / 32767); -inf when silent
  double phaseAtStartRad = 0;
};

enum class FaultKind { Gap, Click, PhaseJump };

struct Fault {
  FaultKind kind = FaultKind::Gap;
  size_t sample = 0;  // where it starts
  size_t length = 1;  // samples (gaps), 1 otherwise
  double size = 0;    // clicks: recurrence error in sample units; phase jumps: radians
};

struct Analysis {
  int sampleRateHz = 44100;
  size_t soundStart = 0;  // first non-zero sample
  size_t soundEnd = 0;    // one past the last non-zero sample
  std::vector<Dot> dots;  // in time order, covering soundStart..soundEnd
  std::vector<Fault> faults;
  double sampleToMs(size_t sample) const {
    return 1000.0 * static_cast<double>(sample) / sampleRateHz;
  }
  size_t count(FaultKind kind) const;
};

Analysis analyze(const Recording& recording, const Settings& settings = {});

const char* faultName(FaultKind kind);

// --- comparing with what should have been sent

struct ExpectedDot {
  double freqHz = 0;
  double levelDb = 0;
  bool silent = false;  // a dot of zeros (the transmitter released): no frequency or level
};

struct DotMatch {
  size_t measured = 0;  // index into Analysis::dots
  size_t expected = 0;  // index into the expected sequence
  double freqErrorHz = 0;
  double levelErrorDb = 0;
};

// Finds the expected sequence in the measured dots: the first measured dot (from `fromDot` on)
// whose frequency is within 2 Hz of expected[0] starts the match, then one measured dot per
// expected one. An expected dot with no measured one (too short to measure) is passed over when
// the measured dot has the next expected frequency instead: `expected` then skips one. Dots
// missing from the end of the recording are left out of the result.
std::vector<DotMatch> matchExpected(const Analysis& analysis,
                                    const std::vector<ExpectedDot>& expected, size_t fromDot = 0);

// Whether a matched dot is what was expected: the frequency within `toleranceHz` and the level
// within `toleranceDb`, or silent where silence was expected.
bool matchHolds(const Analysis& analysis, const std::vector<ExpectedDot>& expected,
                const DotMatch& match, double toleranceHz, double toleranceDb);

// The faults left when the zeros of every matched dot that was expected silent are that dot and
// not a gap: a gap counts unless it is exactly such a dot, from its first sample to its last.
std::vector<Fault> faultsBesideExpectedSilence(const Analysis& analysis,
                                               const std::vector<ExpectedDot>& expected,
                                               const std::vector<DotMatch>& matches);

// A run of zeros inserted into a tone: the sine after it goes on exactly where it stopped before
// it (the same frequency, amplitude and phase, as if no time had passed), so not a sample of the
// sound was lost or changed; only the zeros came in between. A sound system that runs dry below
// the program's own queue leaves this.
struct InsertedZeros {
  size_t sample = 0;  // the first zero
  size_t length = 0;
};

// Every run of 1 to `maxLength` zeros inside a sounding dot that is such an insertion.
std::vector<InsertedZeros> findInsertedZeros(const Recording& recording, const Analysis& analysis,
                                             size_t maxLength);

// The recording with those zeros taken out: the sound as it was before they came in.
Recording withoutInsertions(const Recording& recording,
                            const std::vector<InsertedZeros>& insertions);

// --- timing of dot boundaries

struct TimingFit {
  size_t boundaries = 0;
  double dotMs = 0;             // fitted slope: the real dot length
  double driftPpm = 0;          // (dotMs - nominal) / nominal
  double p99AbsResidualMs = 0;  // jitter after the line is taken out
  double maxAbsResidualMs = 0;
};

// Fits boundary time = intercept + dotMs * k, where k counts nominal dots from the first
// boundary, each step from the one before it (so a boundary that cannot be seen, between two
// equal dots, leaves a hole in k, and any drift that adds up to more than half a dot over the
// run still numbers every boundary right).
TimingFit fitBoundaries(const std::vector<double>& boundaryMs, double nominalDotMs);

}  // namespace vt::tone
