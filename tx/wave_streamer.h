// Keeps the wave-output device fed from a pool of small buffers without a gap.
//
// The device refills the buffers itself once they have been heard (wave_output.h, Refilling),
// from the synthesizer's settings as the user-interface thread last published them, so that a
// busy user-interface thread lengthens the dot playing instead of letting the queue run dry.
// Buffers come back to the user-interface thread only when the stream stops (and, from a device
// that does not refill, after every play: they are then refilled here).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/toolkit.h"
#include "platform/wave_output.h"
#include "tx/tone_synth.h"

namespace vt {

class WaveStreamer final : private plat::WaveRefill {
 public:
  static constexpr int kBufferCount = 148;

  WaveStreamer(plat::Toolkit& toolkit, plat::WaveOutput& wave, const plat::WindowId& window,
               ToneSynth& synth);

  bool startStream();  // opens device outputDeviceIndex
  // The warning beep and box "Error opening waveform audio device!" (captioned "Generator").
  void reportOpenFailure();
  // The same kind of box for a device that failed while open; `cause` is a plat::WaveFailure.
  void reportFailure(int64_t cause);
  void stopStream();
  void onDeviceOpened();              // kMsgWaveOpen
  void onBufferDone(int64_t lParam);  // kMsgWaveDone
  void onDeviceClosed();              // kMsgWaveClose
  // The device part of a close request: true when the window may end now.
  bool requestCloseDevice();
  bool isOpen() const { return open_; }
  // After every message the window handles, and as soon as a tick has set the dot's sound: the
  // synthesizer's settings as they now stand are what buffers heard from now on are refilled
  // with.
  void publishTone();

  int32_t outputDeviceIndex = 0;  // -1: the system's preferred output
  bool stopFlag = false;
  bool closeRequested = false;

 private:
  void showWarning(const std::string& text);
  // The device's thread: refills from the published settings, or declines once the stream stops.
  bool refill(plat::WaveBuffer& buffer, int64_t heardAtUs) noexcept override;
  // stopFlag for the device's thread.
  void setStopping(bool stopping);

  plat::Toolkit& toolkit_;
  plat::WaveOutput& wave_;
  const plat::WindowId& window_;
  ToneSynth& synth_;
  bool open_ = false;
  std::atomic<bool> stopping_{false};
  std::array<std::array<int16_t, ToneSynth::kSamplesPerBuffer>, kBufferCount> samples_{};
  std::array<plat::WaveBuffer, kBufferCount> buffers_{};
};

}  // namespace vt
