// veltrane-beacon: the tone pattern on the air, unattended, on the real sound output and serial
// port, with no display.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "beacon/beacon_options.h"
#include "beacon/beacon_runner.h"
#include "beacon/cycle_sound.h"
#include "beacon/plan_checks.h"
#include "plan/tone_file.h"
#include "platform/headless/headless_clock.h"
#include "platform/headless/headless_toolkit.h"
#include "platform/portaudio/portaudio_wave.h"
#include "platform/posix/posix_file_system.h"
#include "platform/qt/qt_serial.h"
#include "tx/ptt_open.h"
#include "tx/radio/radio_ptt.h"

namespace {

using vt::beacon::ExitStatus;

constexpr const char* kProgram = "veltrane-beacon";

void complain(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// The signal handlers reach the event loop through these three, and nothing else.
std::atomic<int> caughtSignal{0};
std::atomic<bool> reloadWanted{false};
std::atomic<vt::plat::WakeChannel*> signalWake{nullptr};
static_assert(std::atomic<vt::plat::WakeChannel*>::is_always_lock_free);

void onReloadSignal(int) {
  reloadWanted = true;
  if (vt::plat::WakeChannel* wake = signalWake.load()) wake->wake();
}

void onEndingSignal(int signal) {
  if (caughtSignal.exchange(signal) != 0) {
    // A second signal while the first is handled: end at once. The port has the hang-up on
    // close set, so the kernel drops its lines as the process goes.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  if (vt::plat::WakeChannel* wake = signalWake.load()) wake->wake();
}

void catchSignals() {
  struct sigaction action {};
  action.sa_handler = &onEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM}) sigaction(s, &action, nullptr);
  action.sa_handler = &onReloadSignal;
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Device number of an output given by number or by (part of) its name; -2 for none. A whole
// name wins over a part of one.
int findOutput(const std::vector<std::string>& names, const std::string& wanted) {
  const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
  if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(), digit)) {
    const long number = wanted.size() < 6 ? std::stol(wanted) : -1;
    return number >= 0 && static_cast<size_t>(number) < names.size() ? static_cast<int>(number)
                                                                     : -2;
  }
  const std::string key = lowered(wanted);
  for (size_t i = 0; i < names.size(); ++i) {
    if (lowered(names[i]) == key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (lowered(names[i]).find(key) != std::string::npos) return static_cast<int>(i);
  }
  return -2;
}

// The ALSA device through which PortAudio reaches a PulseAudio or PipeWire server: it plays to
// the sink that PULSE_SINK names.
constexpr const char* kSoundServerDevice = "pulse";

int exactOutput(const std::vector<std::string>& names, const std::string& wanted) {
  const auto at = std::find(names.begin(), names.end(), wanted);
  return at == names.end() ? -2 : static_cast<int>(at - names.begin());
}

// 1..9 for "COM1".."COM9" (any case), 0 otherwise.
int comNumber(const std::string& port) {
  const std::string p = lowered(port);
  return p.size() == 4 && p.starts_with("com") && p[3] >= '1' && p[3] <= '9' ? p[3] - '0' : 0;
}

void listDevices(vt::pa::PortAudioWave& wave, vt::qtb::QtSerialPorts& serial) {
  std::printf("Sound outputs (--device N or a part of the name):\n");
  const std::vector<std::string> names = wave.outputDeviceNames();
  for (size_t i = 0; i < names.size(); ++i) std::printf("  %zu  %s\n", i, names[i].c_str());
  if (names.empty()) std::printf("  (none)\n");
  std::printf("Serial ports (--port COMn or a device path):\n");
  bool any = false;
  for (int n = 1; n <= 9; ++n) {
    const std::string path = serial.describe(n);
    if (path.empty()) continue;
    std::printf("  COM%d  %s\n", n, path.c_str());
    any = true;
  }
  if (!any) std::printf("  (none)\n");
}

std::string seconds(int64_t samples) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s",
                static_cast<double>(samples) / vt::beacon::BeaconRunner::kSampleRateHz);
  return text;
}

// The tone file's pattern ready to play, or why it cannot be played.
struct ReadPattern {
  std::optional<vt::TonePlan> plan;
  std::string problem;
};

// The key-up lead in samples: --ptt-lead, else the window program's two dots and its queue.
int64_t leadSamples(const vt::beacon::Options& o, const vt::TonePlan& plan) {
  if (o.pttLeadMs) {
    return int64_t{*o.pttLeadMs} * vt::beacon::BeaconRunner::kSampleRateHz / 1000;
  }
  return vt::beacon::keyUpLeadSamples(plan);
}

