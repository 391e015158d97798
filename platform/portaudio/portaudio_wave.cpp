#include "platform/portaudio/portaudio_wave.h"

#include <alsa/asoundlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/portaudio/device_thread.h"
#include "platform/portaudio/spsc_ring.h"

namespace vt::pa {
namespace {

using Clock = std::chrono::steady_clock;

double secondsNow() noexcept {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// A host that reports its output time more than this far ahead is not believed; its buffers
// then come back as soon as they are copied.
constexpr double kMaxOutputAheadSeconds = 2.0;
// How fast the estimate of "stream position -> time it is heard" follows the host's reports:
// slow enough to smooth out their noise (about a millisecond from PulseAudio), fast enough to
// follow the sound card's clock and the latency settling in the first second. Measured here:
// 0.1 to 1 s gave the same evenness of returned buffers; 4 s and more gave worse.
constexpr double kOutputTimeConstantSeconds = 0.5;
constexpr double kStartupSeconds = 0.1;
// Heard buffers are handed back (and so refilled) up to this long after they were heard, a few
// at a time, to spare the user-interface thread a wake for each. The state that fills each is
// the one it was heard in all the same: the toolkit runs the relay before every tick and every
// input of the user, which hands back whatever has been heard by then first. The price is the
// same span off the queue's slack for a busy thread. Measured here (60 s, 100 ms dots): one
// wake per buffer, 690 wakes a second, cost the user-interface thread about 3.4 % of a core;
// 10 ms, about 100 wakes, 1.5 %; 15 ms, about 74 wakes, 1.2 %, with 150-ms stalls still
// gap-free (214.8 ms queued, 40 ms of it in the host).
constexpr double kRefillSlackSeconds = 0.015;
// How soon the relay looks again when no finished buffer is waiting (at the start, and after the
// queue has run out), so that it sees the first one come, and a stream that failed.
constexpr double kIdleSeconds = 0.005;
// The same while the device refills its buffers itself: none comes back until the stream stops,
// so the relay only watches the stream (a failure releases the transmitter within this).
constexpr double kWatchSeconds = 0.1;

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// ALSA prints "cannot find card" and similar lines to stderr while PortAudio probes devices on
// a machine without sound cards, and the JACK client library prints that no server runs. Both
// libraries take a process-wide message handler; JACK is reached through the symbol table
// because only PortAudio links it, and only when PortAudio was built with it.
#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker: some libraries that ALSA's plugins bring in (the AC-3 plugin's
// codecs) allocate in their constructors for the life of the process, and ALSA unloads them
// again after probing, which leaves that memory looking leaked and unnamed. Keeping ALSA's
// plugins loaded keeps it reachable. Only in sanitizer builds: elsewhere nothing looks.
void keepAlsaPluginsLoaded() {
  Dl_info alsa{};
  if (dladdr(reinterpret_cast<void*>(&snd_pcm_open), &alsa) == 0 || alsa.dli_fname == nullptr) {
    return;
  }
  std::string dir = alsa.dli_fname;
  dir = dir.substr(0, dir.rfind('/')) + "/alsa-lib";
  if (DIR* plugins = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(plugins)) {
      const std::string name = entry->d_name;
      if (name.starts_with("libasound_module_") && name.ends_with(".so")) {
        dlopen((dir + "/" + name).c_str(), RTLD_NOW | RTLD_NODELETE);
      }
    }
    closedir(plugins);
  }
}
#else
void keepAlsaPluginsLoaded() {}
#endif

void silenceAudioLibraries() {
  snd_lib_error_set_handler(&ignoreAlsaMessage);
  using SetHandler = void (*)(void (*)(const char*));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (void* symbol = dlsym(RTLD_DEFAULT, name)) {
      reinterpret_cast<SetHandler>(symbol)(&ignoreJackMessage);
    }
  }
}

// How long a stream's callback may stay away while it is started before the device counts as
// stalled (the host's thread is stuck, in a frozen sound server for one).
constexpr double kStallSeconds = plat::kWaveStallMs / 1000.0;
// How long the user-interface thread waits for the sound library. Reading the device list
// restarts the library (0.1 s here at a load of 11, 0.7-1.5 s at a load of 33 on 15 cores); a
// list that is not read in time is the one read last, so the sound card dialog comes within a
// second even from a frozen server. An open that is not answered in time fails the "Turn On",
// so it is given longer: a healthy server on a loaded machine must not fail it.
constexpr std::chrono::milliseconds kListWait{800};
constexpr std::chrono::milliseconds kOpenWait{1500};

int64_t nanosecondsNow() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The order of device numbers: the sound server's own outputs first, so that device 0 (the
// choice at start-up) plays through the desktop's server, which holds the cards themselves.
int deviceRank(const std::string& name) {
  static const char* const kServerOutputs[] = {"default", "pulse", "pipewire"};
  for (int rank = 0; rank < 3; ++rank) {
    if (name == kServerOutputs[rank]) return rank;
  }
  return 3;
}

// The sound library and its device list. Only the device thread touches it.
struct Library {
  bool initialised = false;
  bool stale = false;                  // read the list afresh before the next open
  std::vector<PaDeviceIndex> devices;  // PortAudio index of device number k
  std::vector<std::string> names;

