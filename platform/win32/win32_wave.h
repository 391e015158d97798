// The wave-output service on the Windows multimedia interface (the contract is
// platform/wave_output.h).
//
// The device is opened with waveOutOpen and CALLBACK_EVENT: the system signals an event of this
// service whenever it has played a buffer, and a thread of the service's own (the device thread,
// one per open, at the highest priority) waits on it. It takes the played buffers in queue order
// and, for an openRefilling(), refills each through plat::WaveRefill and writes it again itself,
// so the user-interface thread is not woken for the sound at all; otherwise (open(), or after
// reset()) it hands each back by posting kMsgWaveDone (lParam = the buffer's index). It never
// runs in the system's own callback. kMsgWaveOpen is posted by open(), kMsgWaveClose by close()
// behind every kMsgWaveDone; they and kMsgWaveFailed go through win32::postToNativeWindow, from
// whichever thread. Device -1 is WAVE_MAPPER; 0..n-1 are the devices that waveOutGetDevCapsA
// lists.
//
// The device is paused from its open until the program's first writes are queued (2 ms without
// another), so that it does not start on the first and run dry before the last. The time a
// buffer was heard is the clock's time when the thread took it, less what the device
// has played past its end since (waveOutGetPosition), never before the previous buffer's. Each
// program buffer gets one WAVEHDR, prepared at its first write and kept for the life of the
// service; buffer indexes are 0..kMaxBuffers-1. reset() stops the refills (none runs once it has
// returned), then calls waveOutReset and hands back, in order, every queued buffer the system
// has marked played (all of them, as waveOutReset returns them) before it returns. close()
// refuses while a buffer is queued or not yet handed back, then unprepares the headers, closes
// the device and ends the thread.
//
// Failures: a write or a header's preparation that the system refuses is StreamError; the device
// thread reports Stalled when buffers are queued and none has come back for plat::kWaveStallMs.
// The device is then paused. waveOut tells nothing of a device or server gone away but the
// buffers that stop coming back, so HostGone shows as Stalled. reset(), close() and the
// destructor wait at most 1 s for the device thread; waveOut's own calls return at once on
// Windows, and under Wine wait on the sound server as winepulse does.
//
// Underruns: waveOut counts none, so the service counts a write that finds no other buffer still
// queued after the stream had started (the device had run dry); a reset restarts the count's
// stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wave_output.h"
#include "platform/win32/win32_toolkit.h"

namespace vt::win32 {

class Win32Wave final : public plat::WaveOutput {
 public:
  static constexpr int kMaxBuffers = 512;

  explicit Win32Wave(Win32Toolkit& toolkit);
  ~Win32Wave() override;
  Win32Wave(const Win32Wave&) = delete;
  Win32Wave& operator=(const Win32Wave&) = delete;

  std::vector<std::string> outputDeviceNames() override;
  bool open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify) override;
  bool openRefilling(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify,
                     plat::WaveRefill& refill) override;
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
