#include "tools/tone_analyzer/tone_analyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace vt::tone {
namespace {

constexpr double kFullScale = 32767.0;
// The stretch next to a boundary that the fits placing it and checking its phase use.
constexpr double kLocalFitMs = 10;
constexpr double kTwoPi = 2 * std::numbers::pi;

double wrapPi(double angle) {
  return std::remainder(angle, kTwoPi);
}

double toDb(double amplitude) {
  return amplitude > 0 ? 20 * std::log10(amplitude / kFullScale)
                       : -std::numeric_limits<double>::infinity();
}

// x(n) = amplitude * sin(w * (n - ref) + phase) + dc, w in radians per sample.
struct Sine {
  double w = 0;
  double amplitude = 0;
  double phase = 0;
  double dc = 0;
  double ref = 0;
  double phaseAt(double n) const { return w * (n - ref) + phase; }
  double at(double n) const { return amplitude * std::sin(phaseAt(n)) + dc; }
};

// Least squares x = 2c * x[n-1] - x[n-2]: c estimates cos(w) from the sine recurrence.
double recurrenceCos(const std::vector<int16_t>& x, size_t lo, size_t hi) {
  double num = 0;
  double den = 0;
  for (size_t n = std::max<size_t>(lo, 2); n < hi; ++n) {
    const double x1 = x[n - 1];
    num += x1 * (static_cast<double>(x[n]) + x[n - 2]);
    den += x1 * x1;
  }
  return den > 0 ? std::clamp(num / (2 * den), -1.0, 1.0) : 1.0;
}

// Solves the n x n system a * p = b in place (Gaussian elimination with pivoting).
template <size_t N>
bool solve(std::array<std::array<double, N>, N>& a, std::array<double, N>& b) {
  for (size_t col = 0; col < N; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < N; ++r) {
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    }
    if (std::abs(a[pivot][col]) < 1e-300) return false;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (size_t r = col + 1; r < N; ++r) {
      const double f = a[r][col] / a[col][col];
      for (size_t c = col; c < N; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  for (size_t col = N; col-- > 0;) {
    for (size_t c = col + 1; c < N; ++c) b[col] -= a[col][c] * b[c];
    b[col] /= a[col][col];
  }
  return true;
}

// Four-parameter least-squares sine fit over x[lo, hi), started from the recurrence estimate
// and refined by Gauss-Newton steps in (cos part, sin part, dc, w).
Sine fitSine(const std::vector<int16_t>& x, size_t lo, size_t hi) {
  Sine s;
  s.ref = 0.5 * static_cast<double>(lo + hi - 1);
  s.w = std::acos(recurrenceCos(x, lo, hi));
  double ca = 0;  // amplitude * sin(phase): the cos(w t) part
  double sb = 0;  // amplitude * cos(phase): the sin(w t) part
  double dc = 0;
  for (int iteration = 0; iteration < 12; ++iteration) {
    const bool withW = iteration > 0;  // first a linear fit at the starting frequency
    std::array<std::array<double, 4>, 4> a{};
    std::array<double, 4> b{};
    for (size_t n = lo; n < hi; ++n) {
      const double t = static_cast<double>(n) - s.ref;
      const double c = std::cos(s.w * t);
      const double sn = std::sin(s.w * t);
      const double model = ca * c + sb * sn + dc;
      const std::array<double, 4> j{c, sn, 1.0, withW ? t * (-ca * sn + sb * c) : 0.0};
      const double target = withW ? x[n] - model : x[n];
      for (size_t r = 0; r < 4; ++r) {
        b[r] += j[r] * target;
        for (size_t k = 0; k < 4; ++k) a[r][k] += j[r] * j[k];
      }
    }
    if (!withW) {
      a[3][3] = 1;  // w stays
      b[3] = 0;
    }
    if (!solve(a, b)) break;
    if (withW) {
      ca += b[0];
      sb += b[1];
      dc += b[2];
      s.w += b[3];
      if (std::abs(b[3]) < 1e-13) break;
    } else {
      ca = b[0];
      sb = b[1];
      dc = b[2];
    }
  }
  s.amplitude = std::hypot(ca, sb);
  s.phase = std::atan2(ca, sb);
  s.dc = dc;
  return s;
}

struct Block {
  bool silent = false;
  bool constant = false;
  double freqHz = 0;
  double levelDb = 0;
};

Block measureBlock(const std::vector<int16_t>& x, size_t lo, size_t hi, int rate) {
  Block b;
  const auto [mn, mx] = std::minmax_element(x.begin() + static_cast<std::ptrdiff_t>(lo),
                                            x.begin() + static_cast<std::ptrdiff_t>(hi));
  if (*mn == 0 && *mx == 0) {
    b.silent = true;
    return b;
  }
  if (*mx - *mn <= 2) {
    b.constant = true;
    b.levelDb = toDb(std::abs(0.5 * (*mx + *mn)));
    return b;
  }
  const double w = std::acos(recurrenceCos(x, lo, hi));
  b.freqHz = w * rate / kTwoPi;
  // A^2 = x[n]^2 + ((x[n+1] - x[n-1]) / (2 sin w))^2 holds at every sample of a sine.
  const double s = std::max(std::sin(w), 1e-6);
  double sum = 0;
  size_t count = 0;
  for (size_t n = std::max<size_t>(lo, 1); n + 1 < hi; ++n) {
    const double d = (static_cast<double>(x[n + 1]) - x[n - 1]) / (2 * s);
    sum += static_cast<double>(x[n]) * x[n] + d * d;
    ++count;
  }
  b.levelDb = toDb(count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0);
  return b;
}

bool sameTone(const Block& a, const Block& b, const Settings& settings) {
  if (a.silent || b.silent) return a.silent == b.silent;
  if (a.constant || b.constant) return a.constant == b.constant;
  return std::abs(a.freqHz - b.freqHz) < settings.blockFreqToleranceHz &&
         std::abs(a.levelDb - b.levelDb) < settings.blockLevelToleranceDb;
}

struct Stretch {
  size_t start = 0;
  size_t end = 0;
  Block tone;
};

bool isSine(const Dot& d) {
  return !d.silent && d.freqHz > 0;
}

bool sameDot(const Dot& a, const Dot& b, const Settings& settings) {
  if (a.silent || b.silent) return a.silent == b.silent;
  return std::abs(a.freqHz - b.freqHz) < settings.blockFreqToleranceHz &&
         std::abs(a.levelDb - b.levelDb) < settings.blockLevelToleranceDb;
}

// Measures x[start, end) as one dot, on its middle part.
Dot measureDot(const std::vector<int16_t>& x, size_t start, size_t end, size_t edge, int rate) {
  Dot d;
  d.startSample = start;
  d.endSample = end;
  size_t lo = start + edge;
  size_t hi = end > edge ? end - edge : 0;
  if (hi <= lo + 16) {
    lo = start;
    hi = end;
  }
  const Block tone = measureBlock(x, lo, hi, rate);
  d.silent = tone.silent;
  if (tone.silent) {
    d.levelDb = toDb(0);
    return d;
  }
  if (tone.constant) {
    double sum = 0;
    for (size_t n = lo; n < hi; ++n) sum += x[n];
    d.amplitude = std::abs(sum / static_cast<double>(hi - lo));
    d.levelDb = toDb(d.amplitude);
    return d;
  }
  const Sine s = fitSine(x, lo, hi);
  d.freqHz = s.w * rate / kTwoPi;
  d.amplitude = s.amplitude;
  d.levelDb = toDb(s.amplitude);
  d.phaseAtStartRad = wrapPi(s.phaseAt(static_cast<double>(start)));
  return d;
}

Sine sineOf(const Dot& d, int rate) {
  Sine s;
  s.w = d.freqHz * kTwoPi / rate;
  s.amplitude = d.amplitude;
  s.phase = d.phaseAtStartRad;
  s.ref = static_cast<double>(d.startSample);
  return s;
}

// The sample in [lo, hi) where the right-hand sine takes over from the left-hand one: the split
// with the least squared error of both fits together.
size_t placeBoundary(const std::vector<int16_t>& x, const Sine& left, const Sine& right, size_t lo,
                     size_t hi) {
  // cost(b) = sum_{n<b} eL(n) + sum_{n>=b} eR(n); walk b upwards keeping the running sum.
  double cost = 0;
  for (size_t n = lo; n < hi; ++n) cost += std::pow(x[n] - right.at(static_cast<double>(n)), 2);
  double best = cost;
  size_t bestAt = lo;
  for (size_t b = lo; b < hi; ++b) {
    const auto n = static_cast<double>(b);
    cost += std::pow(x[b] - left.at(n), 2) - std::pow(x[b] - right.at(n), 2);
    if (cost < best) {
      best = cost;
      bestAt = b + 1;
    }
  }
  return bestAt;
}

void findGaps(const std::vector<int16_t>& x, Analysis& a, const Settings& settings) {
  size_t n = a.soundStart;
  while (n < a.soundEnd) {
    if (x[n] != 0) {
      ++n;
      continue;
    }
    size_t end = n;
    while (end < a.soundEnd && x[end] == 0) ++end;
    if (end - n >= static_cast<size_t>(settings.minGapSamples)) {
      a.faults.push_back({FaultKind::Gap, n, end - n, 0});
    }
    n = end;
  }
}

void findClicks(const std::vector<int16_t>& x, const Dot& d, size_t edge, Analysis& a,
                const Settings& settings) {
  if (!isSine(d)) return;
  // The frequency from the recurrence itself: a break inside the dot spoils only the two
  // equations next to it, where the fitted sine would be pulled off everywhere.
  const size_t lo =
      d.endSample - d.startSample > 2 * edge + 16 ? d.startSample + edge : d.startSample;
  const size_t hi = lo == d.startSample ? d.endSample : d.endSample - edge;
  const double twoCos = 2 * recurrenceCos(x, lo, hi);
  const double allowed = settings.clickLsb + 0.002 * d.amplitude;
  // The first samples after the boundary may mix the two sines' steps (the boundary is found to
  // within one sample when only the frequency changes).
  Fault* last = nullptr;
  for (size_t n = d.startSample + 3; n < d.endSample; ++n) {
    const double error = x[n] - twoCos * x[n - 1] + x[n - 2];
    if (std::abs(error) <= allowed) continue;
    if (last != nullptr && n - last->sample <= 4) {
      last->size = std::max(last->size, std::abs(error));
      continue;
    }
    a.faults.push_back({FaultKind::Click, n, 1, std::abs(error)});
    last = &a.faults.back();
  }
}

}  // namespace

size_t Analysis::count(FaultKind kind) const {
  return static_cast<size_t>(std::count_if(faults.begin(), faults.end(),
                                           [kind](const Fault& f) { return f.kind == kind; }));
}

const char* faultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Gap:
      return "gap";
    case FaultKind::Click:
      return "click";
    case FaultKind::PhaseJump:
      return "phase jump";
  }
  return "?";
}

