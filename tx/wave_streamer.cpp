#include "tx/wave_streamer.h"

#include <algorithm>

#include "common/control_ids.h"

namespace vt {

WaveStreamer::WaveStreamer(plat::Toolkit& toolkit, plat::WaveOutput& wave,
                           const plat::WindowId& window, ToneSynth& synth)
    : toolkit_(toolkit), wave_(wave), window_(window), synth_(synth) {}

bool WaveStreamer::startStream() {
  setStopping(false);
  cancelRelease();
  filled_.store(0);
  heard_.store(0);
  const plat::WaveFormat format{
      .channels = 1, .sampleRate = ToneSynth::kSampleRateHz, .bitsPerSample = 16};
  if (!wave_.openRefilling(outputDeviceIndex, format, window_, *this)) {
    open_ = false;
    return false;
  }
  open_ = true;
  for (int k = 0; k < kBufferCount; ++k) {
    buffers_[k] = {
        .samples = samples_[k].data(), .sampleCount = ToneSynth::kSamplesPerBuffer, .index = k};
  }
  return true;
}

void WaveStreamer::reportOpenFailure() {
  showWarning("Error opening waveform audio device!");
}

void WaveStreamer::reportFailure(int64_t cause) {
  const char* why = "the sound device failed";
  switch (static_cast<plat::WaveFailure>(cause)) {
    case plat::WaveFailure::StreamError:
      why = "the sound device reported an error";
      break;
    case plat::WaveFailure::HostGone:
      why = "the sound server or the sound device has gone away";
      break;
    case plat::WaveFailure::Stalled:
      why = "the sound device stopped playing (no sound for half a second)";
      break;
  }
  showWarning(std::string("Sound output failed: ") + why +
              ".\r\nThe transmitter has been released.");
}

void WaveStreamer::showWarning(const std::string& text) {
  toolkit_.beep(plat::MessageIcon::Exclamation);
  toolkit_.messageBox(
      {.text = text, .caption = "Generator", .icon = plat::MessageIcon::Exclamation});
}

void WaveStreamer::setStopping(bool stopping) {
  stopFlag = stopping;
  stopping_.store(stopping, std::memory_order_release);
}

void WaveStreamer::publishTone() {
  const int64_t nowUs = wave_.clockUs();
  synth_.publish(nowUs);
  if (releasePending_ && releaseStampUs_ == kNoRelease) {
    // Buffers filled before this moment hold the sound sent before the release.
    releaseStampUs_ = nowUs;
    checkRelease(true);
  }
}

void WaveStreamer::releaseWhenHeard() {
  if (releasePending_) return;
  releasePending_ = true;
  releaseStampUs_ = kNoRelease;
}

void WaveStreamer::cancelRelease() {
  if (releasePending_) toolkit_.killTimer(window_, ids::kReleaseTimer);
  releasePending_ = false;
  releaseStampUs_ = kNoRelease;
}

void WaveStreamer::fill(plat::WaveBuffer& buffer, int64_t atUs) noexcept {
  synth_.fillPublished(buffer.samples, atUs);
  const uint64_t place = filled_.load(std::memory_order_relaxed);
  fillStampUs_[place % kStamps].store(atUs, std::memory_order_relaxed);
  filled_.store(place + 1, std::memory_order_release);
}

std::optional<int64_t> WaveStreamer::lastFillBeforeRelease() const {
  const uint64_t heard = heard_.load(std::memory_order_acquire);
  const uint64_t filled = filled_.load(std::memory_order_acquire);
  // Looked for from the newest fill back to the oldest not yet heard (fewer than the queue's
  // 148).
  for (uint64_t place = filled; place > heard; --place) {
    const int64_t stampUs = fillStampUs_[(place - 1) % kStamps].load(std::memory_order_relaxed);
    if (stampUs < releaseStampUs_) return stampUs;
  }
  return std::nullopt;
}

void WaveStreamer::checkRelease(bool setTimer) {
  if (!releasePending_ || releaseStampUs_ == kNoRelease) return;
  const std::optional<int64_t> lastFillUs = lastFillBeforeRelease();
  if (!lastFillUs) {
    cancelRelease();
    if (onReleaseHeard_) onReleaseHeard_();
    return;
  }
  if (!setTimer) return;
  // A buffer is heard a whole queue after it was filled (148 buffers later); the timer then
  // looks again, since a device may hear late. Whole milliseconds, rounded up, at least 1.
  constexpr int64_t kQueueUs =
      int64_t{kBufferCount} * ToneSynth::kSamplesPerBuffer * 1'000'000 / ToneSynth::kSampleRateHz;
  const int64_t waitUs = *lastFillUs + kQueueUs - wave_.clockUs();
  toolkit_.setTimer(window_, ids::kReleaseTimer,
                    static_cast<int>(std::max<int64_t>((waitUs + 999) / 1000, 1)));
}

void WaveStreamer::onReleaseTimer() {
  toolkit_.killTimer(window_, ids::kReleaseTimer);
  checkRelease(true);
}

bool WaveStreamer::refill(plat::WaveBuffer& buffer, int64_t heardAtUs) noexcept {
  if (stopping_.load(std::memory_order_acquire)) return false;
  heard_.fetch_add(1, std::memory_order_release);
  fill(buffer, heardAtUs);
  return true;
}

void WaveStreamer::stopStream() {
  setStopping(true);
  cancelRelease();
  wave_.reset();
}

void WaveStreamer::onDeviceOpened() {
  toolkit_.setText(window_, ids::kTurnOn, "Turn Off");
  // Every buffer is filled before the first write: from then on the device may refill on its own
  // thread, and the synthesizer's phase is its. The first write starts the sound; all 148 buffers
  // (214.8 ms) are queued before it can run dry. A stop that came before this event does not hold
  // them back: they play out, the device hands each back, and the last one closes the device.
  const int64_t nowUs = wave_.clockUs();
  for (plat::WaveBuffer& buffer : buffers_) fill(buffer, nowUs);
  for (plat::WaveBuffer& buffer : buffers_) wave_.write(&buffer);
}

void WaveStreamer::onBufferDone(int64_t lParam) {
  if (lParam < 0 || lParam >= kBufferCount) return;  // not one of ours
  if (stopFlag) {
    // Fails while buffers are still queued; the next returned buffer tries again, and the calls
    // for buffers still waiting after the close find the device closed and change nothing.
    wave_.close();
    return;
  }
  // A device that does not refill itself hands every played buffer back.
  heard_.fetch_add(1, std::memory_order_release);
  checkRelease(false);   // the timer set at the release stays for a device that hears late
  if (stopFlag) return;  // the release found a PTT that failed, and the stream stopped
  plat::WaveBuffer& buffer = buffers_[static_cast<size_t>(lParam)];
  fill(buffer, wave_.clockUs());
  wave_.write(&buffer);
}

void WaveStreamer::onDeviceClosed() {
  open_ = false;
  toolkit_.setText(window_, ids::kTurnOn, "Turn On");
  if (closeRequested) toolkit_.endDialog(window_, 0);
}

bool WaveStreamer::requestCloseDevice() {
  if (!open_) return true;
  setStopping(true);
  cancelRelease();
  closeRequested = true;
  wave_.reset();
  return false;
}

}  // namespace vt