  void start() {
    initialised = Pa_Initialize() == paNoError;
    stale = false;
    devices.clear();
    names.clear();
    if (!initialised) return;
    std::vector<std::pair<int, PaDeviceIndex>> outputs;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info != nullptr && info->maxOutputChannels > 0) {
        outputs.emplace_back(deviceRank(info->name), i);
      }
    }
    std::stable_sort(outputs.begin(), outputs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [rank, index] : outputs) {
      devices.push_back(index);
      names.emplace_back(Pa_GetDeviceInfo(index)->name);
    }
  }
  void stop() {
    if (initialised) Pa_Terminate();
    initialised = false;
  }
  void restart() {
    stop();
    start();
  }
};

}  // namespace

// One open PortAudio stream and everything its callback touches. Shared by the user-interface
// thread and the device thread's jobs; a stream that the device thread cannot close lives on
// with it.
struct Stream {
  struct Finished {
    plat::WaveBuffer* buffer = nullptr;
    double heardAtSeconds = 0.0;  // steady clock
  };

  PaStream* pa = nullptr;
  double sampleRate = 44100.0;
  // Refills heard buffers on the audio thread; set before the stream first starts, cleared by
  // a reset while detached.
  plat::WaveRefill* refill = nullptr;

  // Between the threads.
  SpscRing<plat::WaveBuffer*, PortAudioWave::kRingCapacity> queued;  // UI -> audio
  SpscRing<Finished, PortAudioWave::kRingCapacity> finished;         // audio -> UI
  std::atomic<uint64_t> starvations{0};
  std::atomic<uint64_t> hostUnderflows{0};
  // Detached, the callback plays silence and touches nothing else: no buffer of the program,
  // no ring. inCallback tells the user-interface thread when a callback that began attached has
  // returned (both sequentially consistent: one of the two threads sees the other's store).
  std::atomic<bool> detached{true};
  std::atomic<bool> inCallback{false};
  std::atomic<int64_t> lastCallbackNs{0};  // steady clock
  std::atomic<bool> ended{false};          // the stream ended without being asked to
  std::atomic<bool> stopping{false};       // a stop was asked for: its end is no failure
  std::atomic<int64_t> failure{0};         // a plat::WaveFailure once one is found

  // Attaching (device thread) and detaching (user-interface thread) under this lock, so that a
  // start that was overtaken by a reset never attaches.
  std::mutex control;
  uint64_t startToken = 0;