Analysis analyze(const Recording& recording, const Settings& settings) {
  const std::vector<int16_t>& x = recording.samples;
  const int rate = recording.sampleRateHz;
  Analysis a;
  a.sampleRateHz = rate;
  const auto first = std::find_if(x.begin(), x.end(), [](int16_t s) { return s != 0; });
  if (first == x.end()) return a;
  a.soundStart = static_cast<size_t>(first - x.begin());
  a.soundEnd = x.size() - static_cast<size_t>(
                              std::find_if(x.rbegin(), x.rend(), [](int16_t s) { return s != 0; }) -
                              x.rbegin());
  findGaps(x, a, settings);

  // Runs of like blocks; the long ones are the cores of dots.
  const auto block = static_cast<size_t>(settings.blockSamples);
  const auto minDot = static_cast<size_t>(settings.minDotMs * rate / 1000);
  std::vector<Stretch> cores;
  Stretch run;
  bool open = false;
  for (size_t lo = a.soundStart; lo + block <= a.soundEnd; lo += block) {
    const Block b = measureBlock(x, lo, lo + block, rate);
    if (open && sameTone(run.tone, b, settings)) {
      run.end = lo + block;
      run.tone = b;  // each block against the one before it, so one odd block cuts only once
      continue;
    }
    if (open && run.end - run.start >= minDot) cores.push_back(run);
    run = {lo, lo + block, b};
    open = true;
  }
  // The sound may have been stopped a few milliseconds into a dot: the last run is a dot of
  // its own from two like blocks on.
  if (open && run.end - run.start >= std::min(minDot, 2 * block)) cores.push_back(run);
  // Two cores of one tone split by a disturbance are one dot.
  const auto edge = static_cast<size_t>(settings.edgeMs * rate / 1000);
  std::vector<Stretch> merged;
  for (const Stretch& c : cores) {
    if (!merged.empty() &&
        sameDot(measureDot(x, merged.back().start, merged.back().end, edge, rate),
                measureDot(x, c.start, c.end, edge, rate), settings)) {
      merged.back().end = c.end;
    } else {
      merged.push_back(c);
    }
  }
  if (merged.empty()) {
    a.dots.push_back(measureDot(x, a.soundStart, a.soundEnd, 0, rate));
    return a;
  }

  // Boundaries on the exact sample, between sines fitted next to them (so that a fault
  // elsewhere in either dot does not move them). A core's outer blocks may hold a few samples
  // of its neighbour: the fits stay one block clear of them, the search spans them.
  const auto window = static_cast<size_t>(kLocalFitMs * rate / 1000);
  std::vector<size_t> bounds{a.soundStart};
  for (size_t k = 0; k + 1 < merged.size(); ++k) {
    const Stretch& l = merged[k];
    const Stretch& r = merged[k + 1];
    const Dot left = measureDot(x, l.start, l.end, edge, rate);
    const Dot right = measureDot(x, r.start, r.end, edge, rate);
    const size_t lo = l.end - std::min(block, l.end - l.start);
    const size_t hi = std::min(r.start + block, r.end);
    size_t at = r.start;
    if (isSine(left) && isSine(right)) {
      const size_t leftFrom = std::max(l.start, lo > window ? lo - window : 0);
      const size_t rightTo = std::min(r.end, hi + window);
      const bool roomy = lo > leftFrom + 16 && rightTo > hi + 16;
      at = placeBoundary(x, roomy ? fitSine(x, leftFrom, lo) : sineOf(left, rate),
                         roomy ? fitSine(x, hi, rightTo) : sineOf(right, rate), lo, hi);
    } else if (left.silent != right.silent) {
      // Sound starts or stops: the boundary is where the zeros begin or end.
      at = lo;
      if (left.silent) {
        while (at < hi && x[at] == 0) ++at;
      } else {
        at = hi;
        while (at > lo && x[at - 1] == 0) --at;
      }
    }
    bounds.push_back(at);
  }
  bounds.push_back(a.soundEnd);

  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    a.dots.push_back(measureDot(x, bounds[k], bounds[k + 1], edge, rate));
  }
  for (size_t k = 0; k < a.dots.size(); ++k) {
    findClicks(x, a.dots[k], edge, a, settings);
    if (k == 0 || !isSine(a.dots[k - 1]) || !isSine(a.dots[k])) continue;
    // The phase each side's own sine has at the boundary, from fits on either side of it; two
    // samples are left out next to it, where a one-sample doubt about the boundary lies.
    const size_t at = a.dots[k].startSample;
    const size_t span =
        std::min(window, std::min(at - a.dots[k - 1].startSample, a.dots[k].endSample - at) / 2);
    if (span < 16) continue;
    const auto atN = static_cast<double>(at);
    const double jump = wrapPi(fitSine(x, at + 2, at + 2 + span).phaseAt(atN) -
                               fitSine(x, at - 2 - span, at - 2).phaseAt(atN));
    if (std::abs(jump) > settings.phaseJumpRad) {
      a.faults.push_back({FaultKind::PhaseJump, at, 1, jump});
    }
  }
  // Closer to the end than that, the sound may stop inside a tone change too short to be told
  // from a click.
  const size_t judgedEnd = a.soundEnd - std::min(a.soundEnd - a.soundStart, 3 * block);
  std::erase_if(a.faults, [judgedEnd](const Fault& f) {
    return f.kind != FaultKind::Gap && f.sample >= judgedEnd;
  });
  std::stable_sort(a.faults.begin(), a.faults.end(),
                   [](const Fault& l, const Fault& r) { return l.sample < r.sample; });
  return a;
}

