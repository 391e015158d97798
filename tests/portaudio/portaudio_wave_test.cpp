// The PortAudio wave device against a running PulseAudio server, playing into a null sink of
// the test process's own and recorded from its monitor. Start the server with
// scripts/pulse-null-sink.sh; without it these tests skip.
#include "platform/portaudio/portaudio_wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "portaudio/monitor_recorder.h"
#include "portaudio/private_sink.h"
#include "portaudio/pump_toolkit.h"

namespace vt {
namespace {

using namespace std::chrono_literals;
using pa::PortAudioWave;
using test::MonitorRecorder;
using test::PumpToolkit;

constexpr plat::WindowId kNotify = 7;
constexpr int kSamplesPerBuffer = 64;
const plat::WaveFormat kFormat{1, 44100, 16};

// Sample i of a test's own pattern: never 0 (so it stands out from silence) and different for
// every seed, so each test finds its own sound in the one shared recording.
int16_t patternSample(int seed, size_t i) {
  uint64_t x = (static_cast<uint64_t>(seed) << 32) + i;  // one step of a 64-bit mixer
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  return static_cast<int16_t>(1000 + x % 20000);
}

// How many samples of the pattern the recording holds without a break, from the pattern's
// first sample on; 0 when its start is not there.
size_t heardPatternLength(const std::vector<int16_t>& recording, int seed) {
  constexpr size_t kProbe = 32;
  for (size_t start = 0; start + kProbe <= recording.size(); ++start) {
    size_t n = 0;
    while (start + n < recording.size() && recording[start + n] == patternSample(seed, n)) ++n;
    if (n >= kProbe) return n;
  }
  return 0;
}

bool hasPulseDevice(const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), "pulse") != names.end();
}

class PortAudioWaveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sink_ = std::make_unique<test::PrivateSink>();
    if (!sink_->ok()) {
      skipReason_ =
          "no PulseAudio server reachable (start it: eval \"$(scripts/pulse-null-sink.sh start)\")";
      return;
    }
    sink_->use();
    PumpToolkit probeToolkit;
    PortAudioWave probe(probeToolkit);
    if (!hasPulseDevice(probe.outputDeviceNames())) {
      skipReason_ =
          "no PulseAudio server reachable (start it: eval \"$(scripts/pulse-null-sink.sh start)\")";
      return;
    }
    recorder_ = std::make_unique<MonitorRecorder>(sink_->monitor());
    if (!recorder_->started() || !recorder_->waitForData()) {
      skipReason_ = "parec cannot record the null sink's monitor";
      recorder_.reset();
    }
  }
  static void TearDownTestSuite() {
    recorder_.reset();
    sink_.reset();
  }

  void SetUp() override {
    if (!recorder_) GTEST_SKIP() << skipReason_;
    wave_ = std::make_unique<PortAudioWave>(toolkit_);
    toolkit_.onMessage = [this](const PumpToolkit::Posted& p) {
      EXPECT_EQ(p.window, kNotify);
      messages_.push_back(p.message);
      if (p.message.id == plat::kMsgWaveDone) {
        doneOrder_.push_back(p.message.lParam);
        if (onDone_) onDone_(p.message.lParam);
      }
    };
  }

  // Fills buffer `k` with the next 64 samples of the pattern.
  void fill(plat::WaveBuffer& buffer, int seed) {
    for (int i = 0; i < buffer.sampleCount; ++i)
      buffer.samples[i] = patternSample(seed, written_++);
  }

  // Makes `count` buffers of 64 samples, indexes 0..count-1.
  void makeBuffers(size_t count) {
    storage_.assign(count * kSamplesPerBuffer, 0);
    buffers_.resize(count);
    for (size_t k = 0; k < count; ++k) {
      buffers_[k] = {storage_.data() + k * kSamplesPerBuffer, kSamplesPerBuffer,
                     static_cast<int>(k)};
    }
  }

  size_t countOf(uint32_t id) const {
    return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                             [id](const plat::Message& m) { return m.id == id; }));
  }

  // Waits until the recorder has caught up with what was played, then returns the recording.
  std::vector<int16_t> recordingAfterPlay() {
    toolkit_.pumpFor(400ms);
    return recorder_->samples();
  }

  static inline std::unique_ptr<test::PrivateSink> sink_;
  static inline std::unique_ptr<MonitorRecorder> recorder_;
  static inline std::string skipReason_;

  PumpToolkit toolkit_;
  std::unique_ptr<PortAudioWave> wave_;
  std::vector<plat::Message> messages_;
  std::vector<int64_t> doneOrder_;
  std::function<void(int64_t)> onDone_;
  std::vector<int16_t> storage_;
  std::vector<plat::WaveBuffer> buffers_;
  size_t written_ = 0;
};

