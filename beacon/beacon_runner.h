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
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "beacon/cycle_sound.h"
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
  std::optional<int> alignMinutes;
  double offsetSeconds = 0;
  std::optional<int64_t> cycles;
  std::optional<double> maxKeyedSeconds;
  // Keyed silence ahead of dot 1 of a cycle that does not follow another one at once.
  int64_t leadSamples = 0;
};

class BeaconRunner {
 public:
  using Line = std::function<void(const std::string&)>;

  static constexpr int kSampleRateHz = 44100;
  static constexpr int64_t kPieceSamples = 4410;    // 100 ms
  static constexpr int64_t kAheadSamples = 66150;   // 1.5 s queued ahead of what is heard
  static constexpr int64_t kSettleSamples = 44100;  // 1 s of stream before its timing counts
  // A hand-back this much later than the stream's timing says is a late tick.
  static constexpr int64_t kLateUs = 10000;

  BeaconRunner(plat::Toolkit& toolkit, plat::WaveOutput& wave, PttPort& ptt,
               const plat::SystemClock& clock, RunnerConfig config, CycleSource& cycles, Line log,
               Line fault);
  ~BeaconRunner();
  BeaconRunner(const BeaconRunner&) = delete;
  BeaconRunner& operator=(const BeaconRunner&) = delete;

  // Makes the runner's hidden window, runs it modally (beginModal) and opens the device. When
  // the device cannot be opened the run has already ended with kExitSound.
  void start();
  // An ending from outside (a signal): the lines are released at once, the cycle in progress is
  // logged with `why`, the sound stops. The status is kExitNormal.
  void stop(const std::string& why);

  plat::WindowId window() const { return window_; }
  bool ended() const { return ended_; }  // the window has ended (or never started)
  int status() const { return status_; }
  int64_t cyclesStarted() const { return cyclesHeard_; }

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
  void setLines(bool keyed);
  void logCycle(const std::string& note);  // note: the fault=... end of the line
  void finish(int status, const std::string& why, bool isFault);
  void tryClose();
  void endNow();

  std::optional<double> originUs() const;  // the system time sample 0 is heard at
  double heardAtUs(int64_t position) const;
  int64_t positionHeardAt(double utcUs) const;
  int64_t nextFrameInstantUs(double earliestUs) const;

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
  int64_t startPos_ = -1;            // stream position of the next cycle's dot 1, once fixed
  int64_t cyclesPlaced_ = 0;
  int64_t cyclePos_ = 0;  // samples of the current cycle queued

  // Timing: the latest hand-backs, as "sample 0 is heard at" system times, microseconds.
  std::deque<double> origins_;

  // What is heard.
  bool linesKeyed_ = false;
  int64_t keyedFromPos_ = 0;
  int64_t keyedSamples_ = 0;  // in the cycle being counted, up to keyedFromPos_
  int64_t cyclesHeard_ = 0;
  int64_t cycleStartPos_ = 0;
  bool cycleOpen_ = false;  // a cycle has started and is not logged yet
  int64_t heardDots_ = 0;   // dots of the cycle being heard that have begun
  uint64_t underrunsAtCycleStart_ = 0;
  int64_t lateTicks_ = 0;
  bool warnedUnsynchronised_ = false;
};

// "2026-12-21T03:40:00.000Z"
std::string utcText(int64_t utcUs);

}  // namespace vt::beacon