  // Audio thread while attached; the thread that attaches or detaches otherwise.
  // With a refill: buffers copied to the host, waiting to be heard, then refilled and ready to
  // play again (ahead of those queued after them).
  SpscRing<Finished, PortAudioWave::kRingCapacity> copied;
  SpscRing<plat::WaveBuffer*, PortAudioWave::kRingCapacity> ready;
  plat::WaveBuffer* current = nullptr;
  int offset = 0;  // samples of `current` already copied
  bool starved = false;
  uint64_t framesPlayed = 0;
  uint64_t outputReports = 0;
  bool audioThreadNamed = false;
  double outputOffsetSeconds = 0.0;
  // The time the last finished buffer is heard: the next one is never heard before it, though
  // the estimate of the host's delay may fall by more than a buffer between two callbacks (a
  // refill would then take the settings of an earlier time, and one buffer of a new dot would
  // sound the dot before it).
  double lastHeardAtSeconds = 0.0;

  void noteFailure(plat::WaveFailure cause) {
    int64_t none = 0;
    failure.compare_exchange_strong(none, static_cast<int64_t>(cause));
  }

  // On the device thread: starts the callback with a fresh audio state, unless a reset or a
  // close came after the start that asked for it.
  void attach(uint64_t token) {
    {
      const std::lock_guard lock(control);
      if (token != startToken) return;
      current = nullptr;
      offset = 0;
      starved = false;
      framesPlayed = 0;
      outputReports = 0;
      lastHeardAtSeconds = 0.0;
      audioThreadNamed = false;  // each start may run the callback on a new thread
      detached.store(false);
    }
    if (Pa_StartStream(pa) != paNoError) noteFailure(plat::WaveFailure::StreamError);
  }

  // On the user-interface thread: from its return on no callback touches the program's buffers
  // or the rings. Waits at most for one callback to return, which never waits itself.
  void detach() {
    {
      const std::lock_guard lock(control);
      ++startToken;
      stopping.store(true);
      detached.store(true);
    }
    while (inCallback.load()) std::this_thread::yield();
  }

