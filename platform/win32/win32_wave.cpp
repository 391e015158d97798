#include "platform/win32/win32_wave.h"

// windows.h first: the other system headers need its types.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>

namespace vt::win32 {

namespace {

constexpr const char* kWatchClass = "VeltraneWaveWatch";
constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT kWatchPeriodMs = 100;

}  // namespace

struct Win32Wave::Impl {
  explicit Impl(Win32Toolkit& tk) : toolkit(tk) {
    WNDCLASSEXA watchClass{};
    watchClass.cbSize = sizeof watchClass;
    watchClass.lpfnWndProc = watchProc;
    watchClass.hInstance = GetModuleHandleA(nullptr);
    watchClass.lpszClassName = kWatchClass;
    RegisterClassExA(&watchClass);  // fails harmlessly for a second device
    watch = CreateWindowExA(0, kWatchClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    if (watch != nullptr) SetWindowLongPtrA(watch, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Impl() {
    if (watch != nullptr) DestroyWindow(watch);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static LRESULT CALLBACK watchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kWatchTimer) {
      if (auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA))) {
        self->checkProgress();
      }
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

  size_t queuedCount() const {
    return static_cast<size_t>(std::count_if(headers.begin(), headers.end(), [](const auto& e) {
      return (e.second.dwFlags & WHDR_INQUEUE) != 0;
    }));
  }

  void startWatching() {
    handedBackSeen = written - queuedCount();
    lastProgress = GetTickCount64();
    if (watch != nullptr) SetTimer(watch, kWatchTimer, kWatchPeriodMs, nullptr);
  }
  void stopWatching() {
    if (watch != nullptr) KillTimer(watch, kWatchTimer);
  }

  // Stalled: buffers are queued and none has come back for kWaveStallMs.
  void checkProgress() {
    if (device == nullptr || noMoreReports) return;
    const size_t queued = queuedCount();
    const uint64_t handedBack = written - queued;
    const ULONGLONG now = GetTickCount64();
    if (queued == 0 || handedBack != handedBackSeen) {
      handedBackSeen = handedBack;
      lastProgress = now;
    } else if (now - lastProgress >= static_cast<ULONGLONG>(plat::kWaveStallMs)) {
      fail(plat::WaveFailure::Stalled);
    }
  }

  // Reported once per open; the device plays nothing more (paused), and reset() and close()
  // work on it as on any other.
  void fail(plat::WaveFailure why) {
    if (noMoreReports) return;
    noMoreReports = true;
    stopWatching();
    waveOutPause(device);
    toolkit.postMessage(notify, {plat::kMsgWaveFailed, 0, static_cast<int64_t>(why)});
  }

  bool anyQueued() const {
    return std::any_of(headers.begin(), headers.end(), [](const auto& entry) {
      return (entry.second.dwFlags & WHDR_INQUEUE) != 0;
    });
  }

  void unprepareAll() {
    for (auto& [index, header] : headers) {
      if ((header.dwFlags & WHDR_PREPARED) != 0) {
        waveOutUnprepareHeader(device, &header, sizeof header);
      }
    }
  }

  Win32Toolkit& toolkit;
  HWND watch = nullptr;  // a message-only window whose timer looks for a stall
  HWAVEOUT device = nullptr;
  plat::WindowId notify = plat::kNoWindow;
  bool noMoreReports = false;  // after a failure was reported, or after a reset
  uint64_t written = 0;        // buffers written since open()
  uint64_t handedBackSeen = 0;
  ULONGLONG lastProgress = 0;
  // By buffer index; a map keeps each header at its address, also after the device has closed,
  // for the MM_WOM_DONE messages still on their way.
  std::map<int, WAVEHDR> headers;
  std::vector<std::string> names;
  bool streaming = false;
  uint64_t underruns = 0;
};

Win32Wave::Win32Wave(Win32Toolkit& toolkit) : impl_(std::make_unique<Impl>(toolkit)) {}

Win32Wave::~Win32Wave() {
  if (impl_->device == nullptr) return;
  waveOutReset(impl_->device);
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
  if (impl_->device != nullptr) return false;
  const HWND window = static_cast<HWND>(impl_->toolkit.nativeWindow(notify));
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
  if (waveOutOpen(&handle, device, &wave, reinterpret_cast<DWORD_PTR>(window), 0,
                  CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    return false;
  }
  impl_->device = handle;
  impl_->notify = notify;
  impl_->noMoreReports = false;
  impl_->written = 0;
  impl_->streaming = false;
  impl_->underruns = 0;
  impl_->startWatching();
  return true;
}

void Win32Wave::write(plat::WaveBuffer* buffer) {
  if (impl_->device == nullptr || buffer == nullptr) return;
  if (impl_->streaming && !impl_->anyQueued()) ++impl_->underruns;
  WAVEHDR& header = impl_->headers[buffer->index];
  const DWORD bytes = static_cast<DWORD>(buffer->sampleCount) * sizeof(int16_t);
  const bool prepared = (header.dwFlags & WHDR_PREPARED) != 0;
  if (prepared && (header.lpData != reinterpret_cast<LPSTR>(buffer->samples) ||
                   header.dwBufferLength != bytes)) {
    waveOutUnprepareHeader(impl_->device, &header, sizeof header);
  }
  if ((header.dwFlags & WHDR_PREPARED) == 0) {
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(buffer->samples);
    header.dwBufferLength = bytes;
    header.dwUser = static_cast<DWORD_PTR>(buffer->index);
    if (waveOutPrepareHeader(impl_->device, &header, sizeof header) != MMSYSERR_NOERROR) {
      impl_->fail(plat::WaveFailure::StreamError);
      return;
    }
  }
  if (waveOutWrite(impl_->device, &header, sizeof header) == MMSYSERR_NOERROR) {
    impl_->streaming = true;
    ++impl_->written;
  } else {
    impl_->fail(plat::WaveFailure::StreamError);
  }
}

void Win32Wave::reset() {
  if (impl_->device == nullptr) return;
  impl_->streaming = false;
  impl_->stopWatching();  // no failure is reported after a reset
  impl_->noMoreReports = true;
  waveOutReset(impl_->device);
}

bool Win32Wave::close() {
  if (impl_->device == nullptr || impl_->anyQueued()) return false;
  impl_->unprepareAll();
  if (waveOutClose(impl_->device) != MMSYSERR_NOERROR) return false;
  impl_->stopWatching();
  impl_->device = nullptr;
  impl_->streaming = false;
  return true;
}

bool Win32Wave::isOpen() const {
  return impl_->device != nullptr;
}

uint64_t Win32Wave::underrunCount() const {
  return impl_->underruns;
}

}  // namespace vt::win32
