// The real wave-output device: PortAudio in callback mode.
//
// Threads. Every public function runs on the user-interface thread, as wave_output.h says. Two
// threads of this device run beside it:
// - The device thread (device_thread.h) makes every call into PortAudio that can wait on the
//   sound server: initialising and reading the device list, opening, starting, stopping and
//   closing streams. The user-interface thread waits for a list reading 0.8 s and for an open
//   1.5 s at most, and never for a start, stop or close: those are queued there and it goes on.
// - PortAudio's audio thread runs the stream callback. It copies samples out of the buffers
//   queued to it (a lock-free ring written by the user-interface thread) and plays silence when
//   none is queued. Opened with a refill (openRefilling), it keeps each buffer it has copied, with
//   the time its last sample will be heard, until that time has come, then refills it
//   (WaveRefill, with that time) and plays it again after the others; only a buffer the
//   refill declines goes back to the user-interface thread, through a second lock-free ring. Opened
//   without one, every finished buffer goes back that way. It never calls other program code,
//   never allocates, never locks and never waits.
// - The relay on the user-interface thread hands each returned buffer back once it has been
//   heard: its timed wake channel (Toolkit::createTimedWakeChannel) is set to the time the
//   oldest one is heard plus kRefillSlackSeconds, and it delivers kMsgWaveDone for every buffer
//   heard by then, in device order, straight to the program (a posted message would cost a
//   second turn of the event loop). The toolkit also runs the relay before every timer tick and
//   every input of the user, and the relay first hands back whatever has been heard by then. The
//   relay also watches the stream for failures: while the device refills, that is all it does,
//   every kWatchSeconds. There is no thread of the device's own between the audio thread and
//   the user-interface thread.
//
// Why buffers are refilled (or come back) when heard, not when copied: the sound server takes
// the stream in bursts (about every 13 ms at 50 ms latency on PulseAudio), so buffers copied in
// one burst would all be refilled at once, with the same frequency, and a dot boundary would
// land up to a burst late in the sound. Refilling each buffer with the settings published by the
// time it was heard keeps the dot boundaries where they would be if each buffer were refilled
// the moment its sound was heard, and the delay from a tick to hearing it is the program's own
// queue, as with a device that reports played buffers. The time a sample is heard comes from
// PortAudio's output time of each callback, smoothed (the reports jitter by about a millisecond
// and are some 25 ms off while the host's buffer is first filled). Buffers in the host and those
// heard but not yet refilled (up to a callback's period) count against the program's queue of
// 214.8 ms: the host's latency and period must stay well below it. A busy
// user-interface thread costs nothing while the device refills: the sound goes on as last
// published. Without a refill, the thread may be busy for about 160 ms before the sound has a gap.
//
// Starting and stopping. open() opens the stream; it starts when the first write()'s handler has
// returned (so the program's first 148 writes are all queued before the first callback).
// reset() detaches the stream at once: from its return the callback plays silence and touches
// neither the program's buffers nor the rings, so every buffer is handed back without waiting
// for PortAudio; the abort that drops what the host holds follows on the device thread. close()
// after the queue ran out stops the stream gently there: the host plays the last samples that
// were already handed back as heard (about the latency) before the stream closes.
//
// A frozen or dead server. A stop or close that hangs in the sound library (PortAudio's thread
// stuck in the ALSA pulse plugin while the server is stopped) holds up only the device thread.
// What it holds then is left behind: the stream with its rings (a few kilobytes, never the
// program's buffers), and, if it still hangs when this object is destroyed (a second at most),
// the device thread itself, which runs on until the server answers or the process ends. Opens
// given up on meanwhile run when the thread is free again and close what they opened.
//
// Failures (wave_output.h). The relay watches the started stream (it runs every few
// milliseconds while the stream is started, every kWatchSeconds while it refills): PortAudio's
// thread ending without a stop of ours (the server was killed, the device unplugged) is HostGone,
// no callback for kWaveStallMs is Stalled, a start that PortAudio refuses is StreamError. The
// failure is reported once, as kMsgWaveFailed; the device list is then read afresh before the next
// open, as it is after every failed open.
//
// Underruns. Two kinds are counted separately and underrunCount() is their sum:
// - starvations: the callback needed samples and no buffer was queued; it plays silence and
//   counts one per spell of silence (not per callback), so a stream played out to its end
//   counts one;
// - host underflows: callbacks that PortAudio flags paOutputUnderflow (the callback came too
//   late for the hardware or the server).
//
// Device numbers count PortAudio's devices that have output channels: the sound server's own
// outputs first ("default", then "pulse" and "pipewire" where present), then the rest in
// PortAudio's order. So device 0, the choice at start-up, plays through the desktop's sound
// server, which holds the cards' own hardware devices. The list is read at PortAudio's
// initialisation; outputDeviceNames() re-initialises PortAudio to read it afresh while no device
// is open. Only one PortAudioWave per process re-reads the list (PortAudio's initialisation is
// counted process-wide).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "platform/wave_output.h"

namespace vt::pa {

class PortAudioWave final : public plat::WaveOutput {
 public:
  // The latency asked of the host: 64-sample callbacks ran without an underrun at 50 ms here
  // even with every core busy, and underran at 8.7 ms and sometimes at 20 ms. 40 ms gives six
  // periods of 256 samples (the host then holds about 39 ms, against 57 ms at 50 ms, which gives
  // nine) and ran without an underrun in every measurement here under the load of other
  // builds. A stall of the user-interface thread no longer bounds it (the device refills), but
  // larger host buffers made the dot boundaries less even here: 1024-sample periods at 60 ms
  // and 100 ms gave a boundary jitter of 1.8 to 4.6 ms (99th percentile) and up to 15 ms at
  // worst, against 1.5 ms and 2 ms at worst with these settings (scripts/measure-transmission.sh).
  static constexpr double kSuggestedLatencySeconds = 0.040;
  // Samples per callback. The dot timing does not depend on it (buffers come back when
  // played); 256 (5.8 ms, eight periods in the 50 ms latency) takes a quarter of the wake-ups of
  // 64 and measurably less processor time in the server plugin, and ran as clean under load.
  static constexpr unsigned long kFramesPerCallback = 256;
  // Buffers that can be with the audio thread at once; more written ones wait on the
  // user-interface thread and are passed on as buffers come back.
  static constexpr size_t kRingCapacity = 256;

  // What the stream asks of the host. The window program's small queue needs the low latency;
  // a program that queues seconds ahead (the beacon) takes fewer, larger callbacks, which cost
  // the host far fewer wake-ups.
  struct StreamSettings {
    double suggestedLatencySeconds = kSuggestedLatencySeconds;
    unsigned long framesPerCallback = kFramesPerCallback;
  };
  static constexpr StreamSettings largeBufferStream() { return {0.5, 4096}; }

  explicit PortAudioWave(plat::Toolkit& toolkit);
  PortAudioWave(plat::Toolkit& toolkit, StreamSettings settings);
  ~PortAudioWave() override;
  PortAudioWave(const PortAudioWave&) = delete;
  PortAudioWave& operator=(const PortAudioWave&) = delete;

  std::vector<std::string> outputDeviceNames() override;
  bool open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify) override;
  bool openRefilling(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify,
                     plat::WaveRefill& refill) override;
  void write(plat::WaveBuffer* buffer) override;
  void reset() override;
  bool close() override;
  bool isOpen() const override;
  uint64_t underrunCount() const override;

  uint64_t starvationCount() const;
  uint64_t hostUnderflowCount() const;
  // The open device's PortAudio name (the default device's own name for -1); empty when closed.
  std::string openDeviceName() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::pa
