// The simulated wave-output device.
//
// Timing. The device clock starts with the first write after an open, a reset or a silence and
// plays exactly 44100 samples per virtual second: sample k of that run starts at the run's start
// time plus k * 1e6 / 44100 microseconds, rounded down to the microsecond. A buffer is handed
// back (kMsgWaveDone posted) at the start time of the sample after its last one; opened with a
// refill, the device refills it at that time instead (the time it passes as heard) and queues it
// again behind the others, as a write at that moment would, unless the refill declines it.
//
// Silence. When the last queued buffer has been handed back the device goes on running with
// nothing to play: it plays silence in periods of 64 samples, the first starting at the moment
// the queue ran dry, and counts one underrun for each period that has begun (a write at that
// very moment leaves no gap and counts none). A write during the silence ends it: the new
// buffer starts playing at once, at the time of the write, as a new run.
//
// Stalls. setReturnsBuffers(false) stops the device where it is: nothing more plays, nothing is
// handed back, no underrun is counted, writes only queue. setReturnsBuffers(true) starts a new
// run at once with what is queued. A stall with buffers queued is reported as a failure
// (kMsgWaveFailed, Stalled) kWaveStallMs after it began, or after the write that queued the
// first buffer during it.
//
// Failures. failDevice() stops the device as a stall does, for good: it posts kMsgWaveFailed at
// once, and until the device is closed nothing plays and nothing is handed back but what
// reset() hands back. One failure at most is posted from an open until reset or close.
//
// Only the format the program uses is accepted: 1 channel, 44100 samples per second, 16 bits.
// Events record the device number as the program asked for it; openedDevice() tells the device
// that number resolved to.
#include "platform/messages.h"
#include "platform/sim/sim_internal.h"

#include <algorithm>

namespace vt::sim {

namespace {

constexpr int64_t kSamplesPerSilencePeriod = 64;

// Silence periods begun before `nowUs` in a silence that started at `sinceUs`.
uint64_t silencePeriods(int64_t sinceUs, int64_t nowUs) {
  if (nowUs <= sinceUs) return 0;
  // Period j begins at since + floor(j * 64 * 1e6 / 44100) < now, i.e. j * 64e6 < d * 44100.
  const int64_t scaled = (nowUs - sinceUs) * 44'100;
  const int64_t period = kSamplesPerSilencePeriod * 1'000'000;
  return static_cast<uint64_t>((scaled + period - 1) / period);
}

}  // namespace

SimWave::SimWave(SimDesktop& desktop) : desktop_(desktop), impl_(std::make_shared<Impl>()) {}

void SimWave::setOutputDevices(std::vector<std::string> names) {
  impl_->devices = std::move(names);
}

void SimWave::setDefaultDevice(int index) {
  impl_->defaultDevice = index;
}

void SimWave::setOpenFails(bool fails) {
  impl_->openFails = fails;
}

void SimWave::setReturnsBuffers(bool returns) {
  Impl& d = *impl_;
  if (returns == d.returnsBuffers) return;
  if (!returns) {
    playUntil(desktop_.nowUs());
    endSilence();
    d.running = false;
  }
  d.returnsBuffers = returns;
  d.stalledSinceUs = !returns && !d.queue.empty() ? desktop_.nowUs() : -1;
  if (returns && d.open && !d.failed && !d.queue.empty()) startClock();
}

void SimWave::failDevice(plat::WaveFailure cause) {
  Impl& d = *impl_;
  if (!d.open || !d.watching) return;
  playUntil(desktop_.nowUs());
  endSilence();
  d.running = false;
  d.failed = true;
  postFailure(cause);
}

void SimWave::postFailure(plat::WaveFailure cause) {
  Impl& d = *impl_;
  d.watching = false;
  desktop_.toolkit().postMessage(d.notify, {plat::kMsgWaveFailed, 0, static_cast<int64_t>(cause)});
}

std::optional<int64_t> SimWave::nextStallFailureUs() const {
  const Impl& d = *impl_;
  if (!d.open || !d.watching || d.stalledSinceUs < 0) return std::nullopt;
  return d.stalledSinceUs + int64_t{plat::kWaveStallMs} * 1000;
}

void SimWave::reportStall() {
  postFailure(plat::WaveFailure::Stalled);
}

void SimWave::setRecordsSamples(bool records) {
  impl_->recordsSamples = records;
}

std::vector<SimWave::Played> SimWave::takePlayed() {
  std::vector<Played> taken;
  taken.swap(played_);
  return taken;
}

int SimWave::queuedBuffers() const {
  return static_cast<int>(impl_->queue.size());
}

std::vector<std::string> SimWave::outputDeviceNames() {
  if (!impl_->open) impl_->listed = impl_->devices;
  return impl_->listed;
}

bool SimWave::open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify) {
  Impl& d = *impl_;
  const int device = deviceIndex == -1 ? d.defaultDevice : deviceIndex;
  const bool known = device >= 0 && device < static_cast<int>(d.devices.size());
  const bool formatOk =
      format.channels == 1 && format.sampleRate == 44100 && format.bitsPerSample == 16;
  const int64_t now = desktop_.nowUs();
  if (d.open || d.openFails || !known || !formatOk) {
    events_.push_back({Event::OpenFailed, now, deviceIndex});
    return false;
  }
  d.open = true;
  d.listed = d.devices;  // the open goes by the list as it is now
  d.notify = notify;
  d.queue.clear();
  d.headOffset = 0;
  d.running = false;
  d.silentSinceUs = -1;
  d.underruns = 0;
  d.failed = false;
  d.watching = true;
  d.stalledSinceUs = -1;
  d.refill = nullptr;
  openedDevice_ = device;
  events_.push_back({Event::Open, now, deviceIndex});
  desktop_.toolkit().postMessage(notify, {plat::kMsgWaveOpen, 0, 0});
  return true;
}