std::vector<DotMatch> matchExpected(const Analysis& analysis,
                                    const std::vector<ExpectedDot>& expected, size_t fromDot) {
  std::vector<DotMatch> matches;
  if (expected.empty()) return matches;
  size_t start = fromDot;
  while (start < analysis.dots.size() &&
         (analysis.dots[start].silent != expected[0].silent ||
          std::abs(analysis.dots[start].freqHz - expected[0].freqHz) >= 2.0)) {
    ++start;
  }
  constexpr double kSameToneHz = 2.0;
  size_t e = 0;
  for (size_t m = start; m < analysis.dots.size() && e < expected.size(); ++m, ++e) {
    const Dot& d = analysis.dots[m];
    // A dot too short to be measured (two timer ticks close together) leaves its expected dot
    // without a measured one: the next measured dot then has the following expected tone.
    if (std::abs(d.freqHz - expected[e].freqHz) >= kSameToneHz && e + 1 < expected.size() &&
        std::abs(d.freqHz - expected[e + 1].freqHz) < kSameToneHz) {
      ++e;
    }
    matches.push_back({m, e, d.freqHz - expected[e].freqHz, d.levelDb - expected[e].levelDb});
  }
  return matches;
}

bool matchHolds(const Analysis& analysis, const std::vector<ExpectedDot>& expected,
                const DotMatch& match, double toleranceHz, double toleranceDb) {
  const bool silent = analysis.dots[match.measured].silent;
  if (expected[match.expected].silent || silent) return expected[match.expected].silent == silent;
  return std::abs(match.freqErrorHz) <= toleranceHz && std::abs(match.levelErrorDb) <= toleranceDb;
}

