// The wave-output service: one sound device that plays 16-bit mono PCM from buffers the program
// owns and queues.
//
// Contract for every backend:
// - All functions are called on the user-interface thread.
// - open() either fails at once (returns false, nothing is posted) or succeeds and then posts
//   kMsgWaveOpen to the notify window. Device number -1 is the system's preferred output; 0..n-1
//   count outputDeviceNames() in order; any other number fails.
// - write() queues a buffer; the device reads its samples, in queue order, after the previous
//   buffer. The program does not touch a queued buffer until the device hands it back.
// - Each buffer that has been played (or dropped by reset()) is handed back by kMsgWaveDone with
//   lParam = the buffer's index, in queue order: posted, or sent from the event loop (outside
//   every handler, as the event loop delivers a posted message), so that it is refilled at once.
// - reset() stops the sound at once (nothing more is heard) and hands every queued buffer back.
// - close() fails (returns false, nothing changes) while buffers are still queued or not yet
//   handed back; otherwise it closes the device and posts kMsgWaveClose behind the kMsgWaveDone
//   messages already posted. Every call while closed fails.
// - When the device needs samples and no buffer is queued it plays silence and counts an
//   underrun; the count since open() can be read.
// - The device's own threads never run program code.
//
// Failures. While open (from open() until reset() or close()), the device watches itself and
// reports the first failure by posting kMsgWaveFailed with lParam = a WaveFailure:
//   StreamError  the sound system refused to start the stream or reported an error on it;
//   HostGone     the stream ended by itself (the sound server or the device went away);
//   Stalled      buffers are queued and none has been handed back for 500 ms.
// At most one failure is posted per open; none after reset() or close(). A failed device plays
// nothing more, and reset() and close() still work on it exactly as above.
//
// Never blocking. No function waits for the sound system longer than a bounded time, whatever
// it does (a frozen or dead sound server included): reset(), close() and the destructor return
// within 1 s; open() and outputDeviceNames() give up after at most 1.5 s (open() then fails,
// outputDeviceNames() gives the list of its last reading). A backend that has to leave a stream
// behind to keep this says in its own header what it leaves.
//
// The device list. outputDeviceNames() reads the list afresh while no device is open. After a
// failed open() and after a reported failure the next open() reads it afresh too, so that a
// sound server that has come back (or a device plugged in again) is found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace vt::plat {

// Why a device failed (kMsgWaveFailed's lParam).
enum class WaveFailure : int64_t { StreamError = 1, HostGone = 2, Stalled = 3 };
// How long a device with queued buffers may hand none back before it counts as Stalled.
constexpr int kWaveStallMs = 500;

struct WaveFormat {
  int channels = 1;
  int sampleRate = 44100;
  int bitsPerSample = 16;
};

struct WaveBuffer {
  int16_t* samples = nullptr;
  int sampleCount = 0;
  int index = 0;  // returned in kMsgWaveDone's lParam
};

class WaveOutput {
 public:
  virtual ~WaveOutput() = default;
  // The output devices, in device-number order, read afresh at each call while no device is
  // open (the list of the last call otherwise).
  virtual std::vector<std::string> outputDeviceNames() = 0;
  virtual bool open(int deviceIndex, const WaveFormat& format, WindowId notify) = 0;
  virtual void write(WaveBuffer* buffer) = 0;
  virtual void reset() = 0;
  virtual bool close() = 0;
  virtual bool isOpen() const = 0;
  virtual uint64_t underrunCount() const = 0;
};

}  // namespace vt::plat
