// The wave-output service on the Windows multimedia interface (the contract is
// platform/wave_output.h).
//
// The device is opened with waveOutOpen and CALLBACK_WINDOW: the system itself posts MM_WOM_OPEN,
// MM_WOM_DONE and MM_WOM_CLOSE to the notify window, in device order, and the toolkit
// (win32_toolkit.h) turns them into kMsgWaveOpen, kMsgWaveDone (lParam = the buffer's index, kept
// in the header's dwUser) and kMsgWaveClose. No thread of this program runs for the sound.
// Device -1 is WAVE_MAPPER; 0..n-1 are the devices that waveOutGetDevCapsA lists.
//
// Each program buffer gets one WAVEHDR, prepared at its first write and kept (at a fixed address,
// which MM_WOM_DONE carries) for the life of the service. reset() is waveOutReset; close() refuses
// while a header is still queued, then unprepares the headers and closes the device.
//
// Failures: a write or a header's preparation that the system refuses is StreamError; a timer of
// the service's own (a message-only window, every 100 ms) reports Stalled when buffers are queued
// and none has come back for plat::kWaveStallMs. The device is then paused. waveOut tells nothing
// of a device or server gone away but the buffers that stop coming back, so HostGone shows as
// Stalled. waveOut's calls return at once on Windows; under Wine they wait on the sound server as
// winepulse does.
//
// Underruns: waveOut counts none, so the service counts a write that finds no other buffer still
// queued after the stream had started (the device had run dry); a reset restarts the count's
// stream.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/wave_output.h"
#include "platform/win32/win32_toolkit.h"

namespace vt::win32 {

class Win32Wave final : public plat::WaveOutput {
 public:
  explicit Win32Wave(Win32Toolkit& toolkit);
  ~Win32Wave() override;
  Win32Wave(const Win32Wave&) = delete;
  Win32Wave& operator=(const Win32Wave&) = delete;

  std::vector<std::string> outputDeviceNames() override;
  bool open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify) override;
  void write(plat::WaveBuffer* buffer) override;
  void reset() override;
  bool close() override;
  bool isOpen() const override;
  uint64_t underrunCount() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::win32
