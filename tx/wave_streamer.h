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
#include <functional>
#include <limits>
#include <optional>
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

  // Releasing the transmitter after the sound: the lines are to drop when the last sample sent
  // before now has been heard, that is when the device has handed back (or taken for refilling)
  // the last buffer filled with the settings published before the next publishTone(). Then
  // `onReleaseHeard` (see setReleaseHeard) runs on the user-interface thread: from that
  // buffer's kMsgWaveDone, or from the release timer (ids::kReleaseTimer) that the streamer sets
  // for the moment the device will have heard it and that checks the device's count of heard
  // buffers. A request while one is pending keeps the first; cancelRelease() drops it (a key-up
  // before the release has happened); stopping the stream drops it too.
  void releaseWhenHeard();
  void cancelRelease();
  bool releasePending() const { return releasePending_; }
  void setReleaseHeard(std::function<void()> onReleaseHeard) {
    onReleaseHeard_ = std::move(onReleaseHeard);
  }
  void onReleaseTimer();  // timer ids::kReleaseTimer

  int32_t outputDeviceIndex = 0;  // -1: the system's preferred output
  bool stopFlag = false;
  bool closeRequested = false;

 private:
  void showWarning(const std::string& text);
  // The device's thread: refills from the published settings, or declines once the stream stops.
  bool refill(plat::WaveBuffer& buffer, int64_t heardAtUs) noexcept override;
  // stopFlag for the device's thread.
  void setStopping(bool stopping);
  // Fills a buffer with the settings published by `atUs` and notes that time for its place in
  // the queue. On the thread that fills (the device's, or this one before the first write and
  // for a device that does not refill).
  void fill(plat::WaveBuffer& buffer, int64_t atUs) noexcept;
  // The fill time of the last buffer that holds sound sent before the pending release, while the
  // device has not heard it yet; empty once it has.
  std::optional<int64_t> lastFillBeforeRelease() const;
  // Releases when the sound before it has been heard; else, with `setTimer`, sets the release
  // timer for the moment it will have been.
  void checkRelease(bool setTimer);

  static constexpr int64_t kNoRelease = std::numeric_limits<int64_t>::min();
  // Fill times by the place of the buffer in the queue (the fill number), for the last kStamps
  // fills: more than the queue holds.
  static constexpr uint64_t kStamps = 256;

  plat::Toolkit& toolkit_;
  plat::WaveOutput& wave_;
  const plat::WindowId& window_;
  ToneSynth& synth_;
  bool open_ = false;
  std::atomic<bool> stopping_{false};
  std::array<std::array<int16_t, ToneSynth::kSamplesPerBuffer>, kBufferCount> samples_{};
  std::array<plat::WaveBuffer, kBufferCount> buffers_{};

  // The release after the sound, all on the user-interface thread but the counts and the fill
  // times, which the filling thread writes.
  std::function<void()> onReleaseHeard_;
  bool releasePending_ = false;
  int64_t releaseStampUs_ = kNoRelease;  // the publication the release came with
  std::array<std::atomic<int64_t>, kStamps> fillStampUs_{};
  std::atomic<uint64_t> filled_{0};  // buffers filled since the open
  std::atomic<uint64_t> heard_{0};   // buffers heard (handed back or refilled) since the open
};

}  // namespace vt