  static int callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                      void* self) {
    Stream& s = *static_cast<Stream*>(self);
    auto* out = static_cast<int16_t*>(output);
    s.inCallback.store(true);
    if (s.detached.load()) {
      std::memset(out, 0, frames * sizeof(int16_t));
    } else {
      s.lastCallbackNs.store(nanosecondsNow(), std::memory_order_relaxed);
      s.play(out, frames, time, flags);
    }
    s.inCallback.store(false);
    return paContinue;
  }

  // PortAudio's thread has ended, by a stop of ours or by itself (the host went away).
  static void onFinished(void* self) {
    Stream& s = *static_cast<Stream*>(self);
    if (!s.stopping.load()) s.ended.store(true);
  }

  // The audio thread. Refills, copies, counts and hands back; nothing else.
  void play(int16_t* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
            PaStreamCallbackFlags flags) noexcept {
    if (!audioThreadNamed) {  // a name in the system's thread list, for measurements
      pthread_setname_np(pthread_self(), "vt-wave-audio");
      audioThreadNamed = true;
    }
    if ((flags & paOutputUnderflow) != 0) hostUnderflows.fetch_add(1, std::memory_order_relaxed);
    trackOutputTime(time, frames);
    if (refill != nullptr) refillHeard();
    const auto wanted = static_cast<size_t>(frames);  // mono: a sample per frame
    size_t done = 0;
    while (done < wanted) {
      if (current == nullptr) {
        std::optional<plat::WaveBuffer*> next = ready.pop();
        if (!next) next = queued.pop();
        if (!next) {
          std::memset(out + done, 0, (wanted - done) * sizeof(int16_t));
          if (!starved) starvations.fetch_add(1, std::memory_order_relaxed);
          starved = true;
          break;
        }
        current = *next;
        offset = 0;
        starved = false;
      }
      const size_t left = static_cast<size_t>(std::max(current->sampleCount - offset, 0));
      const size_t n = std::min(wanted - done, left);
      std::memcpy(out + done, current->samples + offset, n * sizeof(int16_t));
      done += n;
      offset += static_cast<int>(n);
      if (offset >= current->sampleCount) {
        const double endFrame = static_cast<double>(framesPlayed) + static_cast<double>(done);
        lastHeardAtSeconds =
            std::max(lastHeardAtSeconds, outputOffsetSeconds + endFrame / sampleRate);
        const Finished f{current, lastHeardAtSeconds};
        (refill != nullptr ? copied : finished).push(f);
        current = nullptr;
      }
    }
    framesPlayed += frames;
  }

  // Every buffer heard by now, in the order heard: refilled with the sound published by the time
  // it was heard and ready to play again, or, declined, on its way back to
  // the program. The buffers already queued have been taken in first, so a refilled one plays after
  // them.
  void refillHeard() noexcept {
    while (const std::optional<plat::WaveBuffer*> b = queued.pop()) ready.push(*b);
    const double now = secondsNow();
    for (const Finished* f = copied.front(); f != nullptr && f->heardAtSeconds <= now;
         f = copied.front()) {
      const Finished heard = *f;
      copied.pop();
      const auto heardAtUs = static_cast<int64_t>(std::llround(heard.heardAtSeconds * 1e6));
      if (refill->refill(*heard.buffer, heardAtUs)) {
        ready.push(heard.buffer);
      } else {
        finished.push(heard);
      }
    }
  }

  // Keeps outputOffsetSeconds such that frame p of the stream is heard at
  // outputOffsetSeconds + p / sampleRate on the steady clock.
  void trackOutputTime(const PaStreamCallbackTimeInfo* time, unsigned long frames) noexcept {
    const double now = secondsNow();
    double heard = now;
    if (time != nullptr && time->outputBufferDacTime > 0 && time->currentTime > 0) {
      const double ahead = time->outputBufferDacTime - time->currentTime;
      if (ahead >= 0 && ahead < kMaxOutputAheadSeconds) heard = now + ahead;
    }
    const double offsetNow = heard - static_cast<double>(framesPlayed) / sampleRate;
    // The callbacks that fill the host's buffer at the start report a time some 25 ms off
    // (PulseAudio here): until a tenth of a second has been taken, only the latest report counts;
    // then a plain mean until a time constant's worth has come in, then a moving one.
    if (static_cast<double>(framesPlayed) < sampleRate * kStartupSeconds) {
      outputOffsetSeconds = offsetNow;
      return;
    }
    ++outputReports;
    const double weight =
        std::max(static_cast<double>(frames) / (sampleRate * kOutputTimeConstantSeconds),
                 1.0 / static_cast<double>(outputReports));
    outputOffsetSeconds += (offsetNow - outputOffsetSeconds) * std::min(weight, 1.0);
  }
};

struct PortAudioWave::Impl {
  Impl(plat::Toolkit& tk, StreamSettings streamSettings)
      : toolkit(tk), settings(streamSettings), library(std::make_shared<Library>()) {
    silenceAudioLibraries();
    keepAlsaPluginsLoaded();
    device.post([lib = library] { lib->start(); });
    wake = toolkit.createTimedWakeChannel([this] { relay(); });
  }

  ~Impl() {
    if (stream) {
      stream->detach();
      closeOnDeviceThread(Stop::Abort);
    }
    device.post([lib = library] { lib->stop(); });
    // The device thread, destroyed first of the members, waits for these a second at most.
  }

