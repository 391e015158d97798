#include "beacon/beacon_runner.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vt::beacon {

namespace {

constexpr int kEndTimer = 1;
constexpr int kMaxKeyedTimer = 2;
constexpr int kRetryTimer = 3;
constexpr int kPortTimer = 4;
// How long an ending waits for the device to close.
constexpr int kEndWaitMs = 1500;
// Recent hand-backs the timing looks at: about 1.6 s of 100 ms pieces.
constexpr size_t kTimingWindow = 16;
// Silence for the pieces between cycles; nothing ever writes to it.
const std::array<int16_t, BeaconRunner::kPieceSamples> kSilence{};

double samplesToUs(int64_t samples) {
  return static_cast<double>(samples) * 1e6 / BeaconRunner::kSampleRateHz;
}

std::string failureText(plat::WaveFailure failure) {
  switch (failure) {
    case plat::WaveFailure::StreamError:
      return "the sound output reported an error";
    case plat::WaveFailure::HostGone:
      return "the sound output went away";
    case plat::WaveFailure::Stalled:
      return "the sound output stopped taking samples";
  }
  return "the sound output failed";
}

std::string portFailureText(plat::LineCheck check) {
  return check == plat::LineCheck::NoModemLines
             ? "the serial port has no modem lines (RTS/DTR) to key with"
             : "the serial port went away";
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// The end of a log line: the fault, or how the run ended without one.
std::string endingNote(const std::string& why, bool isFault) {
  if (isFault) return "fault=\"" + why + "\"";
  return why.empty() ? "fault=none" : "fault=none ended=\"" + why + "\"";
}

}  // namespace

std::string utcText(int64_t utcUs) {
  const int64_t ms = utcUs / 1000 - (utcUs % 1000 < 0 ? 1 : 0);
  const time_t seconds = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  tm parts{};
  gmtime_r(&seconds, &parts);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>((ms % 1000 + 1000) % 1000));
  return text;
}

BeaconRunner::BeaconRunner(plat::Toolkit& toolkit, plat::WaveOutput& wave, PttPort& ptt,
                           const plat::SystemClock& clock, RunnerConfig config, CycleSource& cycles,
                           Line log, Line fault)
    : toolkit_(toolkit),
      wave_(wave),
      ptt_(ptt),
      clock_(clock),
      config_(std::move(config)),
      cycles_(cycles),
      log_(std::move(log)),
      fault_(std::move(fault)) {
  if (config_.alignMinutes) {
    frame_ = Frame{.lengthUs = int64_t{*config_.alignMinutes} * 60 * 1000000,
                   .offsetUs = std::llround(config_.offsetSeconds * 1e6)};
  }
}

BeaconRunner::~BeaconRunner() {
  // Whatever happened, a runner that is gone leaves the transmitter released.
  ptt_.setPttLines(false);
}

void BeaconRunner::start() {
  plat::DialogSpec spec;
  spec.caption = "veltrane-beacon";
  window_ = toolkit_.createDialog(spec);
  ended_ = false;
  toolkit_.beginModal(window_,
                      [this](plat::WindowId, const plat::Message& m) { return onMessage(m); });
  clockSteps_.look(clock_.utcNowUs(), clock_.monotonicUs());
  ptt_.setPttLines(false);
  const plat::WaveFormat format{.channels = 1, .sampleRate = kSampleRateHz, .bitsPerSample = 16};
  if (!wave_.open(config_.deviceIndex, format, window_) && !config_.firstOpenFailure.empty()) {
    // Bad input, not a fault: nothing has been sent, nothing is logged as a cycle.
    fault_(config_.firstOpenFailure);
    status_ = kExitBadInput;
    finishing_ = true;
    endNow();
    return;
  }
  watchSynchronisation();
  toolkit_.setTimer(window_, kPortTimer, kPortCheckMs);
  if (!wave_.isOpen()) deviceFault(Device::Sound, "the sound output could not be opened");
}

void BeaconRunner::stop(const std::string& why) {
  finish(kExitNormal, why, false);
}

