#include "beacon/cycle_sound.h"

#include "tx/tone_synth.h"
#include "tx/wave_streamer.h"

namespace vt::beacon {

namespace {

// Collects one cycle; the stream's positions become positions in the cycle.
class CycleCollector final : public render::SoundSink {
 public:
  CycleCollector(CycleSound& cycle, int64_t start, bool keyed)
      : cycle_(cycle), start_(start), keyed_(keyed) {}
  void dot(const render::DotSound& dot) override {
    cycle_.dotStarts.push_back(dot.firstSample - start_);
  }
  void keying(const render::KeyingChange& change) override {
    const int64_t at = change.sample - start_;
    if (cycle_.keying.empty() && at > 0) cycle_.keying.push_back({0, keyed_});
    cycle_.keying.push_back({at, change.keyed});
    keyed_ = change.keyed;
  }
  void samples(std::span<const int16_t> samples) override {
    cycle_.samples.insert(cycle_.samples.end(), samples.begin(), samples.end());
  }
  // The render reports a change only where the state changes: a cycle without one goes on in
  // the state the previous one ended in.
  void finish() {
    if (cycle_.keying.empty()) cycle_.keying.push_back({0, keyed_});
  }
  bool keyed() const { return keyed_; }

 private:
  CycleSound& cycle_;
  int64_t start_;
  bool keyed_;
};

}  // namespace

CycleSound CycleRenderer::next() {
  CycleSound cycle;
  cycle.samples.reserve(static_cast<size_t>(render_.nominalCycleSamples() + 64));
  CycleCollector collector(cycle, position_, keyed_);
  position_ += render_.renderCycle(collector);
  collector.finish();
  keyed_ = collector.keyed();
  return cycle;
}

int64_t CycleRenderer::keyUpLeadSamples() const {
  constexpr int64_t queueSamples =
      int64_t{WaveStreamer::kBufferCount} * ToneSynth::kSamplesPerBuffer;
  return 2 * int64_t{render_.dotPeriodMs()} * ToneSynth::kSampleRateHz / 1000 + queueSamples;
}

}  // namespace vt::beacon