std::vector<Fault> faultsBesideExpectedSilence(const Analysis& analysis,
                                               const std::vector<ExpectedDot>& expected,
                                               const std::vector<DotMatch>& matches) {
  std::vector<Fault> left = analysis.faults;
  for (const DotMatch& m : matches) {
    const Dot& d = analysis.dots[m.measured];
    if (!expected[m.expected].silent || !d.silent) continue;
    std::erase_if(left, [&d](const Fault& f) {
      return f.kind == FaultKind::Gap && f.sample == d.startSample &&
             f.sample + f.length == d.endSample;
    });
  }
  return left;
}

std::vector<InsertedZeros> findInsertedZeros(const Recording& recording, const Analysis& analysis,
                                             size_t maxLength) {
  constexpr size_t kFitSamples = 256;  // each side; enough for a fit to a hundredth of a radian
  constexpr double kSamePhaseRad = 0.05;
  constexpr double kSameAmplitude = 0.02;  // relative
  constexpr double kSameW = 1e-4;          // radians a sample: 0.7 Hz
  const std::vector<int16_t>& x = recording.samples;
  std::vector<InsertedZeros> found;
  if (analysis.soundEnd < analysis.soundStart + 2 * kFitSamples) return found;
  for (size_t n = analysis.soundStart + kFitSamples; n + kFitSamples < analysis.soundEnd; ++n) {
    if (x[n] != 0) continue;
    size_t end = n;
    while (end < analysis.soundEnd && x[end] == 0) ++end;
    const size_t length = end - n;
    // The sine on both sides of the run (a zero the sine itself has there does no harm to the fit;
    // another run there spoils it, and the run is then not taken).
    const bool roomy = end + kFitSamples <= analysis.soundEnd;
    if (length <= maxLength && roomy) {
      const Sine before = fitSine(x, n - kFitSamples, n);
      const Sine after = fitSine(x, end, end + kFitSamples);
      const auto endN = static_cast<double>(end);
      // Inserted: the sine after the zeros is the one before, moved on by their length.
      const double phaseError = wrapPi(after.phaseAt(endN) - before.phaseAt(endN - length));
      const bool sameSine = std::abs(after.w - before.w) < kSameW &&
                            std::abs(after.amplitude - before.amplitude) <=
                                kSameAmplitude * std::max(before.amplitude, 1.0);
      // Zeros that the sine would also go on after unmoved (a whole number of its periods) may
      // as well have replaced samples: they are not taken as an insertion.
      const bool unmoved =
          std::abs(wrapPi(after.phaseAt(endN) - before.phaseAt(endN))) < kSamePhaseRad;
      if (sameSine && std::abs(phaseError) < kSamePhaseRad && !unmoved) {
        found.push_back({n, length});
      }
    }
    n = end;
  }
  return found;
}

