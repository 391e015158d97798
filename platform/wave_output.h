// The wave-output service: one sound device that plays 16-bit mono PCM from buffers the program
// owns and queues.
//
// Contract for every backend:
// - All functions are called on the user-interface thread, except clockUs() (any thread).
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
// - The device's own threads never run program code, with the one exception of WaveRefill below.
//
// Refilling. openRefilling() opens as open() does and gives the device a WaveRefill: from then on
// the device refills every buffer that has been heard itself, on its own thread, and queues it
// again at the back, without waking the user-interface thread. So however long that thread is
// busy, the queue never runs dry: the sound goes on as the program last published it (the dot
// playing lengthens by the stall, nothing is cut and no gap is heard). In detail:
// - The device calls refill(buffer, heardAtUs) for each buffer once its last sample has been
//   heard (as near that time as the device can tell: a device that learns of it late still
//   passes the time it was heard), one call at a time, in the order the buffers were heard, so
//   heardAtUs never falls. heardAtUs is on clockUs()'s clock.
// - refill() returning true: the buffer goes to the back of the queue and plays after the
//   buffers queued before it; nothing is posted. Returning false: the buffer is handed back
//   (kMsgWaveDone) as after an open() without a refill.
// - The first call may come as soon as the first buffer written has been heard; the program
//   has filled every buffer it writes first before its first write. No call is running or comes
//   after reset() or close() has returned: from then on until the next open the device hands
//   back every buffer, and the program owns what refill() uses again.
// - refill() runs on the device's audio thread on a real device: it never allocates, locks,
//   waits or calls the system, and it takes a few microseconds.
// A device without a refill of its own (the default openRefilling() below) opens as open() does
// and hands every buffer back: the program then refills on the user-interface thread, and a
// stall longer than its queue gaps the sound.
//
// The clock. clockUs() is the device's clock, in microseconds, readable from any thread: the
// machine's steady clock on a real desktop (the default), the virtual clock on the simulated
// one. The program stamps what it publishes for refill() with it.
//
// Failures. While open (from open() until reset() or close()), the device watches itself and
// reports the first failure by posting kMsgWaveFailed with lParam = a WaveFailure:
//   StreamError  the sound system refused to start the stream or reported an error on it;
//   HostGone     the stream ended by itself (the sound server or the device went away);
//   Stalled      buffers are queued and none has been handed back (or refilled) for 500 ms.
// At most one failure is posted per open; none after reset() or close(). A failed device plays
// nothing more, refills nothing, and reset() and close() still work on it exactly as above.
//
// Never blocking. No function waits for the sound system longer than a bounded time, whatever
// it does (a frozen or dead sound server included): reset(), close() and the destructor return
// within 1 s; outputDeviceNames() gives up after at most 0.8 s (giving the list of its last
// reading), so that the sound card dialog comes within 1 s; open() gives up after at most
// 1.5 s and then fails (a shorter bound would fail healthy servers on a loaded machine). A
// backend that has to leave a stream behind to keep this says in its own header what it leaves.
//
// The device list. outputDeviceNames() reads the list afresh while no device is open. After a
// failed open() and after a reported failure the next open() reads it afresh too, so that a
// sound server that has come back (or a device plugged in again) is found.
#pragma once

#include <chrono>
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

// What the device calls to refill a heard buffer (see Refilling above).
class WaveRefill {
 public:
  // Fills buffer.samples (all buffer.sampleCount of them) for another play, as the program had
  // published its sound by `heardAtUs`, and returns true; or returns false to have the buffer
  // handed back instead. On the device's thread: no allocation, lock or wait.
  virtual bool refill(WaveBuffer& buffer, int64_t heardAtUs) noexcept = 0;

 protected:
  ~WaveRefill() = default;
};

class WaveOutput {
 public:
  virtual ~WaveOutput() = default;
  // The output devices, in device-number order, read afresh at each call while no device is
  // open; while one is open, the list read last (by this call or by the open).
  virtual std::vector<std::string> outputDeviceNames() = 0;
  virtual bool open(int deviceIndex, const WaveFormat& format, WindowId notify) = 0;
  // open(), and the device refills heard buffers from `refill` until reset() or close().
  // `refill` outlives the open.
  virtual bool openRefilling(int deviceIndex, const WaveFormat& format, WindowId notify,
                             WaveRefill& refill) {
    static_cast<void>(refill);  // a device without a refill of its own hands every buffer back
    return open(deviceIndex, format, notify);
  }
  virtual void write(WaveBuffer* buffer) = 0;
  virtual void reset() = 0;
  virtual bool close() = 0;
  virtual bool isOpen() const = 0;
  virtual uint64_t underrunCount() const = 0;
  virtual int64_t clockUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace vt::plat