ReadPattern readPattern(const vt::beacon::Options& o) {
  vt::posix::PosixFileSystem files;
  vt::TonePlan plan;
  if (!vt::loadToneFile(files, o.toneFile, plan)) {
    return {{}, "cannot read the tone file " + o.toneFile};
  }
  if (const std::string problem = vt::beacon::checkPlan(plan); !problem.empty()) {
    return {{}, o.toneFile + ": " + problem};
  }
  const int64_t lead = leadSamples(o, plan);
  if (o.alignMinutes) {
    const int64_t frame = int64_t{*o.alignMinutes} * 60 * vt::beacon::BeaconRunner::kSampleRateHz;
    const int64_t cycle = vt::Transmission(plan, o.levelDb).nominalCycleSamples();
    if (cycle + lead > frame) {
      return {{},
              "the cycle of " + seconds(cycle) + " and its key-up lead of " + seconds(lead) +
                  " do not fit the frame of " + seconds(frame) + " (--align " +
                  std::to_string(*o.alignMinutes) + ")"};
    }
  }
  return {plan, ""};
}

int run(const vt::beacon::Options& o) {
  const ReadPattern pattern = readPattern(o);
  if (!pattern.plan) {
    complain(pattern.problem);
    return vt::beacon::kExitBadInput;
  }
  const int64_t lead = leadSamples(o, *pattern.plan);

  FILE* logFile = stdout;
  if (!o.logPath.empty() && (logFile = std::fopen(o.logPath.c_str(), "a")) == nullptr) {
    complain("cannot write the log file " + o.logPath);
    return vt::beacon::kExitBadInput;
  }
  const auto log = [logFile](const std::string& line) {
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
  };

  vt::headless::HeadlessToolkit toolkit;
  vt::headless::HeadlessClock clock;
  vt::pa::PortAudioWave wave(toolkit, vt::pa::PortAudioWave::largeBufferStream());
  vt::qtb::QtSerialPorts serial;

  // The output by its number or name; else a sound server's sink by its name, reached through
  // the server's ALSA device with PULSE_SINK naming it (only the open can tell that it exists).
  int device = -1;
  std::string soundName = "the default sound output";
  std::string sinkName;
  if (!o.device.empty()) {
    const std::vector<std::string> names = wave.outputDeviceNames();
    device = findOutput(names, o.device);
    if (device >= 0) {
      soundName = "sound output " + std::to_string(device) + " \"" + names[device] + "\"";
    } else if (std::all_of(o.device.begin(), o.device.end(), ::isdigit)) {
      complain("there is no sound output number " + o.device + " (see --list-devices)");
      return vt::beacon::kExitBadInput;
    } else if ((device = exactOutput(names, kSoundServerDevice)) >= 0) {
      sinkName = o.device;
      setenv("PULSE_SINK", sinkName.c_str(), 1);
      soundName = "sink \"" + sinkName + "\"";
    } else {
      complain("no sound output matches " + o.device + " (see --list-devices)");
      return vt::beacon::kExitBadInput;
    }
  }
  const auto findDevice = [&wave, &o, &sinkName]() -> int {
    if (o.device.empty()) return -1;
    const std::vector<std::string> names = wave.outputDeviceNames();
    return sinkName.empty() ? findOutput(names, o.device) : exactOutput(names, kSoundServerDevice);
  };

  // Cycles on UTC instants are separated by silence, so each is the transmission's first cycle
  // again; back to back the sound runs on as the window program's does. A tone file read again
  // plays from the next cycle on.
  vt::beacon::CycleSource cycles(*pattern.plan, o.levelDb, o.alignMinutes.has_value());

  vt::beacon::RunnerConfig config;
  config.deviceIndex = device;
  config.findDevice = findDevice;
  config.exitOnFault = o.exitOnFault;
  if (!sinkName.empty()) {
    config.firstOpenFailure =
        "no sound output or sink named " + sinkName + " (see --list-devices, pactl list sinks)";
  }
  config.announce = std::string(kProgram) + " " + VT_VERSION + " started: tone file " + o.toneFile +
                    ", " + soundName + ", " +
                    (o.ptt            ? "PTT " + o.ptt->text()
                     : o.port.empty() ? std::string("no PTT port")
                                      : "PTT port " + o.port);
  config.alignMinutes = o.alignMinutes;
  config.offsetSeconds = o.offsetSeconds;
  config.cycles = o.cycles;
  config.maxKeyedSeconds = o.maxKeyedSeconds;
  config.leadSamples = lead;
  config.tailSamples = int64_t{o.pttTailMs} * vt::beacon::BeaconRunner::kSampleRateHz / 1000;
  vt::PttPort ptt(serial);
  vt::beacon::BeaconRunner runner(toolkit, wave, ptt, clock, config, cycles, log, complain);
  // SIGHUP: the tone file read again; a file that cannot be played keeps the old pattern.
  const auto reload = [&] {
    const ReadPattern fresh = readPattern(o);
    const std::string now = vt::beacon::utcText(clock.utcNowUs());
    if (!fresh.plan) {
      log(now + " SIGHUP: " + fresh.problem + "; the old pattern goes on");
      return;
    }
    cycles.replace(*fresh.plan);
    runner.setLeadSamples(leadSamples(o, *fresh.plan));
    log(now + " SIGHUP: read " + o.toneFile +
        " again; it plays from cycle=" + std::to_string(runner.cyclesPlaced() + 1) + " on");
  };
  // A channel's function also runs unwoken (before every tick): only a caught signal acts.
  auto signals = toolkit.createWakeChannel([&runner, &reload] {
    if (reloadWanted.exchange(false)) reload();
    const int s = caughtSignal.load();
    if (s == 0) return;
    runner.stop(s == SIGINT ? "SIGINT" : "SIGTERM");
  });
  signalWake = signals.get();
  struct Unhook {
    ~Unhook() { signalWake = nullptr; }  // before the channel goes
  } unhook;
  // Before the port opens: the serial backend then leaves these signals to the program.
  catchSignals();

  if (o.ptt) {
    ptt.setMethodOpener([&serial, choice = *o.ptt] {
      vt::PttDevices devices;
      devices.openSerial = [&serial](const std::string& port, vt::plat::LineLevels rest) {
        return serial.openNamed(port, rest);
      };
      devices.openRadio = vt::openRadioPtt;
      return vt::openPtt(choice, devices);
    });
    // A method that cannot be opened at the start is a mistake in the command line (or a radio
    // or rigctld that is not there): one line, status 2. Later failures are a lost port.
    if (!ptt.openPttPort()) {
      complain("--ptt " + o.ptt->text() + ": " + ptt.takePttFailure());
      return vt::beacon::kExitBadInput;
    }
  } else if (!o.port.empty()) {
    ptt.pttPortNumber = comNumber(o.port);
    if (ptt.pttPortNumber == 0) {
      ptt.pttPortNumber = 1;
      serial.pin(1, o.port);
    }
    if (!ptt.openPttPort()) {
      complain("cannot open the serial port " + o.port);
      return vt::beacon::kExitPort;
    }
    if (ptt.checkLines() == vt::plat::LineCheck::NoModemLines) {
      complain("the serial port " + o.port +
               " has no modem lines (RTS/DTR) to key with: is it a serial line?");
      return vt::beacon::kExitPort;
    }
  }
  if (caughtSignal.load() != 0) return vt::beacon::kExitNormal;  // stopped before the start
  runner.start();
  if (!runner.ended()) toolkit.runModalLoop(runner.window());
  if (logFile != stdout) std::fclose(logFile);
  return runner.status();
}

}  // namespace

int main(int argc, char** argv) {
  const vt::beacon::ParseResult parsed =
      vt::beacon::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    complain(parsed.error);
    return vt::beacon::kExitBadInput;
  }
  const vt::beacon::Options& o = parsed.options;
  switch (o.action) {
    case vt::beacon::Options::Action::Help:
      std::fputs(vt::beacon::usageText().c_str(), stdout);
      return 0;
    case vt::beacon::Options::Action::Version:
      std::printf("%s %s\n", kProgram, VT_VERSION);
      return 0;
    case vt::beacon::Options::Action::ListRigs:
      for (const std::string& line : vt::radioModelLines()) std::printf("%s\n", line.c_str());
      return 0;
    case vt::beacon::Options::Action::ListDevices: {
      vt::headless::HeadlessToolkit toolkit;
      vt::pa::PortAudioWave wave(toolkit);
      vt::qtb::QtSerialPorts serial;
      listDevices(wave, serial);
      return 0;
    }
    case vt::beacon::Options::Action::Run:
      break;
  }
  return run(o);
}
