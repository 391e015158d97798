#include "tx/transmission.h"

#include <algorithm>
#include <array>
#include <limits>

#include "tx/dot_tick.h"

namespace vt {

namespace {

// Device time is floor(k * 1e6 / 44100) = floor(k * 10000 / 441) us for sample k.
constexpr int64_t kUsPerSampleNum = 10000;
constexpr int64_t kUsPerSampleDen = 441;

// Products of a tick number and a period can pass 64 bits only for cycles no program reaches
// the end of (2^31 dots of 2^31 ms); they are held there rather than wrapped.
constexpr int64_t kFarthest = std::numeric_limits<int64_t>::max() / 2;

int64_t held(__int128 value) {
  return value > kFarthest ? kFarthest : static_cast<int64_t>(value);
}

__int128 ceilDiv(__int128 a, __int128 b) {
  return (a + b - 1) / b;
}

}  // namespace

Transmission::Transmission(const TonePlan& plan, int levelDb)
    : plan_(plan), periodMs_(vt::dotPeriodMs(plan.params)) {
  synth_.setOutputLevel(
      static_cast<float>(std::clamp(levelDb, kLowestLevelDb, kHighestLevelDb) - kLowestLevelDb));
  // "Turn On" redraws the views, which sets the gain to 1; a freshly started program has no
  // frequency yet. At 0 Hz the buffers queued before tick 1 leave the phase at 0, so they need
  // not be computed: they are silence before the stream begins.
  synth_.gain = 1;
  synth_.toneFreqHz = 0;
  origin_ = bufferOfTick(1) * kBufferSamples;
}

int64_t Transmission::cycleDots() const {
  return cycleRepeatDots(plan_.params) + 1;
}

int Transmission::dotPeriodMs() const {
  return periodMs_;
}

int64_t Transmission::nominalCycleSamples() const {
  const double samples = static_cast<double>(cycleDots()) * periodMs_ * kSampleRateHz / 1000;
  return static_cast<int64_t>(std::min(samples, static_cast<double>(kFarthest)));
}

int64_t Transmission::tickUs(int64_t tick) const {
  return held(static_cast<__int128>(tick) * periodMs_ * 1000);
}

int64_t Transmission::bufferOfTick(int64_t tick) const {
  // Buffer j >= 148 is filled at the end of device sample 64 (j - 147) - 1, i.e. at
  // floor(64 m * 10000 / 441) us with m = j - 147; the first one later than the tick has the
  // smallest m with 64 m * 10000 >= 441 (tick + 1).
  const __int128 m = ceilDiv(static_cast<__int128>(kUsPerSampleDen) * (tickUs(tick) + 1),
                             kBufferSamples * kUsPerSampleNum);
  return held(kQueuedBuffers - 1 + m);
}

int64_t Transmission::keyingSample(int64_t tick) const {
  // The smallest k with floor(k * 10000 / 441) >= tick time.
  return held(ceilDiv(static_cast<__int128>(kUsPerSampleDen) * tickUs(tick), kUsPerSampleNum));
}

int64_t Transmission::releaseSample(int64_t tick) const {
  // The last buffer filled before the tick is the one before the tick's own: it has been heard
  // where the tick's buffer begins.
  return held(static_cast<__int128>(bufferOfTick(tick)) * kBufferSamples);
}

int64_t Transmission::nextKeyingSample() const {
  const int64_t tickAt = keyingSample(keying_.nextTick);
  return releaseAt_ ? std::min(tickAt, *releaseAt_) : tickAt;
}

void Transmission::fillBuffer(int64_t buffer) {
  if (skipping_) {
    synth_.skipBuffer(synth_.toneFreqHz);
  } else {
    synth_.fillBuffer(samples_.data(), synth_.toneFreqHz);
  }
  buffer_ = buffer;
}

void Transmission::skipTo(int64_t to) {
  // Buffer by buffer, the ticks and the keying as pulls take them; everything before `to` counts
  // as handed on. The buffer that begins at `to` is filled, with its samples, by the next pull.
  skipping_ = true;
  for (; position_ < to; position_ += kBufferSamples) {
    prepareMarks();
    marksReady_ = false;
  }
  skipping_ = false;
  position_ = to;
  takeKeyingTicks(origin_ + to - 1);
  keyedHandedOn_ = keyed_;
  dotsHere_.clear();
  keyingHere_.reset();
  nextReady_ = false;
}

void Transmission::takeKeyingTicks(int64_t device) {
  for (;;) {
    const int64_t tickAt = keyingSample(keying_.nextTick);
    // A release takes effect once the sound before its tick has been heard, unless a key-up
    // tick came first.
    if (releaseAt_ && *releaseAt_ <= device && *releaseAt_ <= tickAt) {
      keyed_ = false;
      releaseAt_.reset();
      continue;
    }
    if (tickAt > device) break;
    const DotTick tick = nextDotTick(plan_, keying_.dot);
    keying_.dot = tick.dot;
    if (tick.ptt == PttRequest::Key) {
      keyed_ = true;
      releaseAt_.reset();
    } else if (tick.ptt == PttRequest::Release && keyed_ && !releaseAt_) {
      releaseAt_ = releaseSample(keying_.nextTick);
    }
    ++keying_.nextTick;
  }
}

void Transmission::prepareMarks() {
  if (marksReady_) return;
  marksReady_ = true;
  const int64_t device = origin_ + position_;
  const int64_t buffer = device / kBufferSamples;
  if (buffer != buffer_) {
    // A buffer begins here: the ticks that came before it was filled begin their dots with it.
    for (; bufferOfTick(sound_.nextTick) <= buffer; ++sound_.nextTick) {
      const DotTick tick = nextDotTick(plan_, sound_.dot);
      sound_.dot = tick.dot;
      applyDotTick(tick, synth_);
      dotsHere_.push_back({tick.dot, position_, synth_.toneFreqHz, synth_.gain});
    }
    fillBuffer(buffer);
  }
  takeKeyingTicks(device);
  if (keyedHandedOn_ != keyed_) {
    keyingHere_ = KeyingChange{position_, keyed_};
    keyedHandedOn_ = keyed_;
  }
}

void Transmission::prepareNext() {
  if (nextReady_) return;
  prepareMarks();
  nextReady_ = true;
  // A dot 1 after other dots opens marks of its own.
  auto cut = dotsHere_.end();
  if (!dotsHere_.empty()) {
    cut = std::find_if(dotsHere_.begin() + 1, dotsHere_.end(),
                       [](const DotSound& d) { return d.dot == 1; });
  }
  next_.dots.assign(dotsHere_.begin(), cut);
  dotsHere_.erase(dotsHere_.begin(), cut);
  next_.keying.reset();
  if (dotsHere_.empty()) {
    next_.keying = keyingHere_;
    keyingHere_.reset();
  }
}

const StreamMarks& Transmission::nextMarks() {
  prepareNext();
  return next_;
}

size_t Transmission::pull(std::span<int16_t> out, StreamMarks& marks) {
  prepareNext();
  std::swap(marks, next_);
  nextReady_ = false;
  if (!dotsHere_.empty()) return 0;  // a cycle begins here with the marks left
  marksReady_ = false;

  // The samples up to the next mark. Ticks are looked up once per buffer and per keying tick.
  int64_t nextDotBuffer = bufferOfTick(sound_.nextTick);
  int64_t nextKeying = nextKeyingSample();
  size_t written = 0;
  while (written < out.size()) {
    const int64_t device = origin_ + position_;
    const int64_t buffer = device / kBufferSamples;
    if (written > 0) {
      if (buffer != buffer_ && nextDotBuffer <= buffer) break;  // dots begin here
      if (nextKeying <= device) {
        // The lines change at a tick here; only a change of state is a mark.
        prepareMarks();
        if (keyingHere_) break;
        marksReady_ = false;
        nextKeying = nextKeyingSample();
      }
    }
    if (buffer != buffer_) fillBuffer(buffer);
    out[written++] = samples_[static_cast<size_t>(device % kBufferSamples)];
    ++position_;
  }
  return written;
}

int64_t readCycle(StreamSource& stream, SoundSink& sink) {
  const int64_t start = stream.position();
  std::array<int16_t, 4096> samples;
  StreamMarks marks;
  for (bool begun = false; !(begun && stream.nextMarks().startsCycle()); begun = true) {
    const size_t count = stream.pull(samples, marks);
    for (const DotSound& dot : marks.dots) sink.dot(dot);
    if (marks.keying) sink.keying(*marks.keying);
    if (count > 0) sink.samples(std::span<const int16_t>(samples.data(), count));
  }
  return stream.position() - start;
}

}  // namespace vt
