#include "platform/win32/win32_wave.h"

// windows.h first: the other system headers need its types.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>

#include "platform/timer_table.h"

namespace vt::win32 {

namespace {

constexpr DWORD kWatchPeriodMs = 100;  // the device thread looks for a stall this often
// The device starts once the program's first writes have been queued: when none has come for
// this long. (A write takes a fraction of a millisecond under Wine: started by the first of 148,
// the device ran dry before the last was queued.)
constexpr int64_t kStartAfterWritesUs = 2000;
constexpr DWORD kThreadWaitMs = 1000;  // the longest reset(), close() or the end wait for it

// A critical section held for a scope.
class Locked {
 public:
  explicit Locked(CRITICAL_SECTION& section) : section_(section) {
    EnterCriticalSection(&section_);
  }
  ~Locked() { LeaveCriticalSection(&section_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

}  // namespace

struct Win32Wave::Impl {
  explicit Impl(Win32Toolkit& tk)
      : toolkit(tk), played(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    InitializeCriticalSection(&lock);
  }
  ~Impl() {
    if (played != nullptr) CloseHandle(played);
    DeleteCriticalSection(&lock);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  struct Slot {
    WAVEHDR header{};
    plat::WaveBuffer* buffer = nullptr;
    uint32_t endSample = 0;  // the device's sample count at this buffer's end, modulo 2^32
  };

  // --- called with `lock` held

  // Queues the buffer behind the others; false when the system refuses it (reported).
  bool writeLocked(plat::WaveBuffer& buffer) {
    Slot& slot = slots[static_cast<size_t>(buffer.index)];
    WAVEHDR& header = slot.header;
    const DWORD bytes = static_cast<DWORD>(buffer.sampleCount) * sizeof(int16_t);
    const bool prepared = (header.dwFlags & WHDR_PREPARED) != 0;
    if (prepared && (header.lpData != reinterpret_cast<LPSTR>(buffer.samples) ||
                     header.dwBufferLength != bytes)) {
      waveOutUnprepareHeader(device, &header, sizeof header);
    }
    if ((header.dwFlags & WHDR_PREPARED) == 0) {
      header = WAVEHDR{};
      header.lpData = reinterpret_cast<LPSTR>(buffer.samples);
      header.dwBufferLength = bytes;
      header.dwUser = static_cast<DWORD_PTR>(buffer.index);
      if (waveOutPrepareHeader(device, &header, sizeof header) != MMSYSERR_NOERROR) {
        fail(plat::WaveFailure::StreamError);
        return false;
      }
    }
    if (streaming && queue.empty()) underruns.fetch_add(1, std::memory_order_relaxed);
    slot.buffer = &buffer;
    slot.endSample = writtenSamples += static_cast<uint32_t>(buffer.sampleCount);
    if (waveOutWrite(device, &header, sizeof header) != MMSYSERR_NOERROR) {
      fail(plat::WaveFailure::StreamError);
      return false;
    }
    streaming = true;
    queue.push_back(buffer.index);
    lastWriteUs = plat::steadyNowUs();
    return true;
  }

  // Reported once per open; the device plays nothing more (paused), and reset() and close()
  // work on it as on any other.
  void fail(plat::WaveFailure why) {
    if (noMoreReports) return;
    noMoreReports = true;
    waveOutPause(device);
    postToNativeWindow(notify, {plat::kMsgWaveFailed, 0, static_cast<int64_t>(why)});
  }

  bool firstPlayedLocked() const {
    return !queue.empty() &&
           (slots[static_cast<size_t>(queue.front())].header.dwFlags & WHDR_DONE) != 0;
  }

  // Hands back the first buffer of the queue in the same hold of `lock` that takes it out: a
  // buffer out of the queue and not yet handed back is one being refilled, which reset() waits
  // for.
  void handBackFirstLocked() {
    const int index = queue.front();
    queue.pop_front();
    handBackLocked(index);
  }

  void handBackLocked(int index) {
    postToNativeWindow(notify, {plat::kMsgWaveDone, 0, index});
    --owned;  // after the post: close() then finds its kMsgWaveClose behind this one
  }

  // --- the device thread

  static DWORD WINAPI threadMain(LPVOID self) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    static_cast<Impl*>(self)->run();
    return 0;
  }

  void run() {
    int64_t lastProgressUs = plat::steadyNowUs();
    while (!quit.load(std::memory_order_acquire)) {
      WaitForSingleObject(played, starting ? 1 : kWatchPeriodMs);
      while (takePlayed()) lastProgressUs = plat::steadyNowUs();
      const Locked held(lock);
      if (starting) {
        if (queue.empty() || plat::steadyNowUs() - lastWriteUs < kStartAfterWritesUs) continue;
        starting = false;
        waveOutRestart(device);
        lastProgressUs = plat::steadyNowUs();
      }
      if (queue.empty()) {
        lastProgressUs = plat::steadyNowUs();
      } else if (plat::steadyNowUs() - lastProgressUs >= int64_t{plat::kWaveStallMs} * 1000) {
        fail(plat::WaveFailure::Stalled);
      }
    }
  }

  // The first buffer of the queue if the device has played it: refilled and queued again, or
  // handed back. False when there is none.
  bool takePlayed() {
    int index = 0;
    plat::WaveRefill* filler = nullptr;
    {
      const Locked held(lock);
      if (!firstPlayedLocked()) return false;
      filler = noMoreReports ? nullptr : refill;
      if (filler == nullptr) {
        handBackFirstLocked();
        return true;
      }
      index = queue.front();
      queue.pop_front();
      refilling.store(true, std::memory_order_release);
    }
    Slot& slot = slots[static_cast<size_t>(index)];
    const bool refilled = filler->refill(*slot.buffer, heardAtUs(slot));
    const Locked held(lock);
    refilling.store(false, std::memory_order_release);
    // A reset that came meanwhile wants it back.
    if (!refilled || refill == nullptr || noMoreReports || !writeLocked(*slot.buffer)) {
      handBackLocked(index);
    }
    return true;
  }

  // When the buffer's last sample was heard: now, less what has been played past it since.
  int64_t heardAtUs(const Slot& slot) {
    const int64_t nowUs = plat::steadyNowUs();
    int64_t heardUs = nowUs;
    MMTIME position{};
    position.wType = TIME_SAMPLES;
    if (waveOutGetPosition(device, &position, sizeof position) == MMSYSERR_NOERROR &&
        position.wType == TIME_SAMPLES) {
      const auto past = static_cast<int32_t>(position.u.sample - slot.endSample);
      if (past > 0) heardUs -= int64_t{past} * 1000000 / sampleRate;
    }
    heardUs = std::clamp(heardUs, lastHeardUs, nowUs);
    lastHeardUs = heardUs;
    return heardUs;
  }

  bool startThread() {
    quit.store(false, std::memory_order_release);
    thread = CreateThread(nullptr, 0, threadMain, this, 0, nullptr);
    return thread != nullptr;
  }
  void stopThread() {
    if (thread == nullptr) return;
    quit.store(true, std::memory_order_release);
    SetEvent(played);
    WaitForSingleObject(thread, kThreadWaitMs);
    CloseHandle(thread);
    thread = nullptr;
  }

  // Until no refill runs: each takes microseconds.
  void waitForRefill() const {
    const int64_t untilUs = plat::steadyNowUs() + int64_t{kThreadWaitMs} * 1000;
    while (refilling.load(std::memory_order_acquire) && plat::steadyNowUs() < untilUs) Sleep(0);
  }

  void unprepareAll() {
    for (Slot& slot : slots) {
      if ((slot.header.dwFlags & WHDR_PREPARED) != 0) {
        waveOutUnprepareHeader(device, &slot.header, sizeof slot.header);
      }
    }
  }

  Win32Toolkit& toolkit;
  HANDLE played;  // signalled by the system for every buffer played, and to wake the thread
  HANDLE thread = nullptr;
  std::atomic<bool> quit{false};
  std::atomic<bool> refilling{false};  // the device thread is inside refill()
  std::atomic<uint64_t> underruns{0};
  std::vector<std::string> names;

  // Shared by the two threads, under `lock`.
  CRITICAL_SECTION lock;
  HWAVEOUT device = nullptr;
  void* notify = nullptr;              // the notify window's HWND
  plat::WaveRefill* refill = nullptr;  // none after reset()
  bool noMoreReports = false;          // after a failure was reported, or after a reset
  bool streaming = false;
  std::atomic<bool> starting{false};  // paused until the first writes are queued
  int64_t lastWriteUs = 0;
  int sampleRate = 44100;
  uint32_t writtenSamples = 0;  // since open() or reset(), modulo 2^32
  int64_t lastHeardUs = 0;
  std::deque<int> queue;  // the queued buffers' indexes, in queue order
  size_t owned = 0;       // buffers written and not yet handed back
  std::array<Slot, kMaxBuffers> slots{};
};

Win32Wave::Win32Wave(Win32Toolkit& toolkit) : impl_(std::make_unique<Impl>(toolkit)) {}

Win32Wave::~Win32Wave() {
  if (impl_->device == nullptr) return;
  reset();
  impl_->stopThread();
  impl_->unprepareAll();
  waveOutClose(impl_->device);
}

std::vector<std::string> Win32Wave::outputDeviceNames() {
  if (impl_->device != nullptr) return impl_->names;
  std::vector<std::string> names;
  const UINT count = waveOutGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEOUTCAPSA caps{};
    names.push_back(waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname
                                                                                  : "");
  }
  impl_->names = names;
  return names;
}

bool Win32Wave::open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify) {
  if (impl_->device != nullptr || impl_->played == nullptr) return false;
  void* window = impl_->toolkit.nativeWindow(notify);
  if (window == nullptr) return false;
  const std::vector<std::string> names = outputDeviceNames();
  UINT device = WAVE_MAPPER;
  if (deviceIndex != -1) {
    if (deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= names.size()) return false;
    device = static_cast<UINT>(deviceIndex);
  }
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(format.channels);
  wave.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
  wave.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
  wave.nBlockAlign = static_cast<WORD>(format.channels * format.bitsPerSample / 8);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  HWAVEOUT handle = nullptr;
  if (waveOutOpen(&handle, device, &wave, reinterpret_cast<DWORD_PTR>(impl_->played), 0,
                  CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    return false;
  }
  {
    const Locked held(impl_->lock);
    impl_->device = handle;
    impl_->notify = window;
    impl_->refill = nullptr;
    impl_->noMoreReports = false;
    impl_->streaming = false;
    impl_->sampleRate = std::max(format.sampleRate, 1);
    impl_->writtenSamples = 0;
    impl_->lastHeardUs = plat::steadyNowUs();
    impl_->queue.clear();
    impl_->owned = 0;
    impl_->starting = waveOutPause(handle) == MMSYSERR_NOERROR;
  }
  impl_->underruns.store(0, std::memory_order_relaxed);
  if (!impl_->startThread()) {
    waveOutClose(handle);
    impl_->device = nullptr;
    return false;
  }
  postToNativeWindow(window, {plat::kMsgWaveOpen, 0, 0});
  return true;
}

bool Win32Wave::openRefilling(int deviceIndex, const plat::WaveFormat& format,
                              plat::WindowId notify, plat::WaveRefill& refill) {
  if (!open(deviceIndex, format, notify)) return false;
  const Locked held(impl_->lock);
  impl_->refill = &refill;
  return true;
}

void Win32Wave::write(plat::WaveBuffer* buffer) {
  if (buffer == nullptr || buffer->index < 0 || buffer->index >= kMaxBuffers) return;
  const Locked held(impl_->lock);
  if (impl_->device == nullptr) return;
  if (impl_->writeLocked(*buffer)) ++impl_->owned;
}

void Win32Wave::reset() {
  {
    const Locked held(impl_->lock);
    if (impl_->device == nullptr) return;
    impl_->refill = nullptr;      // no refill starts from here on
    impl_->noMoreReports = true;  // no failure is reported after a reset
    impl_->streaming = false;
  }
  impl_->waitForRefill();
  waveOutReset(impl_->device);
  // The system has marked every queued buffer played: they are handed back here, in queue order,
  // not whenever the device thread next runs, so that a close() right after reset() succeeds
  // however the threads are scheduled.
  const Locked held(impl_->lock);
  while (impl_->firstPlayedLocked()) impl_->handBackFirstLocked();
  impl_->writtenSamples = 0;
}

bool Win32Wave::close() {
  {
    const Locked held(impl_->lock);
    if (impl_->device == nullptr || impl_->owned > 0) return false;
    impl_->unprepareAll();
    if (waveOutClose(impl_->device) != MMSYSERR_NOERROR) return false;
    impl_->device = nullptr;
    impl_->streaming = false;
  }
  impl_->stopThread();
  postToNativeWindow(impl_->notify, {plat::kMsgWaveClose, 0, 0});
  return true;
}

bool Win32Wave::isOpen() const {
  return impl_->device != nullptr;
}

uint64_t Win32Wave::underrunCount() const {
  return impl_->underruns.load(std::memory_order_relaxed);
}

}  // namespace vt::win32