Recording withoutInsertions(const Recording& recording,
                            const std::vector<InsertedZeros>& insertions) {
  Recording cut = recording;
  cut.samples.clear();
  size_t from = 0;
  for (const InsertedZeros& z : insertions) {
    cut.samples.insert(cut.samples.end(), recording.samples.begin() + static_cast<ptrdiff_t>(from),
                       recording.samples.begin() + static_cast<ptrdiff_t>(z.sample));
    from = z.sample + z.length;
  }
  cut.samples.insert(cut.samples.end(), recording.samples.begin() + static_cast<ptrdiff_t>(from),
                     recording.samples.end());
  return cut;
}

TimingFit fitBoundaries(const std::vector<double>& boundaryMs, double nominalDotMs) {
  TimingFit fit;
  fit.boundaries = boundaryMs.size();
  if (boundaryMs.size() < 3 || nominalDotMs <= 0) return fit;
  // Numbered from one boundary to the next: a long run drifts by more than half a dot against
  // the nominal length (55 ppm does so in about 15 minutes at any dot length), and numbering by
  // the time since the first boundary would then give every later boundary a wrong number.
  std::vector<double> k(boundaryMs.size());
  for (size_t i = 1; i < boundaryMs.size(); ++i) {
    k[i] = k[i - 1] + std::max(1.0, std::round((boundaryMs[i] - boundaryMs[i - 1]) / nominalDotMs));
  }
  double sk = 0, st = 0, skk = 0, skt = 0;
  for (size_t i = 0; i < k.size(); ++i) {
    sk += k[i];
    st += boundaryMs[i];
    skk += k[i] * k[i];
    skt += k[i] * boundaryMs[i];
  }
  const auto n = static_cast<double>(k.size());
  const double slope = (n * skt - sk * st) / (n * skk - sk * sk);
  const double intercept = (st - slope * sk) / n;
  std::vector<double> residual(k.size());
  for (size_t i = 0; i < k.size(); ++i) {
    residual[i] = std::abs(boundaryMs[i] - (intercept + slope * k[i]));
  }
  std::sort(residual.begin(), residual.end());
  const auto rank = static_cast<size_t>(std::ceil(0.99 * n)) - 1;  // nearest rank
  fit.dotMs = slope;
  fit.driftPpm = (slope - nominalDotMs) / nominalDotMs * 1e6;
  fit.p99AbsResidualMs = residual[rank];
  fit.maxAbsResidualMs = residual.back();
  return fit;
}

}  // namespace vt::tone
