// The transmitter's view of a whole transmission: the real program on the real desktop (Qt
// offscreen, PortAudio into a null sink, the Qt serial backend on a pty under the modem-line
// shim) keys and releases DTR and RTS as the beacon cycle runs. The child process is the program;
// the test reads the line history the shim logged and files each change under the tick of the
// dot timer that made it, so the result does not depend on how late a loaded machine delivers
// the ticks.
#include <sys/wait.h>
#include <time.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "child_modes.h"
#include "common/control_ids.h"
#include "portaudio/private_sink.h"
#include "real_program.h"
#include "shim_child.h"

namespace vt::testing {
namespace {

constexpr int kPort = 1;  // COM1, which the environment points at the pty
// A cycle of 9 ticks (dots 0..8): keyed for dots 0..3, released at dot 4, keyed again at dot 7.
constexpr int kDotLengthMs = 100;
constexpr int kDotCount = 4;
constexpr int kRepeatDots = 8;
constexpr int kCycle = kRepeatDots + 1;
// Two cycles: through dot 8 of the second and into dot 0 of the third, then "Turn Off".
constexpr size_t kTicks = 2 * kCycle;
// Exit status of a child that finds no "pulse" sound device.
constexpr int kNoPulseDevice = 3;

int64_t monotonicUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Notes the time of each tick of the program's dot timer (the only window timer it runs) as Qt
// delivers it, before the program handles it; after `ticks` of them, runs `whenDone` once.
class DotTickWatch final : public QObject {
 public:
  DotTickWatch(const QTimer& ignore, size_t ticks, std::function<void()> whenDone)
      : ignore_(ignore), ticks_(ticks), whenDone_(std::move(whenDone)) {}
  const std::vector<int64_t>& times() const { return times_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* timer = qobject_cast<QTimer*>(watched);
    if (event->type() != QEvent::Timer || timer == nullptr || timer == &ignore_ ||
        timer->interval() != kDotLengthMs ||
        static_cast<QTimerEvent*>(event)->timerId() != timer->timerId()) {
      return false;
    }
    times_.push_back(monotonicUs());
    if (times_.size() == ticks_) QTimer::singleShot(0, this, whenDone_);
    return false;
  }

 private:
  const QTimer& ignore_;
  size_t ticks_;
  std::function<void()> whenDone_;
  std::vector<int64_t> times_;
};

}  // namespace

// The program as app/main.cpp builds it, driven as the operator would: the start-up notice
// answered, COM1 opened, the cycle set, "Turn On", kTicks ticks, "Turn Off", the window closed.
// Prints "box <caption>" per message box, then "on <us>", "tick <us>" per tick and "off <us>"
// (CLOCK_MONOTONIC, the shim's clock), then "ended" once the window has ended; the program's
// objects, the PTT port among them, are destroyed after that.
int runTimelineChild() {
  RealProgram real;
  qtb::QtApplication& app = real.app;
  MainWindow& program = real.program;

  const std::vector<std::string> devices = real.wave.outputDeviceNames();
  const auto pulse = std::find(devices.begin(), devices.end(), "pulse");
  if (pulse == devices.end()) return kNoPulseDevice;

  // The start-up notice is system-modal and blocks open(): answered with OK, as is any other box.
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::cout << "box " << box->windowTitle().toStdString() << std::endl;
      box->accept();
    }
  });
  answerer.start(20);
  program.open();

  program.streamer().outputDeviceIndex = static_cast<int32_t>(pulse - devices.begin());
  // What choosing COM1 from the "PTT" menu does.
  program.ptt().pttPortNumber = kPort;
  if (!program.ptt().openPttPort()) return 1;
  program.ptt().setPttLines(false);
  program.plan().params.dotLengthMs = kDotLengthMs;
  program.plan().params.dotCount = kDotCount;
  program.plan().params.repeatDots = kRepeatDots;

  const plat::Message turnOn{plat::kMsgCommand,
                             plat::makeWParam(ids::kTurnOn, plat::kNotifyClicked), ids::kTurnOn};
  int64_t offUs = 0;
  DotTickWatch ticks(answerer, kTicks, [&] {
    offUs = monotonicUs();
    app.toolkit().sendMessage(program.window(), turnOn);  // "Turn Off"
    // The window ends once the sound device has closed.
    app.toolkit().sendMessage(program.window(), {plat::kMsgSysCommand, plat::kSysCommandClose, 0});
  });
  QCoreApplication::instance()->installEventFilter(&ticks);
  // A program that never ticks must not hang the test: it is closed all the same.
  QTimer::singleShot(kDotLengthMs * static_cast<int>(kTicks) * 20, [&] {
    if (offUs == 0) app.toolkit().sendMessage(program.window(), turnOn);
    app.toolkit().sendMessage(program.window(), {plat::kMsgSysCommand, plat::kSysCommandClose, 0});
  });

  const int64_t onUs = monotonicUs();
  app.toolkit().sendMessage(program.window(), turnOn);
  app.toolkit().runModalLoop(program.window());
  QCoreApplication::instance()->removeEventFilter(&ticks);

  std::cout << "on " << onUs << std::endl;
  for (const int64_t t : ticks.times()) std::cout << "tick " << t << std::endl;
  std::cout << "off " << offUs << std::endl;
  std::cout << "ended" << std::endl;
  return 0;
}

