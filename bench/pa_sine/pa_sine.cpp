// The yardstick for the transmission's processor time: about the least a program can do to play
// a sine through PortAudio. A callback of 64 frames computes the sine sample by sample; nothing
// else runs. scripts/measure-transmission.sh plays it into the same sink as the program, in the
// same run, and quotes the program's processor time as a multiple of this one's.
//
//   bench_pa_sine [--device NAME] [--gain G] [--freq HZ]
//
// Plays from the device named NAME (default "pulse"), 16-bit mono at 44100 Hz, with the
// latency the program asks for, until SIGINT or SIGTERM; then prints one line:
//   reference: seconds=S cpu_seconds=C cpu_percent_of_core=P callbacks=N underflows=U
//              output_ahead_ms=A
// where A is how far ahead of the callback its samples are heard, on average (the host's own
// buffering, which the program's queue of 214.8 ms includes).
// The measurement plays it at gain 0: the sine is computed and handed over all the same (the
// client's work does not depend on the values), and the recording of the sink stays the
// program's own.
#include <portaudio.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "platform/portaudio/portaudio_wave.h"

namespace {

constexpr double kSampleRateHz = 44100;
constexpr unsigned long kFramesPerCallback = 64;

struct Sine {
  double phase = 0;
  double step = 0;
  double amplitude = 0;
  uint64_t callbacks = 0;
  uint64_t underflows = 0;
  double aheadSeconds = 0;  // sum over the callbacks of how far ahead of now their output plays
};

int play(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
         PaStreamCallbackFlags flags, void* data) {
  Sine& s = *static_cast<Sine*>(data);
  auto* out = static_cast<int16_t*>(output);
  for (unsigned long i = 0; i < frames; ++i) {
    out[i] = static_cast<int16_t>(std::lrint(std::sin(s.phase) * s.amplitude));
    s.phase += s.step;
    if (s.phase > 2 * std::numbers::pi) s.phase -= 2 * std::numbers::pi;
  }
  ++s.callbacks;
  s.aheadSeconds += time->outputBufferDacTime - time->currentTime;
  if ((flags & paOutputUnderflow) != 0) ++s.underflows;
  return paContinue;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

PaDeviceIndex findDevice(const std::string& name) {
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info != nullptr && info->maxOutputChannels > 0 && name == info->name) return i;
  }
  return paNoDevice;
}

int usage() {
  std::fprintf(stderr, "usage: bench_pa_sine [--device NAME] [--gain G] [--freq HZ]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string deviceName = "pulse";
  double gain = 0.3;
  double freqHz = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--device") {
      deviceName = argv[i + 1];
    } else if (option == "--gain") {
      gain = std::atof(argv[i + 1]);
    } else if (option == "--freq") {
      freqHz = std::atof(argv[i + 1]);
    } else {
      return usage();
    }
  }
  if (argc % 2 == 0) return usage();

  // The stop signals are taken by sigwait below; PortAudio's threads inherit the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  if (Pa_Initialize() != paNoError) return 1;
  const PaDeviceIndex device = findDevice(deviceName);
  if (device == paNoDevice) {
    std::fprintf(stderr, "bench_pa_sine: no output device \"%s\"\n", deviceName.c_str());
    Pa_Terminate();
    return 1;
  }
  Sine sine;
  sine.step = 2 * std::numbers::pi * freqHz / kSampleRateHz;
  sine.amplitude = gain * 32767;
  const PaStreamParameters output{device, 1, paInt16,
                                  vt::pa::PortAudioWave::kSuggestedLatencySeconds, nullptr};
  PaStream* stream = nullptr;
  if (Pa_OpenStream(&stream, nullptr, &output, kSampleRateHz, kFramesPerCallback, paClipOff, &play,
                    &sine) != paNoError) {
    Pa_Terminate();
    return 1;
  }
  const double cpuBefore = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Pa_StartStream(stream);
  int signal = 0;
  sigwait(&stop, &signal);
  Pa_StopStream(stream);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds() - cpuBefore;
  Pa_CloseStream(stream);
  Pa_Terminate();
  std::printf(
      "reference: seconds=%.2f cpu_seconds=%.3f cpu_percent_of_core=%.3f callbacks=%llu "
      "underflows=%llu output_ahead_ms=%.1f\n",
      seconds, cpu, 100 * cpu / seconds, static_cast<unsigned long long>(sine.callbacks),
      static_cast<unsigned long long>(sine.underflows),
      sine.callbacks > 0 ? 1000 * sine.aheadSeconds / static_cast<double>(sine.callbacks) : 0.0);
  return 0;
}
