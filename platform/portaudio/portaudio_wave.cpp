#include "platform/portaudio/portaudio_wave.h"

#include <alsa/asoundlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <portaudio.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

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
// How soon the pacing thread looks again when no played buffer is waiting (at the start, and
// after the queue has run out).
constexpr double kPacerIdleSeconds = 0.001;

// Sleeps `seconds`, or until the event counter `fd` is signalled.
void sleepUntil(int fd, double seconds) {
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(seconds);
  wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
  pollfd stop{fd, POLLIN, 0};
  ppoll(&stop, 1, &wait, nullptr);
}

// An event counter that closes with its owner.
class EventFd {
 public:
  EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;
  int get() const { return fd_; }
  void signal() const {
    const uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }
  void clear() const {
    uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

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

}  // namespace

struct PortAudioWave::Impl {
  struct Finished {
    plat::WaveBuffer* buffer = nullptr;
    double heardAtSeconds = 0.0;  // steady clock
  };

  Impl(plat::Toolkit& tk, StreamSettings streamSettings) : toolkit(tk), settings(streamSettings) {
    silenceAudioLibraries();
    keepAlsaPluginsLoaded();
    initialised = Pa_Initialize() == paNoError;
    readDevices();
    wake = toolkit.createWakeChannel([this] { relay(); });
  }

  ~Impl() {
    if (stream != nullptr) {
      stopStream(Stop::Abort);
      Pa_CloseStream(stream);
    }
    if (initialised) Pa_Terminate();
  }

  void readDevices() {
    devices.clear();
    names.clear();
    if (!initialised) return;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info != nullptr && info->maxOutputChannels > 0) {
        devices.push_back(i);
        names.emplace_back(info->name);
      }
    }
  }

  void post(uint32_t id, int64_t lParam = 0) { toolkit.postMessage(notify, {id, 0, lParam}); }

  void handBack(const plat::WaveBuffer* buffer) { post(plat::kMsgWaveDone, buffer->index); }

  // Moves written buffers to the audio thread as far as the rings have room. inFlight counts
  // every buffer from here until its kMsgWaveDone is posted, so the finished ring never fills.
  void feed() {
    while (!waiting.empty() && inFlight < kRingCapacity) {
      queued.push(waiting.front());
      waiting.pop_front();
      ++inFlight;
    }
  }

  // On the user-interface thread, after a wake.
  void relay() {
    if (stream == nullptr) return;
    if (!started) {
      // write() asked for the start; it comes here, after the handler that wrote has returned,
      // so that the program's first burst of writes is queued before the first callback.
      if (inFlight > 0) startStream();
      return;
    }
    while (const std::optional<plat::WaveBuffer*> b = released.pop()) {
      handBack(*b);
      --inFlight;
    }
    feed();
  }

  void startStream() {
    // The audio thread's own state, set before PortAudio starts that thread.
    current = nullptr;
    offset = 0;
    starved = false;
    framesPlayed = 0;
    outputReports = 0;
    audioThreadNamed = false;  // each start may run the callback on a new thread
    if (Pa_StartStream(stream) != paNoError) return;  // nothing plays; reset() still hands back
    started = true;
    pacer = std::jthread([this](std::stop_token stop) { pace(stop); });
  }

  // Abort drops what the host still holds (a reset: nothing more is heard); otherwise the
  // stop waits for it to be played, about the output latency (a close after the queue ran out,
  // whose last buffers were handed back when the host said they were heard).
  enum class Stop { Abort, Drain };
  void stopStream(Stop how) {
    if (!started) return;
    pacer.request_stop();
    pacerStop.signal();
    pacer.join();
    pacerStop.clear();
    // The callback has returned for good when either call returns.
    if (how == Stop::Abort) {
      Pa_AbortStream(stream);
    } else {
      Pa_StopStream(stream);
    }
    started = false;
  }

  // The pacing thread: moves each finished buffer on to the user-interface thread at the time
  // its last sample is heard, and wakes that thread.
  void pace(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), "vt-wave-pacer");
    // A late wake-up here hands buffers back late, so the next dot's frequency reaches them
    // too: a dot boundary early in the sound. Real-time scheduling was tried and measured no
    // better here (and cost more processor time), so the thread runs at normal priority.
    while (!stop.stop_requested()) {
      const Finished* first = finished.front();
      const double now = secondsNow();
      // Sleep until the first buffer is heard; a stop request cuts the sleep short.
      const double due = first ? first->heardAtSeconds : now + kPacerIdleSeconds;
      if (due > now) {
        sleepUntil(pacerStop.get(), due - now);
        continue;
      }
      bool any = false;
      const double nowSeconds = secondsNow();
      while ((first = finished.front()) != nullptr && first->heardAtSeconds <= nowSeconds) {
        released.push(first->buffer);
        finished.pop();
        any = true;
      }
      if (any) wake->wake();
    }
  }

  static int callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                      void* self) {
    static_cast<Impl*>(self)->play(static_cast<int16_t*>(output), frames, time, flags);
    return paContinue;
  }

  // The audio thread. Copies, counts and hands back; nothing else.
  void play(int16_t* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
            PaStreamCallbackFlags flags) noexcept {
    if (!audioThreadNamed) {  // a name in the system's thread list, for measurements
      pthread_setname_np(pthread_self(), "vt-wave-audio");
      audioThreadNamed = true;
    }
    if ((flags & paOutputUnderflow) != 0) hostUnderflows.fetch_add(1, std::memory_order_relaxed);
    trackOutputTime(time, frames);
    const auto wanted = static_cast<size_t>(frames);  // mono: a sample per frame
    size_t done = 0;
    while (done < wanted) {
      if (current == nullptr) {
        const std::optional<plat::WaveBuffer*> next = queued.pop();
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
        finished.push({current, outputOffsetSeconds + endFrame / sampleRate});
        current = nullptr;
      }
    }
    framesPlayed += frames;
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

  plat::Toolkit& toolkit;
  StreamSettings settings;
  std::unique_ptr<plat::WakeChannel> wake;
  bool initialised = false;
  std::vector<PaDeviceIndex> devices;  // PortAudio index of device number k
  std::vector<std::string> names;

  // User-interface thread.
  PaStream* stream = nullptr;
  PaDeviceIndex device = paNoDevice;  // of the open stream
  bool started = false;
  plat::WindowId notify = plat::kNoWindow;
  double sampleRate = 44100.0;
  std::deque<plat::WaveBuffer*> waiting;  // written, not yet passed to the audio thread
  size_t inFlight = 0;                    // passed to the audio thread, not yet handed back
  std::jthread pacer;
  EventFd pacerStop;  // cuts the pacing thread's sleep short when it is to stop

  // Between the two threads.
  SpscRing<plat::WaveBuffer*, kRingCapacity> queued;    // UI -> audio
  SpscRing<Finished, kRingCapacity> finished;           // audio -> pacer
  SpscRing<plat::WaveBuffer*, kRingCapacity> released;  // pacer -> UI
  std::atomic<uint64_t> starvations{0};
  std::atomic<uint64_t> hostUnderflows{0};

  // Audio thread while started; the user-interface thread only while stopped.
  plat::WaveBuffer* current = nullptr;
  int offset = 0;  // samples of `current` already copied
  bool starved = false;
  uint64_t framesPlayed = 0;
  uint64_t outputReports = 0;
  bool audioThreadNamed = false;
  double outputOffsetSeconds = 0.0;
};