TEST_F(PortAudioWaveTest, DeviceNumbersCountOutputDevicesAndMinusOneIsTheDefault) {
  const std::vector<std::string> names = wave_->outputDeviceNames();
  const int pulse =
      static_cast<int>(std::find(names.begin(), names.end(), "pulse") - names.begin());
  struct Row {
    int device;
    bool opens;
  };
  for (const Row row : {Row{-1, true}, Row{pulse, true}, Row{static_cast<int>(names.size()), false},
                        Row{-2, false}}) {
    SCOPED_TRACE(row.device);
    messages_.clear();
    ASSERT_EQ(wave_->open(row.device, kFormat, kNotify), row.opens);
    EXPECT_EQ(wave_->isOpen(), row.opens);
    if (!row.opens) {
      toolkit_.pumpFor(20ms);
      EXPECT_TRUE(messages_.empty()) << "a failed open posts nothing";
      continue;
    }
    if (row.device == pulse) {
      EXPECT_EQ(wave_->openDeviceName(), "pulse");
    }
    EXPECT_FALSE(wave_->open(row.device, kFormat, kNotify)) << "already open";
    EXPECT_EQ(wave_->outputDeviceNames(), names) << "the list stays while a device is open";
    ASSERT_TRUE(wave_->close());
    toolkit_.pumpUntil([&] { return messages_.size() == 2; }, 1s);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].id, plat::kMsgWaveOpen);
    EXPECT_EQ(messages_[1].id, plat::kMsgWaveClose);
  }
  EXPECT_FALSE(wave_->open(0, {1, 44100, 8}, kNotify)) << "only 16-bit samples";
}

// The sound card dialog opened for the first time during a transmission lists the devices
// the open went by, not an empty list.
TEST_F(PortAudioWaveTest, WhileOpenTheListIsTheOneTheOpenRead) {
  ASSERT_TRUE(wave_->open(-1, kFormat, kNotify));
  const std::vector<std::string> names = wave_->outputDeviceNames();
  EXPECT_TRUE(hasPulseDevice(names)) << names.size() << " names";
  ASSERT_TRUE(wave_->close());
  EXPECT_EQ(wave_->outputDeviceNames(), names) << "read afresh once closed";
}

TEST_F(PortAudioWaveTest, ClosedDeviceRefusesEverything) {
  makeBuffers(1);
  wave_->write(&buffers_[0]);
  wave_->reset();
  EXPECT_FALSE(wave_->close());
  EXPECT_FALSE(wave_->isOpen());
  toolkit_.pumpFor(20ms);
  EXPECT_TRUE(messages_.empty());
}