namespace {

// The line states after each change, with the state before `from` taken as `before`; repeated
// writes of the same state are no change for a transmitter.
std::string changes(const std::vector<LineState>& states, size_t from, size_t to,
                    std::string before) {
  std::string text;
  for (size_t i = from; i < to; ++i) {
    if (states[i].lines() == before) continue;
    before = states[i].lines();
    text += " " + before;
  }
  return text;
}

class SequencerTimelineTest : public ShimLogTest {
 protected:
  void SetUp() override {
    ShimLogTest::SetUp();
    if (!std::filesystem::exists(VT_PTY_SHIM_PATH)) {
      GTEST_SKIP() << "the pty modem-line shim " << VT_PTY_SHIM_PATH << " is not built";
    }
    if (!sink.ok()) {
      GTEST_SKIP() << "no PulseAudio server to play into (start it: eval "
                      "\"$(scripts/pulse-null-sink.sh start)\")";
    }
    sink.use();  // the child inherits PULSE_SINK
  }

  test::PrivateSink sink;
};

// What the transmitter sees in each step of the cycle: the changes of DTR and RTS at that tick.
// Released at dot 4 (the pattern is over), keyed again at dot 7; dot 8 lies past the pattern
// too, but its tick keys and so leaves the lines up without a drop. Every other dot changes
// nothing.
std::string expectedChanges(int dot) {
  static const std::map<int, std::string> changesAt = {{4, " D-R+ D-R-"}, {7, " D+R- D+R+"}};
  const auto it = changesAt.find(dot);
  return it != changesAt.end() ? it->second : "";
}

TEST_F(SequencerTimelineTest, TheRealProgramKeysAndReleasesThePtyLinesAtTheTicksOfItsCycle) {
  VT_SKIP_UNDER_EMULATOR(
      "times the real program's ticks; emulated, opening the sound device delays the first by a "
      "dot");
  ShimChild child(kPort, pty.slavePath(), logPath, errPath, {kTimelineChildFlag});
  ASSERT_TRUE(child.started());
  std::string boxes;
  int64_t onUs = 0, offUs = 0;
  std::vector<int64_t> ticks;
  bool ended = false;
  for (std::string line = child.answer(); !line.empty(); line = child.answer()) {
    const std::string word = line.substr(0, line.find(' '));
    const std::string value = line.substr(std::min(line.size(), word.size() + 1));
    if (word == "box") boxes += value + "\n";
    if (word == "on") onUs = std::stoll(value);
    if (word == "tick") ticks.push_back(std::stoll(value));
    if (word == "off") offUs = std::stoll(value);
    if (word == "ended") ended = true;
  }
  const int status = child.wait();
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoPulseDevice) {
    GTEST_SKIP() << "PortAudio lists no \"pulse\" device";
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && ended)
      << "the program did not run to its end (status " << status << ")\n"
      << loggedText();
  EXPECT_EQ(boxes, "Comport\n") << "only the start-up notice about the port is shown";
  ASSERT_EQ(ticks.size(), kTicks) << loggedText();
  ASSERT_GT(offUs, ticks.back());

  // Each logged state filed under its step: before "Turn On", "Turn On" up to the first tick,
  // tick n up to the next one, and from "Turn Off" to the end of the process.
  const std::vector<LineState> states = logged();
  auto firstAt = [&](int64_t us) {
    return static_cast<size_t>(std::find_if(states.begin(), states.end(),
                                            [us](const LineState& s) { return s.timeUs >= us; }) -
                               states.begin());
  };
  std::vector<size_t> bounds{0, firstAt(onUs)};
  for (const int64_t t : ticks) bounds.push_back(firstAt(t));
  bounds.push_back(firstAt(offUs));
  bounds.push_back(states.size());

  const std::vector<std::string> steps = [] {
    std::vector<std::string> names{"opened:", "Turn On:"};
    for (size_t n = 1; n <= kTicks; ++n) {
      const int dot = static_cast<int>(n % kCycle);
      names.push_back("tick " + std::to_string(n) + " (dot " + std::to_string(dot) + "):");
    }
    names.push_back("Turn Off and after:");
    return names;
  }();
  std::string expected = "opened: D+R+ D-R-\nTurn On: D+R- D+R+\n";
  for (size_t n = 1; n <= kTicks; ++n) {
    expected += steps[n + 1] + expectedChanges(static_cast<int>(n % kCycle)) + "\n";
  }
  expected += "Turn Off and after: D-R+ D-R-\n";
  std::string actual;
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::string before = bounds[k] > 0 ? states[bounds[k] - 1].lines() : "";
    actual += steps[k] + changes(states, bounds[k], bounds[k + 1], before) + "\n";
  }
  EXPECT_EQ(actual, expected) << loggedText();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front().event, "open");
  EXPECT_EQ(states.back().text(), "close D-R-") << "the port is closed with both lines low";

  // The dot timer runs at the dot length: no tick comes early, and most come within half a dot
  // of their time (a loaded machine delays some; a late tick does not move the later ones).
  size_t onTime = 0;
  for (size_t n = 1; n <= kTicks; ++n) {
    const int64_t sinceOnMs = (ticks[n - 1] - onUs) / 1000;
    EXPECT_GE(sinceOnMs, static_cast<int64_t>(n) * kDotLengthMs - 2) << "tick " << n;
    const int64_t dot = (sinceOnMs + kDotLengthMs / 2) / kDotLengthMs;
    if (dot == static_cast<int64_t>(n)) ++onTime;
    std::printf("tick %2zu at %5lld ms\n", n, static_cast<long long>(sinceOnMs));
  }
  EXPECT_GE(onTime, kTicks / 2) << "the dot timer does not run at " << kDotLengthMs << " ms";
}

}  // namespace
}  // namespace vt::testing