PortAudioWave::PortAudioWave(plat::Toolkit& toolkit) : PortAudioWave(toolkit, StreamSettings{}) {}

PortAudioWave::PortAudioWave(plat::Toolkit& toolkit, StreamSettings settings)
    : impl_(std::make_unique<Impl>(toolkit, settings)) {}

PortAudioWave::~PortAudioWave() = default;

std::vector<std::string> PortAudioWave::outputDeviceNames() {
  Impl& d = *impl_;
  if (d.stream == nullptr) {
    if (d.initialised) Pa_Terminate();
    d.initialised = Pa_Initialize() == paNoError;
    d.readDevices();
  }
  return d.names;
}

bool PortAudioWave::open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify) {
  Impl& d = *impl_;
  if (d.stream != nullptr || !d.initialised || !d.wake) return false;
  if (format.bitsPerSample != 16 || format.channels != 1 || format.sampleRate <= 0) return false;
  PaDeviceIndex device = paNoDevice;
  if (deviceIndex == -1) {
    device = Pa_GetDefaultOutputDevice();
  } else if (deviceIndex >= 0 && static_cast<size_t>(deviceIndex) < d.devices.size()) {
    device = d.devices[static_cast<size_t>(deviceIndex)];
  }
  if (device == paNoDevice) return false;

  const PaStreamParameters output{device, 1, paInt16, d.settings.suggestedLatencySeconds, nullptr};
  d.sampleRate = format.sampleRate;
  PaStream* stream = nullptr;
  if (Pa_OpenStream(&stream, nullptr, &output, format.sampleRate, d.settings.framesPerCallback,
                    paClipOff | paDitherOff, &Impl::callback, &d) != paNoError) {
    return false;
  }
  d.stream = stream;
  d.device = device;
  d.notify = notify;
  d.starvations = 0;
  d.hostUnderflows = 0;
  d.post(plat::kMsgWaveOpen);
  return true;
}

void PortAudioWave::write(plat::WaveBuffer* buffer) {
  Impl& d = *impl_;
  if (d.stream == nullptr || buffer == nullptr) return;
  d.waiting.push_back(buffer);
  d.feed();
  if (!d.started) d.wake->wake();  // start once the caller's handler has returned
}

void PortAudioWave::reset() {
  Impl& d = *impl_;
  if (d.stream == nullptr) return;
  d.stopStream(Impl::Stop::Abort);
  // Everything back in device order: heard, played, half played, queued, still waiting here.
  while (const std::optional<plat::WaveBuffer*> b = d.released.pop()) d.handBack(*b);
  while (const std::optional<Impl::Finished> f = d.finished.pop()) d.handBack(f->buffer);
  if (d.current != nullptr) d.handBack(d.current);
  d.current = nullptr;
  while (const std::optional<plat::WaveBuffer*> b = d.queued.pop()) d.handBack(*b);
  for (const plat::WaveBuffer* b : d.waiting) d.handBack(b);
  d.waiting.clear();
  d.inFlight = 0;
}

bool PortAudioWave::close() {
  Impl& d = *impl_;
  if (d.stream == nullptr || d.inFlight > 0 || !d.waiting.empty()) return false;
  d.stopStream(Impl::Stop::Drain);
  Pa_CloseStream(d.stream);
  d.stream = nullptr;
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
  return impl_->starvations.load(std::memory_order_relaxed);
}

uint64_t PortAudioWave::hostUnderflowCount() const {
  return impl_->hostUnderflows.load(std::memory_order_relaxed);
}

std::string PortAudioWave::openDeviceName() const {
  if (impl_->stream == nullptr) return {};
  const PaDeviceInfo* info = Pa_GetDeviceInfo(impl_->device);
  return info != nullptr ? info->name : std::string();
}

}  // namespace vt::pa
