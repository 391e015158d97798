// fillBuffer runs about 689 times a second on the user-interface thread; this measures its cost
// per sample. Items per second are samples; "per_sample" is the figure to watch.
#include <benchmark/benchmark.h>

#include <array>

#include "tx/tone_synth.h"

namespace {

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
  const auto samplesDone = static_cast<double>(state.iterations()) * samples.size();
  state.SetItemsProcessed(static_cast<int64_t>(samplesDone));
  // Seconds of CPU per sample, printed with an SI prefix (285n = 285 ns).
  state.counters["per_sample"] =
      benchmark::Counter(samplesDone, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Gain 1, and gain 4 (a level code of 0.25 from a file), whose samples all clip.
BENCHMARK(BM_FillBuffer)->Arg(16)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
