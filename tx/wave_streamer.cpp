#include "tx/wave_streamer.h"

#include "common/control_ids.h"

namespace vt {

WaveStreamer::WaveStreamer(plat::Toolkit& toolkit, plat::WaveOutput& wave,
                           const plat::WindowId& window, ToneSynth& synth)
    : toolkit_(toolkit), wave_(wave), window_(window), synth_(synth) {}

bool WaveStreamer::startStream() {
  setStopping(false);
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
  synth_.publish(wave_.clockUs());
}

bool WaveStreamer::refill(plat::WaveBuffer& buffer, int64_t heardAtUs) noexcept {
  if (stopping_.load(std::memory_order_acquire)) return false;
  synth_.fillPublished(buffer.samples, heardAtUs);
  return true;
}

void WaveStreamer::stopStream() {
  setStopping(true);
  wave_.reset();
}

void WaveStreamer::onDeviceOpened() {
  toolkit_.setText(window_, ids::kTurnOn, "Turn Off");
  // Every buffer is filled before the first write: from then on the device may refill on its own
  // thread, and the synthesizer's phase is its. The first write starts the sound; all 148 buffers
  // (214.8 ms) are queued before it can run dry. A stop that came before this event does not hold
  // them back: they play out, the device hands each back, and the last one closes the device.
  const int64_t nowUs = wave_.clockUs();
  for (plat::WaveBuffer& buffer : buffers_) synth_.fillPublished(buffer.samples, nowUs);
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
  plat::WaveBuffer& buffer = buffers_[static_cast<size_t>(lParam)];
  synth_.fillPublished(buffer.samples, wave_.clockUs());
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
  closeRequested = true;
  wave_.reset();
  return false;
}

}  // namespace vt
