// The smallest waveOut player of the program's sound: a 1000-Hz sine at -10 dBFS, phase
// continuous, in 148 buffers of 64 samples, each refilled and written again by a thread of its
// own as soon as the system has played it (CALLBACK_EVENT). No window, no timer, nothing else.
// What a recording of it shows that the sine lacks comes from below waveOut.
//
//   wave_sine_win32.exe SECONDS   (scripts/measure-wine-sine.sh runs it under Wine and records it)
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  constexpr int kRate = 44100;
  constexpr int kBuffers = 148;
  constexpr int kSamples = 64;
  constexpr double kAmplitude = 32767 * 0.31622776601683794;  // -10 dBFS
  const double step = 2 * std::numbers::pi * 1000.0 / kRate;
  HANDLE played = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(played), 0,
                  CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "wave_sine_win32: no wave-output device\n");
    return 1;
  }
  std::vector<std::vector<int16_t>> samples(kBuffers, std::vector<int16_t>(kSamples));
  std::vector<WAVEHDR> headers(kBuffers);
  double phase = 0;
  const auto fill = [&](std::vector<int16_t>& buffer) {
    for (int16_t& s : buffer) {
      s = static_cast<int16_t>(std::lround(std::sin(phase) * kAmplitude));
      phase = std::fmod(phase + step, 2 * std::numbers::pi);
    }
  };
  for (int k = 0; k < kBuffers; ++k) {
    fill(samples[k]);
    headers[k].lpData = reinterpret_cast<LPSTR>(samples[k].data());
    headers[k].dwBufferLength = kSamples * sizeof(int16_t);
    waveOutPrepareHeader(device, &headers[k], sizeof headers[k]);
  }
  for (WAVEHDR& header : headers) waveOutWrite(device, &header, sizeof header);
  const int total = static_cast<int>(seconds * kRate / kSamples);
  int next = 0;  // the buffer the device returns next, in queue order
  int underruns = 0;
  for (int written = kBuffers; written < total;) {
    WaitForSingleObject(played, 100);
    // Every buffer back at once: the queue had run dry.
    if (std::all_of(headers.begin(), headers.end(),
                    [](const WAVEHDR& h) { return (h.dwFlags & WHDR_DONE) != 0; })) {
      ++underruns;
    }
    while ((headers[next].dwFlags & WHDR_DONE) != 0) {
      fill(samples[next]);
      waveOutWrite(device, &headers[next], sizeof headers[next]);
      ++written;
      next = (next + 1) % kBuffers;
    }
  }
  Sleep(300);  // the queue plays out
  waveOutReset(device);
  for (WAVEHDR& header : headers) waveOutUnprepareHeader(device, &header, sizeof header);
  waveOutClose(device);
  std::printf("wave_sine_win32: %.1f s played, %d times its queue had run dry\n", seconds,
              underruns);
  return 0;
}
