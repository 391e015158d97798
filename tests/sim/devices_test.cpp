// The simulated wave device, serial ports and process launcher hold to their contracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace vt::sim {
namespace {

using plat::Message;
using plat::WindowId;

struct Delivered {
  uint32_t id;
  int64_t lParam;
  int64_t timeUs;
  bool operator==(const Delivered&) const = default;
};

// A shown window that logs the wave device's messages, and a few 64-sample buffers.
class WaveTest : public ::testing::Test {
 protected:
  WaveTest() {
    plat::DialogSpec spec;
    spec.clientSize = {100, 100};
    window = sim.toolkit().createDialog(spec);
    sim.toolkit().beginModal(window, [this](WindowId, const Message& m) {
      if (m.id >= plat::kMsgWaveOpen) delivered.push_back({m.id, m.lParam, sim.nowUs()});
      if (m.id == plat::kMsgWaveDone && refill) wave.write(&buffers[static_cast<size_t>(m.lParam)]);
      return true;
    });
    for (int b = 0; b < 4; ++b) {
      samples[b].fill(static_cast<int16_t>(100 * (b + 1)));
      buffers[static_cast<size_t>(b)] = {samples[b].data(), 64, b};
    }
  }
  bool openDevice() { return wave.open(0, {}, window); }

