// tone_analyzer: measures a 16-bit mono WAV recording of the beacon.
//
//   tone_analyzer [--dot-ms MS] [--expect FILE] [--dots] [--accept-inserted-zeros N] RECORDING.wav
//
// Prints the dots found (start, length, frequency, level), the faults (gaps, clicks, phase
// jumps) and, with --dot-ms, the dot-boundary timing: a line fitted to the boundary times gives
// the real dot length (its drift from MS) and the jitter around it. With --expect, FILE holds
// one "frequency-Hz level-dB" pair per line (# starts a comment) for the dots that should have
// been sent, in order; each is checked to 0.5 Hz and 0.5 dB. A line "silent" stands for a dot of
// zeros (the transmitter released): its zeros are then that dot, not a gap.
// --accept-inserted-zeros N takes runs of up to N zeros inserted into a tone (the sine going on
// after them exactly where it stopped, nothing of it lost) as no fault, and lists them: the
// signature of a sound system that runs dry below the program's queue (Wine's, under load). The
// exit code is 0 when nothing was wrong, 1 for a fault or a mismatch, 2 for a usage or file error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tone_analyzer/tone_analyzer.h"

namespace {

using namespace vt::tone;

constexpr double kFreqToleranceHz = 0.5;
constexpr double kLevelToleranceDb = 0.5;

int usage() {
  std::fprintf(stderr,
               "usage: tone_analyzer [--dot-ms MS] [--expect FILE] [--dots] "
               "[--accept-inserted-zeros N] FILE.wav\n");
  return 2;
}

bool readExpected(const std::string& path, std::vector<ExpectedDot>& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first)) continue;
    ExpectedDot d;
    d.silent = first == "silent";
    if (d.silent) {
      out.push_back(d);
      continue;
    }
    std::istringstream numbers(line);
    if (numbers >> d.freqHz >> d.levelDb) out.push_back(d);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double dotMs = 0;
  std::string expectPath;
  std::string wavPath;
  bool listDots = false;
  size_t acceptInserted = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dot-ms" && i + 1 < argc) {
      dotMs = std::atof(argv[++i]);
    } else if (arg == "--expect" && i + 1 < argc) {
      expectPath = argv[++i];
    } else if (arg == "--dots") {
      listDots = true;
    } else if (arg == "--accept-inserted-zeros" && i + 1 < argc) {
      acceptInserted = static_cast<size_t>(std::max(0, std::atoi(argv[++i])));
    } else if (!arg.empty() && arg[0] != '-' && wavPath.empty()) {
      wavPath = arg;
    } else {
      return usage();
    }
  }
  if (wavPath.empty()) return usage();
  const WavResult wav = readWav(wavPath);
  if (!wav.ok()) {
    std::fprintf(stderr, "tone_analyzer: %s\n", wav.error.c_str());
    return 2;
  }
  std::vector<ExpectedDot> expected;
  if (!expectPath.empty() && !readExpected(expectPath, expected)) {
    std::fprintf(stderr, "tone_analyzer: cannot read %s\n", expectPath.c_str());
    return 2;
  }

  Analysis a = analyze(wav.recording);
  if (acceptInserted > 0) {
    // Measured without them: every time below is of the recording with the zeros taken out.
    const std::vector<InsertedZeros> inserted = findInsertedZeros(wav.recording, a, acceptInserted);
    std::printf("inserted zeros (accepted, taken out): %zu\n", inserted.size());
    for (const InsertedZeros& z : inserted) {
      std::printf("  %zu zeros at %.3f ms (sample %zu), the sine going on where it stopped\n",
                  z.length, a.sampleToMs(z.sample), z.sample);
    }
    if (!inserted.empty()) a = analyze(withoutInsertions(wav.recording, inserted));
  }
  std::printf("recording: %zu samples at %d Hz, sound from %.1f ms to %.1f ms, %zu dots\n",
              wav.recording.samples.size(), a.sampleRateHz, a.sampleToMs(a.soundStart),
              a.sampleToMs(a.soundEnd), a.dots.size());
  if (listDots) {
    std::printf("%5s %10s %9s %11s %9s\n", "dot", "start_ms", "len_ms", "freq_Hz", "level_dB");
    for (size_t k = 0; k < a.dots.size(); ++k) {
      const Dot& d = a.dots[k];
      std::printf("%5zu %10.2f %9.2f %11.4f %9.3f%s\n", k, a.sampleToMs(d.startSample),
                  a.sampleToMs(d.endSample - d.startSample), d.freqHz, d.levelDb,
                  d.silent ? " silent" : "");
    }
  }
  const std::vector<DotMatch> matches = matchExpected(a, expected);
  Analysis judged = a;
  judged.faults = faultsBesideExpectedSilence(a, expected, matches);
  std::printf("faults: %zu gaps, %zu clicks, %zu phase jumps\n", judged.count(FaultKind::Gap),
              judged.count(FaultKind::Click), judged.count(FaultKind::PhaseJump));
  for (const Fault& f : judged.faults) {
    std::printf("  %s at %.3f ms (sample %zu), length %zu, size %.3g\n", faultName(f.kind),
                a.sampleToMs(f.sample), f.sample, f.length, f.size);
  }
  bool fine = judged.faults.empty();

  if (dotMs > 0) {
    // Inner boundaries only: where the sound starts and stops is the program's start and stop.
    std::vector<double> bounds;
    for (size_t k = 1; k < a.dots.size(); ++k)
      bounds.push_back(a.sampleToMs(a.dots[k].startSample));
    const TimingFit t = fitBoundaries(bounds, dotMs);
    std::printf(
        "timing: boundaries=%zu dot_ms=%.6f drift_ppm=%.1f jitter_p99_ms=%.3f jitter_max_ms=%.3f\n",
        t.boundaries, t.dotMs, t.driftPpm, t.p99AbsResidualMs, t.maxAbsResidualMs);
  }

  if (!expected.empty()) {
    double worstHz = 0;
    double worstDb = 0;
    for (const DotMatch& m : matches) {
      const bool silence = expected[m.expected].silent || a.dots[m.measured].silent;
      if (!silence) {
        worstHz = std::max(worstHz, std::abs(m.freqErrorHz));
        worstDb = std::max(worstDb, std::abs(m.levelErrorDb));
      }
      if (!matchHolds(a, expected, m, kFreqToleranceHz, kLevelToleranceDb)) {
        std::printf("  dot %zu (expected %zu): %s\n", m.measured, m.expected,
                    !silence                      ? "off in frequency or level"
                    : expected[m.expected].silent ? "sounds where silence was expected"
                                                  : "silent where a tone was expected");
        if (!silence) {
          std::printf("    %+.3f Hz, %+.3f dB off\n", m.freqErrorHz, m.levelErrorDb);
        }
        fine = false;
      }
    }
    size_t skipped = 0;
    for (size_t i = 1; i < matches.size(); ++i) {
      skipped += matches[i].expected - matches[i - 1].expected - 1;
    }
    if (skipped > 0) std::printf("  %zu expected dots too short to measure\n", skipped);
    if (matches.empty() || matches.back().expected + 1 < expected.size()) fine = false;
    std::printf("expected: %zu of %zu dots found, worst %.4f Hz and %.4f dB off\n", matches.size(),
                expected.size(), worstHz, worstDb);
  }
  return fine ? 0 : 1;
}