  // open() with or without a refill.
  bool open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notifyWindow,
            plat::WaveRefill* refill);

  void post(uint32_t id, int64_t lParam = 0) { toolkit.postMessage(notify, {id, 0, lParam}); }

  void handBack(const plat::WaveBuffer* buffer) { post(plat::kMsgWaveDone, buffer->index); }

  // Moves written buffers to the audio thread as far as the rings have room. inFlight counts
  // every buffer from here until its kMsgWaveDone is delivered or posted, so the finished ring
  // never fills.
  void feed() {
    while (!waiting.empty() && inFlight < kRingCapacity) {
      stream->queued.push(waiting.front());
      waiting.pop_front();
      ++inFlight;
    }
  }

  // On the user-interface thread: at the time set last, after a wake, and before every timer
  // tick and every input of the user (toolkit.h).
  void relay() {
    if (!stream) return;
    watch();
    if (!started) {
      // write() asked for the start; it comes here, after the handler that wrote has returned,
      // so that the program's first burst of writes is queued before the first callback.
      if (inFlight == 0) return;
      startStream();
    }
    handBackHeard();
    if (!stream || !started) return;  // a handler has reset or closed the device
    feed();
    // Next time: when the oldest buffer not yet handed back has been heard for the slack; while
    // none is coming, soon, to see the first one and to watch the stream; while the device
    // refills, only to watch the stream.
    const Stream::Finished* first = stream->finished.front();
    const double idle = stream->refill != nullptr ? kWatchSeconds : kIdleSeconds;
    const double at = first ? first->heardAtSeconds + kRefillSlackSeconds : secondsNow() + idle;
    if (at != armedAtSeconds) {
      armedAtSeconds = at;
      wake->wakeAfter(
          std::chrono::nanoseconds(static_cast<int64_t>(std::max(at - secondsNow(), 0.0) * 1e9)));
    }
  }

  // A stream that ended by itself, or whose callback stayed away too long, has failed; the
  // failure is reported once.
  void watch() {
    Stream& s = *stream;
    if (!watching) return;
    if (s.ended.load()) s.noteFailure(plat::WaveFailure::HostGone);
    if (started &&
        static_cast<double>(nanosecondsNow() - s.lastCallbackNs.load()) / 1e9 > kStallSeconds) {
      s.noteFailure(plat::WaveFailure::Stalled);
    }
    if (s.failure.load() == 0) return;
    watching = false;
    device.post([lib = library] { lib->stale = true; });  // the server may come back anew
    post(plat::kMsgWaveFailed, s.failure.load());
  }

  // Every finished buffer whose sound has been heard by now, in device order: delivered at once,
  // or posted behind the hand-backs of a reset that may still be waiting.
  void handBackHeard() {
    const double now = secondsNow();
    const Stream::Finished* first = nullptr;
    while (stream && started && (first = stream->finished.front()) != nullptr &&
           first->heardAtSeconds <= now) {
      const plat::WaveBuffer* buffer = first->buffer;
      stream->finished.pop();
      --inFlight;
      if (postHandBacks) {
        handBack(buffer);
      } else {
        toolkit.sendMessage(notify, {plat::kMsgWaveDone, 0, buffer->index});
      }
    }
  }

  void startStream() {
    started = true;
    stream->stopping.store(false);
    stream->lastCallbackNs.store(nanosecondsNow());  // the stall watch counts from here
    uint64_t token = 0;
    {
      const std::lock_guard lock(stream->control);
      token = ++stream->startToken;
    }
    device.post([s = stream, token] { s->attach(token); });
  }

  // Aborting drops what the host still holds (a reset: nothing more is heard); draining waits
  // for it to be played, about the output latency (a close after the queue ran out, whose last
  // buffers were handed back when the host said they were heard). Either, and the close, may
  // hang on a frozen server: on the device thread, which then keeps the stream.
  enum class Stop { Abort, Drain };
  void closeOnDeviceThread(Stop how) {
    device.post([s = stream, how] {
      if (how == Stop::Abort) {
        Pa_AbortStream(s->pa);
      } else {
        Pa_StopStream(s->pa);
      }
      Pa_CloseStream(s->pa);
    });
    lastStream = std::move(stream);
    started = false;
    watching = false;
  }

  plat::Toolkit& toolkit;
  StreamSettings settings;
  std::unique_ptr<plat::TimedWakeChannel> wake;
  const std::shared_ptr<Library> library;  // the device thread's
  std::vector<std::string> names;          // the device list as last read in time
  // A reading that did not come in time, taken when it has come.
  struct ListReading {
    std::atomic<bool> done{false};
    std::vector<std::string> names;
  };
  std::shared_ptr<ListReading> lateReading;
  void takeLateReading() {
    if (lateReading && lateReading->done.load(std::memory_order_acquire)) {
      names = lateReading->names;
      lateReading.reset();
    }
  }

  // User-interface thread.
  std::shared_ptr<Stream> stream;      // the open stream
  std::shared_ptr<Stream> lastStream;  // the last one closed: its counts stay readable
  std::string deviceName;              // of the open stream
  bool started = false;
  bool watching = false;  // a failure of the open stream is still to be reported
  plat::WindowId notify = plat::kNoWindow;
  std::deque<plat::WaveBuffer*> waiting;  // written, not yet passed to the audio thread
  size_t inFlight = 0;                    // passed to the audio thread, not yet handed back
  // From a reset to the close every hand-back is posted, behind the reset's own.
  bool postHandBacks = false;
  double armedAtSeconds = 0;  // the relay's next time, as last given to the wake channel
  // Last, so that it is destroyed first: its destructor lets the jobs above run out.
  DeviceThread device;
};