// The program's own way of streaming: 148 buffers circulate, each refilled the moment it comes
// back, until the pattern is out; then the queue runs dry.
TEST_F(PortAudioWaveTest, StreamsEveryBufferInOrderWithoutAGapAndCountsThePlayOut) {
  constexpr int kSeed = 1;
  constexpr size_t kPool = 148;
  constexpr size_t kTotal = 1500;  // 2.2 s of sound
  makeBuffers(kPool);
  size_t queued = 0;
  onDone_ = [&](int64_t index) {
    if (queued == kTotal) return;
    plat::WaveBuffer& b = buffers_[static_cast<size_t>(index)];
    fill(b, kSeed);
    wave_->write(&b);
    ++queued;
  };
  ASSERT_TRUE(wave_->open(-1, kFormat, kNotify));
  ASSERT_TRUE(toolkit_.pumpUntil([&] { return !messages_.empty(); }, 1s));
  ASSERT_EQ(messages_[0].id, plat::kMsgWaveOpen);
  for (plat::WaveBuffer& b : buffers_) {
    fill(b, kSeed);
    wave_->write(&b);
    ++queued;
  }
  ASSERT_TRUE(toolkit_.pumpUntil([&] { return doneOrder_.size() == kTotal; }, 10s));
  toolkit_.pumpFor(100ms);

  for (size_t i = 0; i < doneOrder_.size(); ++i) {
    ASSERT_EQ(doneOrder_[i], static_cast<int64_t>(i % kPool)) << "done message " << i;
  }
  EXPECT_EQ(wave_->starvationCount(), 1u) << "one spell of silence after the last buffer";
  EXPECT_EQ(wave_->hostUnderflowCount(), 0u);
  ASSERT_TRUE(wave_->close());
  toolkit_.pumpUntil([&] { return messages_.back().id == plat::kMsgWaveClose; }, 1s);
  EXPECT_EQ(messages_.back().id, plat::kMsgWaveClose);
  EXPECT_EQ(countOf(plat::kMsgWaveClose), 1u);

  EXPECT_EQ(heardPatternLength(recordingAfterPlay(), kSeed), kTotal * kSamplesPerBuffer)
      << "every sample heard once, in order, without a gap";
}

TEST_F(PortAudioWaveTest, CloseFailsUntilEveryBufferIsBackAndClosesBehindTheDoneMessages) {
  constexpr size_t kCount = 100;  // 145 ms, so that they are still queued at the first close
  makeBuffers(kCount);
  ASSERT_TRUE(wave_->open(-1, kFormat, kNotify));
  for (plat::WaveBuffer& b : buffers_) {
    fill(b, 3);
    wave_->write(&b);
  }
  EXPECT_FALSE(wave_->close()) << "buffers are queued";
  EXPECT_TRUE(wave_->isOpen());
  ASSERT_TRUE(toolkit_.pumpUntil([&] { return doneOrder_.size() == kCount; }, 3s));
  ASSERT_TRUE(wave_->close());
  EXPECT_FALSE(wave_->close()) << "already closed";
  toolkit_.pumpFor(50ms);
  ASSERT_EQ(messages_.size(), kCount + 2);
  EXPECT_EQ(messages_.front().id, plat::kMsgWaveOpen);
  for (size_t k = 0; k < kCount; ++k) EXPECT_EQ(messages_[k + 1].lParam, static_cast<int64_t>(k));
  EXPECT_EQ(messages_.back().id, plat::kMsgWaveClose);
}

// More buffers than the audio thread's ring holds, so some still wait on this side at the reset.
TEST_F(PortAudioWaveTest, ResetSilencesAtOnceAndHandsEveryBufferBackInOrder) {
  constexpr int kSeed = 2;
  constexpr size_t kCount = PortAudioWave::kRingCapacity + 144;  // 580 ms of sound
  makeBuffers(kCount);
  ASSERT_TRUE(wave_->open(-1, kFormat, kNotify));
  const auto start = std::chrono::steady_clock::now();
  for (plat::WaveBuffer& b : buffers_) {
    fill(b, kSeed);
    wave_->write(&b);
  }
  toolkit_.pumpFor(150ms);
  const size_t doneBeforeReset = doneOrder_.size();
  EXPECT_LT(doneBeforeReset, kCount);
  wave_->reset();
  const std::chrono::duration<double> played = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(wave_->close()) << "a reset hands every buffer back";
  toolkit_.pumpFor(50ms);

  ASSERT_EQ(doneOrder_.size(), kCount);
  for (size_t k = 0; k < kCount; ++k) ASSERT_EQ(doneOrder_[k], static_cast<int64_t>(k));
  EXPECT_EQ(messages_.back().id, plat::kMsgWaveClose);
  EXPECT_EQ(wave_->starvationCount(), 0u);

  const size_t heard = heardPatternLength(recordingAfterPlay(), kSeed);
  EXPECT_GT(heard, 0u);
  // What played until the reset plus what the server held (about 50 ms); nothing of the rest.
  EXPECT_LT(heard, static_cast<size_t>((played.count() + 0.15) * kFormat.sampleRate))
      << "sound went on after the reset";
  EXPECT_LT(heard, kCount * kSamplesPerBuffer) << "sound went on after the reset";
}

