#include "render/transmission_render.h"

#include <algorithm>
#include <limits>

#include "app/main_window.h"
#include "common/control_ids.h"
#include "platform/sim/sim_desktop.h"

namespace vt::render {

namespace {

constexpr int kPttPort = 1;            // any port: the simulated one only records its lines
constexpr int kLevelControlTop = 100;  // the level control's position for 0 dB
// Virtual time run at a stretch: the device's record of what it played stays a second long
// whatever the dot length.
constexpr int64_t kLongestStepUs = 1'000'000;

}  // namespace

struct TransmissionRender::Program {
  sim::SimDesktop desk;
  MainWindow window{desk.desktop()};
};

TransmissionRender::TransmissionRender(const TonePlan& plan, int levelDb)
    : program_(std::make_unique<Program>()) {
  MainWindow& w = program_->window;
  sim::SimToolkit& ui = program_->desk.toolkit();
  w.open();  // start-up, and its notice that no port is chosen, answered at once
  program_->desk.serial().setPresent(kPttPort, true);
  w.ptt().pttPortNumber = kPttPort;
  w.ptt().openPttPort();
  w.plan() = plan;
  const int position = std::clamp(levelDb, kLowestLevelDb, kHighestLevelDb) + kLevelControlTop;
  ui.dragThumb(w.window(), ids::kLevelScroll, position);
  ui.click(w.window(), ids::kTurnOn);
  nextTickUs_ = program_->desk.nowUs() + int64_t{dotPeriodMs()} * 1000;
}

TransmissionRender::~TransmissionRender() = default;

int64_t TransmissionRender::cycleDots() const {
  return program_->window.sequencer().cycleRepeatDots() + 1;
}

int TransmissionRender::dotPeriodMs() const {
  return program_->desk.toolkit().timerPeriodMs(program_->window.window(), ids::kDotTimer);
}

int64_t TransmissionRender::nominalCycleSamples() const {
  // A cycle of 2^31 dots of 2^31 ms has more samples than 64 bits count: such a cycle reads as
  // the largest count, which no caller means to render.
  const double samples = static_cast<double>(cycleDots()) * dotPeriodMs() * kSampleRateHz / 1000;
  constexpr auto kMost = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
  return static_cast<int64_t>(std::min(samples, kMost));
}

void TransmissionRender::step() {
  sim::SimDesktop& desk = program_->desk;
  desk.advance(static_cast<double>(std::min(nextTickUs_ - desk.nowUs(), kLongestStepUs)) / 1000);
  takeSound();
  if (desk.nowUs() < nextTickUs_) return;
  // The tick came last, at the end of the period: every buffer queued from now on carries it.
  nextTickUs_ += int64_t{dotPeriodMs()} * 1000;
  MainWindow& w = program_->window;
  const int32_t dot = w.sequencer().dotIndex;
  if (streamOrigin_ < 0) streamOrigin_ = written_;  // the first tick selects dot 1
  const int64_t first = written_ - streamOrigin_;
  dots_.push_back({dot, first, w.synth().toneFreqHz, w.synth().gain});
  if (dot == 1) cycleStarts_.push_back(first);
}

void TransmissionRender::takeSound() {
  sim::SimWave& wave = program_->desk.wave();
  for (const sim::SimWave::Event& e : wave.events()) {
    if (e.kind == sim::SimWave::Event::Write || e.kind == sim::SimWave::Event::Refill) {
      written_ += ToneSynth::kSamplesPerBuffer;
    }
  }
  wave.forgetEvents();

  // The device plays the buffers in the order they were queued, without a gap: played sample k
  // is queued sample k. A line change applies from the first sample that starts at or after it.
  for (const sim::SimSerial::LineChange& c : program_->desk.serial().takeLineChanges()) {
    lineChanges_.push_back({c.timeUs, c.line, c.raised});
  }
  for (const sim::SimWave::Played& p : wave.takePlayed()) {
    for (; !lineChanges_.empty() && lineChanges_.front().timeUs <= p.timeUs;
         lineChanges_.pop_front()) {
      (lineChanges_.front().line == 'D' ? dtr_ : rts_) = lineChanges_.front().raised;
    }
    const int64_t position = played_++ - streamOrigin_;
    if (streamOrigin_ < 0 || position < 0) continue;  // before dot 1 of the first cycle
    const bool keyed = dtr_ || rts_;
    if (!keyingStarted_ || keyed != keyed_) keyings_.push_back({position, keyed});
    keyingStarted_ = true;
    keyed_ = keyed;
    samples_.push_back(p.value);
  }
}

void TransmissionRender::deliver(SoundSink& sink, int64_t until) {
  size_t done = 0;
  while (done < samples_.size()) {
    const int64_t at = samplesStart_ + static_cast<int64_t>(done);
    if (at >= until) break;
    while (!dots_.empty() && dots_.front().firstSample <= at) {
      sink.dot(dots_.front());
      dots_.pop_front();
    }
    while (!keyings_.empty() && keyings_.front().sample <= at) {
      sink.keying(keyings_.front());
      keyings_.pop_front();
    }
    int64_t end = std::min(until, samplesStart_ + static_cast<int64_t>(samples_.size()));
    if (!dots_.empty()) end = std::min(end, dots_.front().firstSample);
    if (!keyings_.empty()) end = std::min(end, keyings_.front().sample);
    const auto count = static_cast<size_t>(end - at);
    sink.samples(std::span<const int16_t>(samples_).subspan(done, count));
    done += count;
  }
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(done));
  samplesStart_ += static_cast<int64_t>(done);
}

int64_t TransmissionRender::renderCycle(SoundSink& sink) {
  while (cycleStarts_.empty()) step();
  const int64_t start = cycleStarts_.front();
  // The cycle ends where the next one's dot 1 begins, which is known at its tick, 214.8 ms of
  // sound before it is played.
  const auto end = [this] {
    return cycleStarts_.size() > 1 ? cycleStarts_[1] : std::numeric_limits<int64_t>::max();
  };
  while (samplesStart_ < end()) {
    step();
    deliver(sink, end());
  }
  // Dots at the end of the cycle too short to own a sample still belong to it.
  while (!dots_.empty() && dots_.front().firstSample == samplesStart_ && dots_.front().dot != 1) {
    sink.dot(dots_.front());
    dots_.pop_front();
  }
  cycleStarts_.pop_front();
  return samplesStart_ - start;
}

}  // namespace vt::render