PortAudioWave::PortAudioWave(plat::Toolkit& toolkit) : PortAudioWave(toolkit, StreamSettings{}) {}

PortAudioWave::PortAudioWave(plat::Toolkit& toolkit, StreamSettings settings)
    : impl_(std::make_unique<Impl>(toolkit, settings)) {}

PortAudioWave::~PortAudioWave() = default;

std::vector<std::string> PortAudioWave::outputDeviceNames() {
  Impl& d = *impl_;
  d.takeLateReading();
  if (d.stream) return d.names;  // as the open read them, if no reading came after it
  auto reading = std::make_shared<Impl::ListReading>();
  if (d.device.run(
          [lib = d.library, reading] {
            lib->restart();
            reading->names = lib->names;
            reading->done.store(true, std::memory_order_release);
          },
          kListWait)) {
    d.names = reading->names;
  } else {
    d.lateReading = reading;  // the next call shows it
  }
  return d.names;
}

bool PortAudioWave::open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify) {
  return impl_->open(deviceIndex, format, notify, nullptr);
}

bool PortAudioWave::openRefilling(int deviceIndex, const plat::WaveFormat& format,
                                  plat::WindowId notify, plat::WaveRefill& refill) {
  return impl_->open(deviceIndex, format, notify, &refill);
}

bool PortAudioWave::Impl::open(int deviceIndex, const plat::WaveFormat& format,
                               plat::WindowId notifyWindow, plat::WaveRefill* refill) {
  Impl& d = *this;
  if (d.stream || !d.wake) return false;
  if (format.bitsPerSample != 16 || format.channels != 1 || format.sampleRate <= 0) return false;

  // The job may outlive this call (a server that does not answer): it keeps what it needs.
  struct Request {
    enum State { Pending, Done, GivenUp };
    std::atomic<int> state{Pending};
    std::shared_ptr<Stream> stream = std::make_shared<Stream>();
    std::string name;
    bool opened = false;
    std::vector<std::string> names;  // the device list the open went by
  };
  auto request = std::make_shared<Request>();
  request->stream->sampleRate = format.sampleRate;
  request->stream->refill = refill;
  const auto job = [lib = d.library, request, deviceIndex, rate = format.sampleRate,
                    settings = d.settings] {
    if (request->state.load() == Request::GivenUp) return;
    if (lib->stale || !lib->initialised) lib->restart();
    request->names = lib->names;
    PaDeviceIndex device = paNoDevice;
    if (!lib->initialised) {
      // nothing to open
    } else if (deviceIndex == -1) {
      device = Pa_GetDefaultOutputDevice();
    } else if (deviceIndex >= 0 && static_cast<size_t>(deviceIndex) < lib->devices.size()) {
      device = lib->devices[static_cast<size_t>(deviceIndex)];
    }
    Stream& s = *request->stream;
    if (device != paNoDevice) {
      const PaStreamParameters output{device, 1, paInt16, settings.suggestedLatencySeconds,
                                      nullptr};
      request->opened = Pa_OpenStream(&s.pa, nullptr, &output, rate, settings.framesPerCallback,
                                      paClipOff | paDitherOff, &Stream::callback, &s) == paNoError;
    }
    if (request->opened) {
      Pa_SetStreamFinishedCallback(s.pa, &Stream::onFinished);
      request->name = Pa_GetDeviceInfo(device)->name;
    } else {
      lib->stale = true;  // a server that has come back is found at the next open
    }
    int pending = Request::Pending;
    if (!request->state.compare_exchange_strong(pending, Request::Done) && request->opened) {
      Pa_CloseStream(s.pa);  // given up on meanwhile: nobody will use it
    }
  };
  d.device.run(job, kOpenWait);
  int pending = Request::Pending;
  if (request->state.compare_exchange_strong(pending, Request::GivenUp)) return false;
  // The list read last, for the sound card dialog while this stream plays (jobs run in order:
  // a reading that came late is older).
  d.names = request->names;
  d.lateReading.reset();
  if (!request->opened) return false;

  d.stream = request->stream;
  d.deviceName = request->name;
  d.notify = notifyWindow;
  d.watching = true;
  d.postHandBacks = false;
  d.post(plat::kMsgWaveOpen);
  return true;
}