bool BeaconRunner::onMessage(const plat::Message& message) {
  switch (message.id) {
    case plat::kMsgWaveOpen:
      if (!finishing_ && !down_) topUp();
      return true;
    case plat::kMsgWaveDone:
      onPieceHeard(message.lParam);
      return true;
    case plat::kMsgWaveClose:
      if (finishing_) {
        endNow();
      } else if (down_ && resumeAtOnce_) {
        tryResume();
      }
      return true;
    case plat::kMsgTimer:
      if (message.wParam == kMaxKeyedTimer && linesKeyed_ && !finishing_) {
        char why[80];
        std::snprintf(why, sizeof why, "keyed for %g s without a break (--max-keyed)",
                      *config_.maxKeyedSeconds);
        finish(kExitMaxKeyed, why, true);
      } else if (message.wParam == kEndTimer && finishing_) {
        endNow();  // a device that does not close in time is left behind
      } else if (message.wParam == kRetryTimer && down_) {
        tryResume();
      } else if (message.wParam == kPortTimer) {
        watchClock();
        checkPort();
      }
      return true;
    case plat::kMsgWaveFailed:
      deviceFault(Device::Sound, failureText(static_cast<plat::WaveFailure>(message.lParam)));
      return true;
    case plat::kMsgSysCommand:
    case plat::kMsgClose:
      stop("closed");
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Timing.

std::optional<double> BeaconRunner::originUs() const {
  if (origins_.empty()) return std::nullopt;
  return *std::min_element(origins_.begin(), origins_.end());
}

double BeaconRunner::heardAtUs(int64_t position) const {
  return originUs().value_or(0) + samplesToUs(position);
}

int64_t BeaconRunner::positionHeardAt(double utcUs) const {
  return std::llround((utcUs - originUs().value_or(0)) * kSampleRateHz / 1e6);
}

// The aligned cycle's instant, chosen when a gap begins and chosen again only when its key-up
// lead no longer fits (the clock was set, the stream started again): never a cycle off its frame
// or with a short lead. A frame passed over is logged.
void BeaconRunner::chooseTarget() {
  const int64_t lead = config_.leadSamples;
  // Within a millisecond the lead counts as kept: the timing moves by fractions of a sample.
  constexpr int64_t kToleranceSamples = kSampleRateHz / 1000;
  if (targetUs_ &&
      positionHeardAt(static_cast<double>(*targetUs_)) + kToleranceSamples >= written_ + lead) {
    return;
  }
  const std::optional<int64_t> missed = targetUs_ ? targetUs_ : dueUs_;
  const auto earliestUs = static_cast<int64_t>(std::ceil(heardAtUs(written_ + lead)));
  targetUs_ = frameStartAtOrAfter(*frame_, earliestUs);
  dueUs_.reset();
  if (missed && *missed < *targetUs_) {
    log_(utcText(clock_.utcNowUs()) + " cycle=" + std::to_string(cyclesPlaced_ + 1) +
         " skips the frame at " + utcText(*missed) + ": its key-up lead of " +
         secondsText(samplesToUs(lead) / 1e6) + " no longer fits; next at " + utcText(*targetUs_));
  }
}

void BeaconRunner::watchClock() {
  const std::optional<int64_t> step = clockSteps_.look(clock_.utcNowUs(), clock_.monotonicUs());
  if (!step) return;
  log_(utcText(clock_.utcNowUs()) + " " + clockStepText(*step));
  // The stream's timing and the frames chosen were on the old time.
  origins_.clear();
  targetUs_.reset();
  dueUs_.reset();
  if (!frame_ || down_ || finishing_) return;
  // A cycle keyed or queued but not heard yet would start off its frame: take it back.
  const bool cycleWaiting = phase_ == Phase::Lead || cyclesPlaced_ > cyclesHeard_;
  if (!cycleWaiting) return;
  releaseNow();
  resumeAtOnce_ = true;
  down_ = true;
  downSinceUs_ = clock_.monotonicUs();
  stopStream();
  toolkit_.setTimer(window_, kRetryTimer, kRetryMs);  // should the device not open at once
}

void BeaconRunner::watchSynchronisation() {
  const bool synchronised = clock_.synchronised();
  if (synchronised_ == synchronised || (!synchronised_ && synchronised)) {
    synchronised_ = synchronised;
    return;
  }
  synchronised_ = synchronised;
  log_(utcText(clock_.utcNowUs()) +
       (synchronised ? " the system clock is synchronised again"
                     : " warning: the system clock is not synchronised (adjtimex); cycles follow "
                       "it anyway"));
}

// ---------------------------------------------------------------------------------------------
// What is heard.

void BeaconRunner::onPieceHeard(int64_t index) {
  if (queue_.empty() || queue_.front().buffer.index != index) return;
  const Piece piece = std::move(queue_.front());
  queue_.pop_front();
  if (finishing_ || down_) {
    tryClose();
    return;
  }
  heard_ = piece.endPos;
  watchClock();
  if (down_) return;  // the waiting cycle was taken back

  // The first second of the stream is handed back as the host's buffer fills, at times that
  // say little about the steady stream: it times nothing.
  if (heard_ >= kSettleSamples) {
    const double origin = static_cast<double>(clock_.utcNowUs()) - samplesToUs(heard_);
    // Only a keying change that reaches the lines late is something to worry about (the sound
    // itself is queued 1.5 s ahead), judged against the usual delay of the recent hand-backs
    // once there are enough of them to say what is usual.
    if (piece.keyedFrom && origins_.size() >= kTimingWindow / 2) {
      std::array<double, kTimingWindow> recent{};
      std::copy(origins_.begin(), origins_.end(), recent.begin());
      const auto middle = recent.begin() + static_cast<std::ptrdiff_t>(origins_.size() / 2);
      std::nth_element(recent.begin(), middle, recent.begin() + origins_.size());
      if (origin - *middle > kLateUs) ++lateTicks_;
    }
    origins_.push_back(origin);
    if (origins_.size() > kTimingWindow) origins_.pop_front();
  }

  if (piece.dotsInCycle >= 0) heardDots_ = piece.dotsInCycle;
  if (piece.endsCycle != 0) {
    logCycle(endingNote("", false));
    if (config_.cycles && piece.endsCycle >= *config_.cycles) {
      finish(kExitNormal, "", false);
      return;
    }
  }
  if (piece.keyedFrom) setLines(*piece.keyedFrom);
  if (finishing_ || down_) return;  // the port is gone
  if (piece.startsCycle != 0) {
    cyclesHeard_ = piece.startsCycle;
    cycleStartPos_ = heard_;
    cycleStartUtcUs_ = originUs() ? std::llround(heardAtUs(heard_)) : clock_.utcNowUs();
    cycleOpen_ = true;
    heardDots_ = 0;
    underrunsAtCycleStart_ = wave_.underrunCount();
    lateTicks_ = 0;
    watchSynchronisation();
  }
  topUp();
}

void BeaconRunner::setLines(bool keyed) {
  if (keyed == linesKeyed_) return;
  if (linesKeyed_) {
    keyedSamples_ += heard_ - keyedFromPos_;
    toolkit_.killTimer(window_, kMaxKeyedTimer);
  } else {
    keyedFromPos_ = heard_;
    if (config_.maxKeyedSeconds) {
      const auto ms = static_cast<int>(std::ceil(*config_.maxKeyedSeconds * 1000));
      toolkit_.setTimer(window_, kMaxKeyedTimer, ms);
    }
  }
  linesKeyed_ = keyed;
  if (!ptt_.setPttLines(keyed)) {
    const std::string methodCause = ptt_.takePttFailure();
    if (!methodCause.empty()) {
      deviceFault(Device::Ptt, "PTT failed: " + methodCause);
      return;
    }
    const plat::LineCheck check = ptt_.checkLines();
    deviceFault(Device::Ptt, check == plat::LineCheck::Present
                                 ? "the serial port refused a line change"
                                 : portFailureText(check));
  }
}

void BeaconRunner::checkPort() {
  if (down_ || finishing_ || !ptt_.isOpen()) return;
  const plat::LineCheck check = ptt_.checkLines();
  if (check != plat::LineCheck::Present) deviceFault(Device::Ptt, portFailureText(check));
}

void BeaconRunner::logCycle(const std::string& note) {
  if (!cycleOpen_) return;
  cycleOpen_ = false;
  int64_t keyed = keyedSamples_;
  if (linesKeyed_) {
    keyed += heard_ - keyedFromPos_;
    keyedFromPos_ = heard_;
  }
  keyedSamples_ = 0;
  char line[200];
  std::snprintf(line, sizeof line,
                "%s cycle=%" PRId64 " dots=%" PRId64 " keyed_s=%.3f underruns=%" PRIu64
                " late_ticks=%" PRId64 " ",
                utcText(cycleStartUtcUs_).c_str(), cyclesHeard_, heardDots_,
                static_cast<double>(keyed) / kSampleRateHz,
                wave_.underrunCount() - underrunsAtCycleStart_, lateTicks_);
  log_(line + note);
}

// ---------------------------------------------------------------------------------------------
// What is queued.

void BeaconRunner::topUp() {
  while (!finishing_ && written_ - heard_ < kAheadSamples) planNext();
}

BeaconRunner::Piece* BeaconRunner::pieceEndingNow() {
  return !queue_.empty() && queue_.back().endPos == written_ ? &queue_.back() : nullptr;
}

void BeaconRunner::markKeyed(bool keyed) {
  queuedKeyed_ = keyed;
  if (keyed) releaseAt_.reset();  // a key-up within the tail: the transmitter stays keyed
  if (Piece* p = pieceEndingNow()) {
    p->keyedFrom = keyed;
  } else {
    setLines(keyed);  // nothing queued is waiting to be heard: it applies now
  }
}

void BeaconRunner::appendSilence(int64_t count) {
  count = untilRelease(std::min(count, kPieceSamples));
  Piece piece;
  piece.buffer = {const_cast<int16_t*>(kSilence.data()), static_cast<int>(count), nextIndex_++};
  written_ += count;
  piece.endPos = written_;
  queue_.push_back(std::move(piece));
  wave_.write(&queue_.back().buffer);
  releaseIfDue();
}

void BeaconRunner::appendCycleSamples(Piece piece, size_t count) {
  piece.samples.resize(count);
  piece.buffer = {piece.samples.data(), static_cast<int>(count), nextIndex_++};
  cyclePos_ += static_cast<int64_t>(count);
  written_ += static_cast<int64_t>(count);
  piece.endPos = written_;
  queue_.push_back(std::move(piece));
  wave_.write(&queue_.back().buffer);
  releaseIfDue();
}

void BeaconRunner::releaseAfterTail() {
  if (releaseAt_) return;  // a tail is running already
  if (config_.tailSamples > 0 && queuedKeyed_) {
    releaseAt_ = written_ + config_.tailSamples;
  } else {
    markKeyed(false);
  }
}

int64_t BeaconRunner::untilRelease(int64_t count) const {
  return releaseAt_ && *releaseAt_ > written_ ? std::min(count, *releaseAt_ - written_) : count;
}

void BeaconRunner::releaseIfDue() {
  if (!releaseAt_ || written_ < *releaseAt_) return;
  releaseAt_.reset();
  markKeyed(false);
}

// The key-up the window program gives ahead of the following cycle (in the cycle's last two
// dots: the only key-up after a cycle's start) is left out where no cycle follows at once: with
// cycles on UTC instants the lines are released at the end of each cycle and keyed again ahead
// of the next one, and after the last of --cycles N nothing follows at all.
bool BeaconRunner::keyingUsed(bool keyed) const {
  const bool lastCycle = config_.cycles && cyclesPlaced_ >= *config_.cycles;
  return !((config_.alignMinutes || lastCycle) && keyed && cyclePos_ > 0);
}

void BeaconRunner::beginNextCycle() {
  cycles_.beginCycle();
  ++cyclesPlaced_;
  cyclePos_ = 0;
  if (Piece* p = pieceEndingNow()) p->startsCycle = cyclesPlaced_;
  phase_ = Phase::Cycle;
  startPos_ = -1;
}

void BeaconRunner::planNext() {
  switch (phase_) {
    case Phase::Gap: {
      // Until the stream has been heard once, nothing says when a sample will be heard.
      if (!originUs()) {
        appendSilence(kPieceSamples);
        return;
      }
      const int64_t lead = config_.leadSamples;
      if (frame_) {
        chooseTarget();
        // Afresh at each piece: the latest timing holds the sound card's drift.
        startPos_ = std::max(positionHeardAt(static_cast<double>(*targetUs_)), written_ + 1);
      } else if (startPos_ < 0) {
        startPos_ = written_ + lead;
      }
      if (!announced_) {
        announced_ = true;
        const int64_t firstUs = targetUs_ ? *targetUs_ : std::llround(heardAtUs(startPos_));
        log_(config_.announce + "; first cycle at " + utcText(firstUs));
      }
      const int64_t leadStart = std::max(startPos_ - lead, written_);
      if (written_ < leadStart) {
        appendSilence(leadStart - written_);
        return;
      }
      markKeyed(true);
      phase_ = Phase::Lead;
      return;
    }
    case Phase::Lead:
      if (written_ < startPos_) {
        appendSilence(startPos_ - written_);
        return;
      }
      beginNextCycle();
      return;
    case Phase::Cycle: {
      Piece piece;
      piece.samples.resize(static_cast<size_t>(untilRelease(kPieceSamples)));
      const CyclePiece got = cycles_.next(piece.samples);
      if (got.keyed && keyingUsed(*got.keyed)) {
        if (*got.keyed) {
          markKeyed(true);
        } else {
          releaseAfterTail();  // held keyed for the operator's tail after the last sound
        }
      }
      if (got.samples > 0) {
        piece.dotsInCycle = got.dotsBegun;
        appendCycleSamples(std::move(piece), got.samples);
        return;
      }
      if (Piece* p = pieceEndingNow()) p->endsCycle = cyclesPlaced_;
      if (config_.cycles && cyclesPlaced_ >= *config_.cycles) {
        releaseAfterTail();
        phase_ = Phase::Tail;
      } else if (frame_) {
        releaseAfterTail();
        // The next cycle's instant comes from the clock as it will read then.
        targetUs_.reset();
        if (originUs()) {
          dueUs_ = frameStartAtOrAfter(*frame_, std::llround(std::ceil(heardAtUs(written_))));
        }
        phase_ = Phase::Gap;
      } else {
        beginNextCycle();  // back to back, as the window program runs
      }
      return;
    }
    case Phase::Tail:
      // Silence while the end of the last cycle is heard, so that the device has not run dry
      // (an underrun) when that cycle is logged.
      appendSilence(kPieceSamples);
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Ending.

void BeaconRunner::releaseNow() {
  queuedKeyed_ = false;
  releaseAt_.reset();
  if (linesKeyed_) keyedSamples_ += heard_ - keyedFromPos_;
  keyedFromPos_ = heard_;
  linesKeyed_ = false;
  ptt_.setPttLines(false);
  toolkit_.killTimer(window_, kMaxKeyedTimer);
}

void BeaconRunner::stopStream() {
  if (!wave_.isOpen()) {
    queue_.clear();
    return;
  }
  wave_.reset();
  tryClose();
}

void BeaconRunner::deviceFault(Device which, const std::string& why) {
  if (finishing_ || ended_) return;
  if (config_.exitOnFault) {
    finish(which == Device::Sound ? kExitSound : kExitPort, why, true);
    return;
  }
  // The transmitter first, whatever else fails.
  releaseNow();
  if (which == Device::Ptt) ptt_.closePttPort();
  if (down_ && !resumeAtOnce_) return;  // logged when the devices went
  resumeAtOnce_ = false;
  if (!down_) {
    down_ = true;
    downSinceUs_ = clock_.monotonicUs();
  }
  fault_(why + "; trying again every " + std::to_string(kRetryMs / 1000) + " s");
  if (cycleOpen_) {
    logCycle(endingNote(why, true));
  } else {
    log_(utcText(clock_.utcNowUs()) + " cycle=" + std::to_string(cyclesHeard_ + 1) + " dots=0 " +
         endingNote(why, true));
  }
  stopStream();
  toolkit_.setTimer(window_, kRetryTimer, kRetryMs);
}

// Opens again what the fault closed: the same port (by its path), then the same sound output.
void BeaconRunner::tryResume() {
  if (!down_ || finishing_) return;
  tryClose();
  if (wave_.isOpen()) return;  // buffers still on their way back
  if (ptt_.pttPortNumber != 0 || ptt_.usesMethod()) {
    if (ptt_.isOpen() && ptt_.checkLines() != plat::LineCheck::Present) ptt_.closePttPort();
    if (!ptt_.isOpen() && !ptt_.openPttPort()) return;
    if (ptt_.checkLines() != plat::LineCheck::Present) {
      ptt_.closePttPort();
      return;
    }
  }
  const int device = config_.findDevice ? config_.findDevice() : config_.deviceIndex;
  const plat::WaveFormat format{.channels = 1, .sampleRate = kSampleRateHz, .bitsPerSample = 16};
  if (device < -1 || !wave_.open(device, format, window_)) return;
  toolkit_.killTimer(window_, kRetryTimer);
  if (!resumeAtOnce_) {
    log_(utcText(clock_.utcNowUs()) + " the devices are back after " +
         secondsText(static_cast<double>(clock_.monotonicUs() - downSinceUs_) / 1e6) +
         "; cycle=" + std::to_string(cyclesHeard_ + 1) + " comes next");
  }
  down_ = false;
  resumeAtOnce_ = false;
  resetStream();
}

// A fresh stream on a device just opened: its positions count from 0 again, and the cycles that
// were queued but never heard are placed again.
void BeaconRunner::resetStream() {
  queue_.clear();
  written_ = 0;
  heard_ = 0;
  keyedFromPos_ = 0;
  keyedSamples_ = 0;
  phase_ = Phase::Gap;
  targetUs_.reset();
  dueUs_.reset();
  startPos_ = -1;
  cycles_.restart();
  cyclesPlaced_ = cyclesHeard_;
  cyclePos_ = 0;
  origins_.clear();
}

void BeaconRunner::finish(int status, const std::string& why, bool isFault) {
  if (finishing_ || ended_) return;
  finishing_ = true;
  status_ = status;
  // The transmitter first, whatever else fails.
  releaseNow();
  toolkit_.killTimer(window_, kRetryTimer);
  toolkit_.killTimer(window_, kPortTimer);
  if (isFault) fault_(why);
  if (cycleOpen_) {
    logCycle(endingNote(why, isFault));
  } else if (!why.empty()) {
    log_(utcText(clock_.utcNowUs()) + " cycle=" + std::to_string(cyclesHeard_ + 1) + " dots=0 " +
         endingNote(why, isFault));
  }
  if (!wave_.isOpen()) {
    endNow();
    return;
  }
  wave_.reset();
  toolkit_.setTimer(window_, kEndTimer, kEndWaitMs);
  tryClose();
}

void BeaconRunner::tryClose() {
  if (wave_.isOpen() && !wave_.close()) return;
  if (!wave_.isOpen()) queue_.clear();  // handed back by the reset: nothing reads them now
}

void BeaconRunner::endNow() {
  if (ended_) return;
  ended_ = true;
  toolkit_.killTimer(window_, kEndTimer);
  toolkit_.endDialog(window_, status_);
}

}  // namespace vt::beacon