bool SimWave::openRefilling(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify,
                            plat::WaveRefill& refill) {
  if (!open(deviceIndex, format, notify)) return false;
  impl_->refill = &refill;
  return true;
}

void SimWave::write(plat::WaveBuffer* buffer) {
  Impl& d = *impl_;
  if (!d.open || !buffer) return;
  events_.push_back({Event::Write, desktop_.nowUs(), buffer->index});
  enqueue(buffer);
}

void SimWave::enqueue(plat::WaveBuffer* buffer) {
  Impl& d = *impl_;
  const bool wasDry = d.queue.empty();
  d.queue.push_back(buffer);
  if (d.failed) return;
  if (!d.returnsBuffers) {
    if (wasDry) d.stalledSinceUs = desktop_.nowUs();
    return;
  }
  if (!d.running || wasDry) {
    endSilence();
    startClock();
  }
}

void SimWave::reset() {
  Impl& d = *impl_;
  if (!d.open) return;
  const int64_t now = desktop_.nowUs();
  events_.push_back({Event::Reset, now, 0});
  playUntil(now);
  endSilence();
  d.running = false;
  d.headOffset = 0;
  d.watching = false;
  d.stalledSinceUs = -1;
  d.refill = nullptr;
  while (!d.queue.empty()) {
    const plat::WaveBuffer* b = d.queue.front();
    d.queue.pop_front();
    desktop_.toolkit().postMessage(d.notify, {plat::kMsgWaveDone, 0, b->index});
  }
}

bool SimWave::close() {
  Impl& d = *impl_;
  const int64_t now = desktop_.nowUs();
  if (!d.open) return false;  // a call on a closed device: no device event
  if (!d.queue.empty()) {
    events_.push_back({Event::CloseFailed, now, 0});
    return false;
  }
  endSilence();
  d.running = false;
  d.open = false;
  d.failed = false;
  d.watching = false;
  d.refill = nullptr;
  events_.push_back({Event::Close, now, 0});
  desktop_.toolkit().postMessage(d.notify, {plat::kMsgWaveClose, 0, 0});
  return true;
}

bool SimWave::isOpen() const {
  return impl_->open;
}

int64_t SimWave::clockUs() const {
  return desktop_.nowUs();
}

uint64_t SimWave::underrunCount() const {
  const Impl& d = *impl_;
  const bool silent = d.running && d.queue.empty() && d.silentSinceUs >= 0;
  return d.underruns + (silent ? silencePeriods(d.silentSinceUs, desktop_.nowUs()) : 0);
}

// --- the device clock, driven by SimDesktop

void SimWave::startClock() {
  Impl& d = *impl_;
  d.running = true;
  d.startUs = desktop_.nowUs();
  d.nextSample = 0;
  d.silentSinceUs = -1;
}

void SimWave::endSilence() {
  Impl& d = *impl_;
  if (d.running && d.silentSinceUs >= 0) {
    d.underruns += silencePeriods(d.silentSinceUs, desktop_.nowUs());
  }
  d.silentSinceUs = -1;
}

std::optional<int64_t> SimWave::nextDoneUs() const {
  const Impl& d = *impl_;
  if (!d.running || d.queue.empty()) return std::nullopt;
  const int64_t left = d.queue.front()->sampleCount - d.headOffset;
  return sampleTimeUs(d.startUs, d.nextSample + std::max<int64_t>(left, 0));
}

void SimWave::playUntil(int64_t timeUs) {
  Impl& d = *impl_;
  if (!d.running || d.queue.empty()) return;
  const plat::WaveBuffer* head = d.queue.front();
  if (!d.recordsSamples) {
    // The samples whose start times fall before timeUs: k * 1e6 / 44100 < timeUs - startUs.
    const int64_t span = timeUs - d.startUs;
    const int64_t before = span <= 0 ? 0 : (span * 44'100 + 999'999) / 1'000'000;
    const int64_t count =
        std::clamp<int64_t>(before - d.nextSample, 0, head->sampleCount - d.headOffset);
    d.headOffset += static_cast<int>(count);
    d.nextSample += count;
    return;
  }
  while (d.headOffset < head->sampleCount) {
    const int64_t at = sampleTimeUs(d.startUs, d.nextSample);
    if (at >= timeUs) return;
    played_.push_back({at, head->samples[d.headOffset]});
    ++d.headOffset;
    ++d.nextSample;
  }
}

void SimWave::finishHead() {
  Impl& d = *impl_;
  const int64_t now = desktop_.nowUs();
  playUntil(now + 1);  // every sample of the buffer has started by its end time
  plat::WaveBuffer* b = d.queue.front();
  d.queue.pop_front();
  d.headOffset = 0;
  if (d.queue.empty()) d.silentSinceUs = now;
  if (d.refill != nullptr && d.refill->refill(*b, now)) {
    events_.push_back({Event::Refill, now, b->index});
    enqueue(b);
    return;
  }
  desktop_.toolkit().postMessage(d.notify, {plat::kMsgWaveDone, 0, b->index});
}

}  // namespace vt::sim