void PortAudioWave::write(plat::WaveBuffer* buffer) {
  Impl& d = *impl_;
  if (!d.stream || buffer == nullptr) return;
  d.waiting.push_back(buffer);
  d.feed();
  if (!d.started) d.wake->wake();  // start once the caller's handler has returned
}

void PortAudioWave::reset() {
  Impl& d = *impl_;
  if (!d.stream) return;
  Stream& s = *d.stream;
  d.watching = false;
  d.postHandBacks = true;
  if (d.started) {
    s.detach();
    d.device.post([stream = d.stream] { Pa_AbortStream(stream->pa); });
    d.started = false;
  }
  // Everything back in device order: heard, played, half played, refilled, queued, still
  // waiting here. Detached, the audio thread refills nothing more.
  s.refill = nullptr;
  while (const std::optional<Stream::Finished> f = s.finished.pop()) d.handBack(f->buffer);
  while (const std::optional<Stream::Finished> f = s.copied.pop()) d.handBack(f->buffer);
  if (s.current != nullptr) d.handBack(s.current);
  s.current = nullptr;
  while (const std::optional<plat::WaveBuffer*> b = s.ready.pop()) d.handBack(*b);
  while (const std::optional<plat::WaveBuffer*> b = s.queued.pop()) d.handBack(*b);
  for (const plat::WaveBuffer* b : d.waiting) d.handBack(b);
  d.waiting.clear();
  d.inFlight = 0;
}

bool PortAudioWave::close() {
  Impl& d = *impl_;
  if (!d.stream || d.inFlight > 0 || !d.waiting.empty()) return false;
  const Impl::Stop how = d.started ? Impl::Stop::Drain : Impl::Stop::Abort;
  d.stream->detach();  // every buffer is back: the callback has nothing left to play
  d.closeOnDeviceThread(how);
  d.deviceName.clear();
  d.post(plat::kMsgWaveClose);
  return true;
}

bool PortAudioWave::isOpen() const {
  return impl_->stream != nullptr;
}

uint64_t PortAudioWave::underrunCount() const {
  return starvationCount() + hostUnderflowCount();
}

uint64_t PortAudioWave::starvationCount() const {
  const Stream* s = impl_->stream ? impl_->stream.get() : impl_->lastStream.get();
  return s ? s->starvations.load(std::memory_order_relaxed) : 0;
}

uint64_t PortAudioWave::hostUnderflowCount() const {
  const Stream* s = impl_->stream ? impl_->stream.get() : impl_->lastStream.get();
  return s ? s->hostUnderflows.load(std::memory_order_relaxed) : 0;
}

std::string PortAudioWave::openDeviceName() const {
  return impl_->deviceName;
}

}  // namespace vt::pa
