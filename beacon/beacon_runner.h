// Plays the cycles of the transmission into one sound output, keys the transmitter at their
// times and keeps the cycles on the system clock.
//
// The sound goes out as one continuous stream: silence between cycles, the cycles' samples in
// pieces of at most 100 ms, about 1.5 s queued ahead. A piece ends wherever something must
// happen at a sample (a keying change, the start or the end of a cycle), and the device hands
// each piece back when its last sample is heard, so the lines change, and the cycles are
// counted, at the sample of the sound where the transmission has them. The same hand-backs
// measure the stream against the system clock: each gives "sample p is heard now", and the earliest
// of the recent ones (the least delayed) says when any later sample will be heard. A cycle on a UTC
// instant starts at the sample that will be heard at that instant, decided afresh for every cycle,
// so the sound card's own drift never adds up from one cycle to the next.
//
// Unattended running. The instant of every aligned cycle is worked out afresh from the clock
// (schedule.h); a step of the system clock is logged, and a cycle that is queued but not yet
// heard when the clock steps is taken back (the stream starts again) so that it goes on its
// frame of the new time. A device that fails (the sound output, or the serial port, which is
// looked at twice a second) releases the transmitter at once, stops the sound, is logged once
// and is tried again every few seconds; the beacon goes on at the next frame, or at once back
// to back, when it is there again. Only RunnerConfig::exitOnFault ends the run on a fault.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "beacon/cycle_sound.h"
#include "beacon/schedule.h"
#include "platform/clock.h"
#include "platform/toolkit.h"
#include "platform/wave_output.h"
#include "tx/ptt_port.h"

namespace vt::beacon {

enum ExitStatus : int {
  kExitNormal = 0,
  kExitBadInput = 2,
  kExitSound = 3,
  kExitPort = 4,
  kExitMaxKeyed = 5,
};

struct RunnerConfig {
  int deviceIndex = -1;  // -1: the system's preferred output
  // The output to open again after a fault, found afresh (a sound server that has come back may
  // number its outputs differently): -1 the preferred one, below -1 none there now. Empty: the
  // same deviceIndex.
  std::function<int()> findDevice;
  std::optional<int> alignMinutes;
  double offsetSeconds = 0;
  std::optional<int64_t> cycles;
  std::optional<double> maxKeyedSeconds;
  // Keyed silence ahead of dot 1 of a cycle that does not follow another one at once.
  int64_t leadSamples = 0;
  // Held keyed this long after the last sound of a cycle (--ptt-tail); a key-up within it keeps
  // the transmitter keyed.
  int64_t tailSamples = 0;
  // A failed device ends the run (kExitSound, kExitPort) instead of being waited for.
  bool exitOnFault = false;
  // A first open that fails ends the run with kExitBadInput and this text (a sink name that only
  // the open can check); empty: the failure is a fault like any other.
  std::string firstOpenFailure;
  // Logged once, with "; first cycle at <UTC>", when the first cycle's instant is fixed.
  std::string announce;
};

// The devices a fault can come from.
enum class Device { Sound, Ptt };

class BeaconRunner {
 public:
  using Line = std::function<void(const std::string&)>;

  static constexpr int kSampleRateHz = 44100;
  static constexpr int64_t kPieceSamples = 4410;    // 100 ms
  static constexpr int64_t kAheadSamples = 66150;   // 1.5 s queued ahead of what is heard
  static constexpr int64_t kSettleSamples = 44100;  // 1 s of stream before its timing counts
  // A keying change that reaches the lines this much later than the stream's usual timing says
  // is a late tick (late_ticks in the log): beyond the 15 ms within which a sound device hands a
  // heard piece back, by 10 ms more. The stream's first second is not judged.
  static constexpr int64_t kLateUs = 25000;
  static constexpr int kRetryMs = 3000;     // a failed device is tried again this often
  static constexpr int kPortCheckMs = 500;  // the open serial port's lines are read this often

  BeaconRunner(plat::Toolkit& toolkit, plat::WaveOutput& wave, PttPort& ptt,
               const plat::SystemClock& clock, RunnerConfig config, CycleSource& cycles, Line log,
               Line fault);
  ~BeaconRunner();
  BeaconRunner(const BeaconRunner&) = delete;
  BeaconRunner& operator=(const BeaconRunner&) = delete;

  // Makes the runner's hidden window, runs it modally (beginModal) and opens the device. A device
  // that cannot be opened is a fault (see deviceFault and RunnerConfig::firstOpenFailure).
  void start();
  // An ending from outside (a signal): the lines are released at once, the cycle in progress is
  // logged with `why`, the sound stops. The status is kExitNormal.
  void stop(const std::string& why);
  // The one way a failed device is handled, whichever notices it: the lines are released at
  // once, the sound stops, the fault is logged once, and the devices are tried again every
  // kRetryMs until both are there (with exitOnFault: the run ends with kExitSound or kExitPort).
  // A fault while already waiting for the devices adds nothing to the log.
  void deviceFault(Device which, const std::string& why);
  // The key-up lead for the cycles placed from now on (a tone file read again).
  void setLeadSamples(int64_t samples) { config_.leadSamples = samples; }