  SimDesktop sim;
  SimWave& wave = sim.wave();
  WindowId window = plat::kNoWindow;
  std::array<std::array<int16_t, 64>, 4> samples{};
  std::array<plat::WaveBuffer, 4> buffers{};
  std::vector<Delivered> delivered;
  bool refill = false;
};

// Sample k of a run that started at 0 starts at floor(k * 1e6 / 44100) us.
constexpr int64_t at(int64_t k) {
  return k * 1'000'000 / 44'100;
}

TEST_F(WaveTest, PlaysAt44100PerSecondAndHandsBuffersBackInOrder) {
  ASSERT_TRUE(openDevice());
  sim.settle();
  ASSERT_EQ(delivered, (std::vector<Delivered>{{plat::kMsgWaveOpen, 0, 0}}));
  for (int b = 0; b < 3; ++b) wave.write(&buffers[static_cast<size_t>(b)]);
  sim.advance(10);

  const std::vector<Delivered> expected{{plat::kMsgWaveOpen, 0, 0},
                                        {plat::kMsgWaveDone, 0, at(64)},
                                        {plat::kMsgWaveDone, 1, at(128)},
                                        {plat::kMsgWaveDone, 2, at(192)}};
  EXPECT_EQ(delivered, expected);
  ASSERT_EQ(wave.played().size(), 192u);
  for (size_t k = 0; k < 192; ++k) {
    ASSERT_EQ(wave.played()[k].timeUs, at(static_cast<int64_t>(k))) << k;
    ASSERT_EQ(wave.played()[k].value, static_cast<int>(100 * (k / 64 + 1))) << k;
  }
  // Silence since 4353 us: periods of 64 samples began at 4353, 5804, 7255 and 8706 us.
  EXPECT_EQ(wave.underrunCount(), 4u);
  // The next write starts a new run at once.
  wave.write(&buffers[3]);
  sim.advance(0.5);
  EXPECT_EQ(wave.played()[192].timeUs, 10'000);
  EXPECT_EQ(wave.underrunCount(), 4u);
}

TEST_F(WaveTest, RefillingOnEveryHandBackPlaysWithoutGap) {
  refill = true;
  ASSERT_TRUE(openDevice());
  for (plat::WaveBuffer& b : buffers) wave.write(&b);
  sim.advance(100);
  EXPECT_EQ(wave.underrunCount(), 0u);
  ASSERT_EQ(wave.played().size(), 4410u);  // every sample that started before 100 ms
  EXPECT_EQ(wave.played().back().timeUs, at(4409));
  EXPECT_EQ(wave.queuedBuffers(), 4);
}

// Records each refill and fills the buffer with the number of the call; declines from call
// `declineFrom` on.
struct CountingRefill final : plat::WaveRefill {
  bool refill(plat::WaveBuffer& buffer, int64_t heardAtUs) noexcept override {
    calls.push_back({buffer.index, heardAtUs});
    if (static_cast<int>(calls.size()) >= declineFrom) return false;
    std::fill_n(buffer.samples, buffer.sampleCount, static_cast<int16_t>(calls.size()));
    return true;
  }
  struct Call {
    int index;
    int64_t heardAtUs;
  };
  std::vector<Call> calls;
  int declineFrom = 1'000'000;
};

TEST_F(WaveTest, RefillsHeardBuffersItselfAlsoWhileTheThreadIsBusy) {
  CountingRefill source;
  ASSERT_TRUE(wave.openRefilling(0, {}, window, source));
  sim.settle();
  for (int b = 0; b < 2; ++b) wave.write(&buffers[static_cast<size_t>(b)]);
  sim.advance(3);  // buffers 0 and 1 heard at 1451 and 2902 us
  sim.busy(1000);  // nothing delivered for a second; the device goes on
  EXPECT_EQ(wave.underrunCount(), 0u);
  source.declineFrom = static_cast<int>(source.calls.size()) + 1;
  sim.advance(10);  // both buffers are declined and handed back as they are heard
  wave.reset();

  ASSERT_GE(source.calls.size(), 690u);
  for (size_t k = 0; k < source.calls.size(); ++k) {
    ASSERT_EQ(source.calls[k].index, static_cast<int>(k % 2)) << "refilled in the order heard";
    ASSERT_EQ(source.calls[k].heardAtUs, at(64 * static_cast<int64_t>(k + 1))) << k;
  }
  // Played on without a gap: each buffer after the first two is the refill made when the one
  // two before it was heard.
  const auto& played = wave.played();
  ASSERT_EQ(played.size(), 64 * source.calls.size());
  for (size_t k = 128; k < played.size(); k += 64) {
    ASSERT_EQ(played[k].timeUs, at(static_cast<int64_t>(k))) << k;
    ASSERT_EQ(played[k].value, static_cast<int>(k / 64 - 1)) << k;
  }
  // Only the two declined buffers came back, each when it was heard.
  const size_t n = source.calls.size();
  const auto handedBack = [&](size_t k) {
    return Delivered{plat::kMsgWaveDone, source.calls[k].index, source.calls[k].heardAtUs};
  };
  EXPECT_EQ(delivered, (std::vector<Delivered>{
                           {plat::kMsgWaveOpen, 0, 0}, handedBack(n - 2), handedBack(n - 1)}));
  // After a reset nothing is refilled: a write plays once and comes back.
  const size_t calls = source.calls.size();
  wave.write(&buffers[0]);
  sim.advance(10);
  EXPECT_EQ(source.calls.size(), calls);
  EXPECT_EQ(delivered.back(), (Delivered{plat::kMsgWaveDone, 0, delivered.back().timeUs}));
}

TEST_F(WaveTest, ResetStopsAtOnceAndCloseWaitsOnlyForQueuedBuffers) {
  ASSERT_TRUE(openDevice());
  wave.write(&buffers[0]);
  wave.write(&buffers[1]);
  sim.advance(1);
  EXPECT_FALSE(wave.close());  // buffers queued
  EXPECT_TRUE(wave.isOpen());
  wave.reset();
  EXPECT_EQ(wave.queuedBuffers(), 0);
  // Handed back, though not yet delivered: the close succeeds and queues behind them.
  EXPECT_TRUE(wave.close());
  EXPECT_FALSE(wave.isOpen());
  sim.advance(10);
  const std::vector<Delivered> expected{{plat::kMsgWaveOpen, 0, 0},
                                        {plat::kMsgWaveDone, 0, 1000},
                                        {plat::kMsgWaveDone, 1, 1000},
                                        {plat::kMsgWaveClose, 0, 1000}};
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(wave.played().size(), 45u);  // samples 0..44 started before 1 ms; nothing after
  EXPECT_FALSE(wave.close());            // closed
  wave.write(&buffers[2]);               // ignored while closed
  sim.advance(10);
  EXPECT_EQ(wave.played().size(), 45u);

  using E = SimWave::Event;
  std::vector<E::Kind> kinds;
  for (const E& e : wave.events()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<E::Kind>{E::Open, E::Write, E::Write, E::CloseFailed, E::Reset,
                                         E::Close}));
}

TEST_F(WaveTest, OpenFailsForUnknownDevicesAndWhenToldTo) {
  wave.setOutputDevices({"first", "second"});
  wave.setDefaultDevice(1);
  struct Case {
    const char* name;
    int device;
    plat::WaveFormat format;
    bool fails;
    bool ok;
    int opened;
  };
  const std::vector<Case> cases{
      {"preferred", -1, {}, false, true, 1},
      {"first", 0, {}, false, true, 0},
      {"beyond the list", 2, {}, false, false, 0},
      {"below -1", -2, {}, false, false, 0},
      {"other rate", 0, {1, 48000, 16}, false, false, 0},
      {"told to fail", 0, {}, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delivered.clear();
    wave.setOpenFails(c.fails);
    EXPECT_EQ(wave.open(c.device, c.format, window), c.ok);
    sim.settle();
    EXPECT_EQ(delivered.size(), c.ok ? 1u : 0u);  // kMsgWaveOpen only on success
    if (c.ok) {
      EXPECT_EQ(wave.openedDevice(), c.opened);
      EXPECT_FALSE(wave.open(0, {}, window));  // one open at a time
      EXPECT_TRUE(wave.close());
      sim.settle();
    }
  }
  EXPECT_EQ(wave.events()[0].kind, SimWave::Event::Open);
  EXPECT_EQ(wave.events()[0].detail, -1);
}

TEST_F(WaveTest, DeviceThatStopsReturningBuffersStallsSilently) {
  ASSERT_TRUE(openDevice());
  wave.write(&buffers[0]);
  sim.advance(0.5);  // samples 0..22
  wave.setReturnsBuffers(false);
  sim.advance(50);
  EXPECT_EQ(wave.played().size(), 23u);
  EXPECT_EQ(wave.underrunCount(), 0u);
  EXPECT_EQ(wave.queuedBuffers(), 1);
  wave.setReturnsBuffers(true);  // the rest plays from now
  sim.advance(5);
  EXPECT_EQ(wave.played().size(), 64u);
  EXPECT_EQ(wave.played()[23].timeUs, 50'500);
  EXPECT_EQ(delivered.back(), (Delivered{plat::kMsgWaveDone, 0, 50'500 + at(41)}));
}

TEST_F(WaveTest, DeviceListIsFrozenWhileOpen) {
  wave.setOutputDevices({"a"});
  EXPECT_EQ(wave.outputDeviceNames(), std::vector<std::string>{"a"});
  ASSERT_TRUE(openDevice());
  wave.setOutputDevices({"a", "b"});
  EXPECT_EQ(wave.outputDeviceNames(), std::vector<std::string>{"a"});
  ASSERT_TRUE(wave.close());
  EXPECT_EQ(wave.outputDeviceNames(), (std::vector<std::string>{"a", "b"}));
}

TEST(SimSerialTest, PortsOpenExclusivelyAndRecordEveryLineChange) {
  SimDesktop sim;
  SimSerial& serial = sim.serial();
  serial.setPresent(3, true);
  EXPECT_EQ(serial.describe(3), "/dev/ttySIM3");
  EXPECT_EQ(serial.describe(4), "");
  for (int missing : {0, 4, 10, -1}) EXPECT_EQ(serial.open(missing), nullptr) << missing;

  std::unique_ptr<plat::SerialPort> port = serial.open(3);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(serial.open(3), nullptr);  // exclusive
  EXPECT_FALSE(serial.dtr(3) || serial.rts(3));
  sim.advance(2);
  EXPECT_TRUE(port->setRts(true));
  EXPECT_TRUE(port->setDtr(true));
  sim.advance(3);
  EXPECT_TRUE(port->setDtr(true));  // unchanged, still recorded
  EXPECT_TRUE(serial.dtr(3) && serial.rts(3));
  port.reset();
  EXPECT_FALSE(serial.isOpen(3));
  EXPECT_FALSE(serial.dtr(3));

  ASSERT_EQ(serial.lineChanges().size(), 3u);
  const auto& lc = serial.lineChanges();
  EXPECT_TRUE(lc[0].timeUs == 2000 && lc[0].port == 3 && lc[0].line == 'R' && lc[0].raised);
  EXPECT_TRUE(lc[1].timeUs == 2000 && lc[1].line == 'D' && lc[1].raised);
  EXPECT_TRUE(lc[2].timeUs == 5000 && lc[2].line == 'D' && lc[2].raised);

  using E = SimSerial::Event;
  std::vector<std::pair<E::Kind, int>> events;
  for (const E& e : serial.events()) events.emplace_back(e.kind, e.port);
  EXPECT_EQ(events, (std::vector<std::pair<E::Kind, int>>{{E::OpenFailed, 0},
                                                          {E::OpenFailed, 4},
                                                          {E::OpenFailed, 10},
                                                          {E::OpenFailed, -1},
                                                          {E::Open, 3},
                                                          {E::OpenFailed, 3},
                                                          {E::Close, 3}}));
  EXPECT_NE(serial.open(3), nullptr);  // free again
}

TEST(SimProcessTest, MissingToolsStartNothing) {
  SimProcess process;
  process.setInstalled(plat::SystemTool::Mixer, false);
  EXPECT_FALSE(process.start(plat::SystemTool::Mixer));
  EXPECT_TRUE(process.start(plat::SystemTool::AudioDevices));
  EXPECT_EQ(process.started(), std::vector<plat::SystemTool>{plat::SystemTool::AudioDevices});
}

}  // namespace
}  // namespace vt::sim
