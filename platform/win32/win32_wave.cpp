#include "platform/win32/win32_wave.h"

// windows.h first: the other system headers need its types.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>

namespace vt::win32 {

struct Win32Wave::Impl {
  explicit Impl(Win32Toolkit& tk) : toolkit(tk) {}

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
  HWAVEOUT device = nullptr;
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
  impl_->streaming = false;
  impl_->underruns = 0;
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
    if (waveOutPrepareHeader(impl_->device, &header, sizeof header) != MMSYSERR_NOERROR) return;
  }
  if (waveOutWrite(impl_->device, &header, sizeof header) == MMSYSERR_NOERROR) {
    impl_->streaming = true;
  }
}

void Win32Wave::reset() {
  if (impl_->device == nullptr) return;
  impl_->streaming = false;
  waveOutReset(impl_->device);
}

bool Win32Wave::close() {
  if (impl_->device == nullptr || impl_->anyQueued()) return false;
  impl_->unprepareAll();
  if (waveOutClose(impl_->device) != MMSYSERR_NOERROR) return false;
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