  plat::WindowId window() const { return window_; }
  bool ended() const { return ended_; }  // the window has ended (or never started)
  bool waitingForDevices() const { return down_; }
  int status() const { return status_; }
  int64_t cyclesStarted() const { return cyclesHeard_; }
  int64_t cyclesPlaced() const { return cyclesPlaced_; }  // NextCycle calls so far, in effect

 private:
  struct Piece {
    plat::WaveBuffer buffer;
    std::vector<int16_t> samples;  // a cycle's; silence is shared
    int64_t endPos = 0;
    std::optional<bool> keyedFrom;  // the lines from endPos on
    int64_t startsCycle = 0;        // number of the cycle whose dot 1 is at endPos; 0: none
    int64_t endsCycle = 0;
    int64_t dotsInCycle = -1;  // a cycle's piece: the dots of the cycle begun by endPos
  };
  enum class Phase { Gap, Lead, Cycle, Tail };

  bool onMessage(const plat::Message& message);
  void onPieceHeard(int64_t index);
  void topUp();
  void planNext();
  void appendSilence(int64_t count);
  void appendCycleSamples(Piece piece, size_t count);
  Piece* pieceEndingNow();  // the piece whose end is the stream position written so far
  void markKeyed(bool keyed);
  void beginNextCycle();
  bool keyingUsed(bool keyed) const;
  // The release after a cycle's last sound: at once, or after the operator's tail (pieces are
  // then cut where it ends).
  void releaseAfterTail();
  int64_t untilRelease(int64_t count) const;  // `count` cut to end where the tail does
  void releaseIfDue();
  void setLines(bool keyed);
  void logCycle(const std::string& note);  // note: the fault=... end of the line
  void finish(int status, const std::string& why, bool isFault);
  void releaseNow();  // the lines down at once, the keyed time counted
  void stopStream();  // the sound stopped; the device closes when it has handed everything back
  void tryClose();
  void tryResume();
  void resetStream();
  void checkPort();
  void watchClock();
  void watchSynchronisation();
  void endNow();

  std::optional<double> originUs() const;  // the system time sample 0 is heard at
  double heardAtUs(int64_t position) const;
  int64_t positionHeardAt(double utcUs) const;
  void chooseTarget();

  plat::Toolkit& toolkit_;
  plat::WaveOutput& wave_;
  PttPort& ptt_;
  const plat::SystemClock& clock_;
  RunnerConfig config_;
  CycleSource& cycles_;
  Line log_;
  Line fault_;

  plat::WindowId window_ = plat::kNoWindow;
  bool ended_ = true;
  bool finishing_ = false;
  int status_ = kExitNormal;

  // The stream as queued.
  std::deque<Piece> queue_;
  int nextIndex_ = 0;
  int64_t written_ = 0;  // samples queued since the open
  int64_t heard_ = 0;    // samples heard (handed back)
  Phase phase_ = Phase::Gap;
  std::optional<int64_t> targetUs_;  // the UTC instant of the next aligned cycle's dot 1
  std::optional<int64_t> dueUs_;     // the frame after the last cycle, while no clock step came
  int64_t startPos_ = -1;            // stream position of the next cycle's dot 1, once fixed
  int64_t cyclesPlaced_ = 0;
  int64_t cyclePos_ = 0;              // samples of the current cycle queued
  bool queuedKeyed_ = false;          // the keying as last queued
  std::optional<int64_t> releaseAt_;  // where the tail running ends

  // Timing: the latest hand-backs, as "sample 0 is heard at" system times, microseconds.
  std::deque<double> origins_;
  ClockStepWatch clockSteps_;
  std::optional<Frame> frame_;

  // Faults: the devices are closed and tried again.
  bool down_ = false;
  bool resumeAtOnce_ = false;  // taken back for a clock step, not for a fault
  int64_t downSinceUs_ = 0;

  // What is heard.
  bool linesKeyed_ = false;
  int64_t keyedFromPos_ = 0;
  int64_t keyedSamples_ = 0;  // in the cycle being counted, up to keyedFromPos_
  int64_t cyclesHeard_ = 0;
  int64_t cycleStartPos_ = 0;
  int64_t cycleStartUtcUs_ = 0;
  bool cycleOpen_ = false;  // a cycle has started and is not logged yet
  int64_t heardDots_ = 0;   // dots of the cycle being heard that have begun
  uint64_t underrunsAtCycleStart_ = 0;
  int64_t lateTicks_ = 0;
  std::optional<bool> synchronised_;  // as last logged
  bool announced_ = false;
};

// "2026-12-21T03:40:00.000Z"
std::string utcText(int64_t utcUs);

}  // namespace vt::beacon
