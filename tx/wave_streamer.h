// Keeps the wave-output device fed from a pool of small buffers without a gap.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/toolkit.h"
#include "platform/wave_output.h"
#include "tx/tone_synth.h"

namespace vt {

class WaveStreamer {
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

  int32_t outputDeviceIndex = 0;  // -1: the system's preferred output
  bool stopFlag = false;
  bool closeRequested = false;

 private:
  void showWarning(const std::string& text);

  plat::Toolkit& toolkit_;
  plat::WaveOutput& wave_;
  const plat::WindowId& window_;
  ToneSynth& synth_;
  bool open_ = false;
  std::array<std::array<int16_t, ToneSynth::kSamplesPerBuffer>, kBufferCount> samples_{};
  std::array<plat::WaveBuffer, kBufferCount> buffers_{};
};

}  // namespace vt
