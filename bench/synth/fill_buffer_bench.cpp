// fillBuffer runs about 689 times a second on the user-interface thread; this measures its cost
// per sample. Items per second are samples; "per_sample" is the figure to watch.
//
// BM_FillBuffer is the synthesizer as it runs. BM_Sample and BM_ExtendedSample time the two
// ways to one sample over the same sweep of phases: the double-precision sine that fillBuffer
// uses, and the extended-precision sine that it used before (and still falls back on next to a
// halfway point), which is the reference the first is measured against.
#include <benchmark/benchmark.h>

#include <array>
#include <numbers>

#include "tx/tone_synth.h"

namespace {

void countSamples(benchmark::State& state, double samplesDone) {
  state.SetItemsProcessed(static_cast<int64_t>(samplesDone));
  // Seconds of CPU per sample, printed with an SI prefix (285n = 285 ns).
  state.counters["per_sample"] =
      benchmark::Counter(samplesDone, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FillBuffer(benchmark::State& state) {
  vt::ToneSynth synth;
  synth.gain = static_cast<float>(state.range(0)) / 16;  // 16 = 1, 8 = 0.5
  std::array<int16_t, vt::ToneSynth::kSamplesPerBuffer> samples{};
  float freqHz = 1000;
  for (auto _ : state) {
    synth.fillBuffer(samples.data(), freqHz);
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  countSamples(state, static_cast<double>(state.iterations()) * samples.size());
}
// Gain 1, and gain 4 (a level code of 0.25 from a file), whose samples all clip.
BENCHMARK(BM_FillBuffer)->Arg(16)->Arg(64);

// One sample per iteration, the phase walking round the circle at 1000 Hz.
template <int16_t (*sample)(double, int32_t, float)>
void BM_OneSample(benchmark::State& state) {
  constexpr double kStep = 2 * std::numbers::pi * 1000 / vt::ToneSynth::kSampleRateHz;
  double phase = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sample(phase, 10362, 1.0f));
    phase += kStep;
    if (phase > 2 * std::numbers::pi) phase -= 2 * std::numbers::pi;
  }
  countSamples(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OneSample<&vt::ToneSynth::sample>)->Name("BM_Sample");
BENCHMARK(BM_OneSample<&vt::ToneSynth::extendedSample>)->Name("BM_ExtendedSample");

}  // namespace

BENCHMARK_MAIN();