// Refills each heard buffer on the audio thread with the pattern's next samples and notes when
// it was heard; declines once told to. Nothing here allocates or waits.
class PatternRefill final : public plat::WaveRefill {
 public:
  PatternRefill(int seed, size_t next) : seed_(seed), next_(next) {}
  bool refill(plat::WaveBuffer& buffer, int64_t heardAtUs) noexcept override {
    if (decline.load()) return false;
    for (int i = 0; i < buffer.sampleCount; ++i) buffer.samples[i] = patternSample(seed_, next_++);
    if (count_ < heardAtUs_.size()) heardAtUs_[count_++] = heardAtUs;
    return true;
  }
  // Read after the device has stopped refilling.
  size_t count() const { return count_; }
  int64_t heardAtUs(size_t k) const { return heardAtUs_[k]; }
  std::atomic<bool> decline{false};

 private:
  int seed_;
  size_t next_;
  std::array<int64_t, 4096> heardAtUs_{};
  size_t count_ = 0;
};

// The user-interface thread sleeps for a second: the device refills on, so the pattern is heard
// without a break, and no buffer comes back until the refill declines.
TEST_F(PortAudioWaveTest, RefillsHeardBuffersItselfWhileTheUserInterfaceThreadSleeps) {
  constexpr int kSeed = 5;
  constexpr size_t kPool = 148;
  makeBuffers(kPool);
  PatternRefill source(kSeed, kPool * kSamplesPerBuffer);
  ASSERT_TRUE(wave_->openRefilling(-1, kFormat, kNotify, source));
  for (plat::WaveBuffer& b : buffers_) fill(b, kSeed);  // all filled before the first write
  for (plat::WaveBuffer& b : buffers_) wave_->write(&b);
  toolkit_.pumpFor(300ms);  // the stream starts; the queue is heard for the first time
  const int64_t sleptFromUs = wave_->clockUs();
  std::this_thread::sleep_for(1s);
  toolkit_.pumpFor(200ms);
  EXPECT_EQ(messages_.size(), 1u) << "only kMsgWaveOpen: nothing comes back while refilled";
  source.decline.store(true);
  ASSERT_TRUE(toolkit_.pumpUntil([&] { return doneOrder_.size() == kPool; }, 2s));
  ASSERT_TRUE(wave_->close());
  toolkit_.pumpFor(50ms);

  const size_t refills = source.count();
  // Refilled about as fast as the sound plays (1.5 s of it, 689 buffers a second).
  ASSERT_GT(refills, 900u);
  for (size_t k = 1; k < refills; ++k) {
    ASSERT_LE(source.heardAtUs(k - 1), source.heardAtUs(k)) << "refilled in the order heard";
  }
  EXPECT_LT(source.heardAtUs(0), sleptFromUs);
  EXPECT_GT(source.heardAtUs(refills - 1), sleptFromUs + 1'000'000);
  EXPECT_EQ(wave_->starvationCount(), 1u) << "silence only after the last buffer";
  EXPECT_EQ(wave_->hostUnderflowCount(), 0u);
  EXPECT_EQ(heardPatternLength(recordingAfterPlay(), kSeed), (kPool + refills) * kSamplesPerBuffer)
      << "every sample written and refilled heard once, in order, without a gap";
}

// After a reset the device plays again from the next write, like a fresh start.
TEST_F(PortAudioWaveTest, WritesAfterAResetPlayAgain) {
  constexpr int kSeed = 4;
  constexpr size_t kCount = 200;
  makeBuffers(kCount);
  ASSERT_TRUE(wave_->open(-1, kFormat, kNotify));
  for (size_t k = 0; k < 10; ++k) wave_->write(&buffers_[k]);  // zeros
  wave_->reset();
  for (plat::WaveBuffer& b : buffers_) {
    fill(b, kSeed);
    wave_->write(&b);
  }
  ASSERT_TRUE(toolkit_.pumpUntil([&] { return doneOrder_.size() == 10 + kCount; }, 3s));
  ASSERT_TRUE(wave_->close());
  EXPECT_EQ(heardPatternLength(recordingAfterPlay(), kSeed), kCount * kSamplesPerBuffer);
}

}  // namespace
}  // namespace vt
