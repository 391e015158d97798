// The window program keying through a PTT method given on the command line: no notice about
// COM 0, a "PTT" box when the method cannot be opened or fails, and never a keyed transmitter
// while no sound goes out, also while that box is open and time passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "common/control_ids.h"
#include "platform/sim/sim_desktop.h"
#include "tx/ptt.h"

namespace vt::testing {
namespace {

// What a fake method saw, shared with the test after the method is gone.
struct MethodLog {
  struct Call {
    int64_t timeUs;
    std::string what;  // "key", "release", "gone"
  };
  std::vector<Call> calls;
  std::string failNext;  // the cause the next change fails with; empty: it works
  bool keyed = false;
  std::string text() const {
    std::string t;
    for (const Call& c : calls) t += c.what + " ";
    return t;
  }
};

class FakeMethod final : public Ptt {
 public:
  FakeMethod(std::shared_ptr<MethodLog> log, sim::SimDesktop& desk) : log_(log), desk_(desk) {}
  ~FakeMethod() override {
    if (log_->keyed) record("release");  // the contract: released first at every ending
    log_->keyed = false;
    record("gone");
  }
  std::string setKeyed(bool keyed) override {
    if (!log_->failNext.empty()) return std::exchange(log_->failNext, {});
    log_->keyed = keyed;
    record(keyed ? "key" : "release");
    return {};
  }

 private:
  void record(const std::string& what) { log_->calls.push_back({desk_.nowUs(), what}); }
  std::shared_ptr<MethodLog> log_;
  sim::SimDesktop& desk_;
};

class PttMethodTest : public ::testing::Test {
 protected:
  // 100 ms dots, a pattern of 4, a cycle of 9.
  void openProgram(const std::string& openError = {}) {
    program.setPttMethod([this, openError]() -> PttOpenResult {
      if (!openError.empty()) return {nullptr, openError};
      return {std::make_unique<FakeMethod>(log, desk), {}};
    });
    program.open();
    PlanParams& p = program.plan().params;
    p.dotLengthMs = 100;
    p.dotCount = 4;
    p.repeatDots = 8;
  }
  sim::SimToolkit& ui() { return desk.toolkit(); }
  std::string label() { return ui().text(program.window(), ids::kPttLabel); }
  std::string caption() { return ui().text(program.window(), ids::kTurnOn); }
  void clickTurnOn() { ui().click(program.window(), ids::kTurnOn); }

  sim::SimDesktop desk;
  MainWindow program{desk.desktop()};
  std::shared_ptr<MethodLog> log = std::make_shared<MethodLog>();
};

TEST_F(PttMethodTest, KeysThroughTheMethodAndShowsNoNoticeAboutComZero) {
  openProgram();
  EXPECT_TRUE(ui().messageBoxes().empty()) << ui().messageBoxes()[0].spec.text;
  EXPECT_TRUE(desk.serial().events().empty()) << "a COM port was tried";
  clickTurnOn();
  EXPECT_EQ(log->text(), "key ");
  EXPECT_EQ(label(), "PTT ON");
  desk.advance(650);  // past the pattern
  EXPECT_FALSE(log->keyed);
  EXPECT_EQ(label(), "PTT OFF");
  desk.advance(100);  // dot 7 keys again
  EXPECT_TRUE(log->keyed);
  EXPECT_EQ(label(), "PTT ON");
  clickTurnOn();
  EXPECT_FALSE(log->keyed);
  EXPECT_EQ(label(), "PTT OFF");
  EXPECT_EQ(log->text(), "key release key release ");
  EXPECT_TRUE(desk.serial().events().empty());
}

TEST_F(PttMethodTest, AMethodThatCannotBeOpenedIsOnePttBoxAndNothingIsKeyed) {
  openProgram("rigctld at 127.0.0.1:4532: Connection refused");
  ASSERT_EQ(ui().messageBoxes().size(), 1u);
  const plat::MessageBoxSpec& box = ui().messageBoxes()[0].spec;
  EXPECT_EQ(box.caption, "PTT");
  EXPECT_EQ(box.text,
            "PTT failed: rigctld at 127.0.0.1:4532: Connection refused\r\n"
            "The program goes on without PTT.");
  clickTurnOn();
  desk.advance(2000);
  EXPECT_TRUE(program.streamer().isOpen()) << "the sound goes out without PTT";
  EXPECT_TRUE(log->calls.empty());
  EXPECT_TRUE(desk.serial().events().empty());
  EXPECT_EQ(ui().messageBoxes().size(), 1u);
}

TEST_F(PttMethodTest, AMethodThatFailsStopsTheSoundAndSaysSoOnceWhileTimePasses) {
  const struct {
    const char* name;
    int64_t failAfterMs;  // from "Turn On" to the change that fails
  } cases[] = {
      {"at Turn On", 0},
      {"releasing after the pattern", 450},
      {"keying at dot 7", 750},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimDesktop desk;
    MainWindow program{desk.desktop()};
    auto log = std::make_shared<MethodLog>();
    program.setPttMethod([&]() -> PttOpenResult {
      return {std::make_unique<FakeMethod>(log, desk), {}};
    });
    program.open();
    PlanParams& p = program.plan().params;
    p.dotLengthMs = 100;
    p.dotCount = 4;
    p.repeatDots = 8;
    sim::SimToolkit& ui = desk.toolkit();

    size_t playedAtBox = 0;
    bool streamOpenUnderTheBox = true;
    ui.onNextMessageBox([&] {
      playedAtBox = desk.wave().played().size();
      desk.advance(3000);  // the operator reads the box; the cycle would have keyed 3 times
      streamOpenUnderTheBox = program.streamer().isOpen();
    });
    if (c.failAfterMs == 0) log->failNext = "the radio did not answer within 1 s";
    ui.click(program.window(), ids::kTurnOn);
    if (c.failAfterMs > 0) {
      desk.advance(c.failAfterMs - 100);
      log->failNext = "the radio did not answer within 1 s";
      desk.advance(100);
    }
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].spec.caption, "PTT");
    EXPECT_EQ(ui.messageBoxes()[0].spec.text,
              "PTT failed: the radio did not answer within 1 s\r\n"
              "The transmission is stopped; the program goes on without PTT.");
    EXPECT_FALSE(streamOpenUnderTheBox) << "the sound played on with the transmitter unknown";
    const std::vector<sim::SimWave::Played>& played = desk.wave().played();
    for (size_t i = playedAtBox; i < played.size(); ++i) {
      ASSERT_EQ(played[i].value, 0) << "sound while the box was open, at " << played[i].timeUs;
    }
    ASSERT_FALSE(log->calls.empty());
    EXPECT_EQ(log->calls.back().what, "gone") << "the failed method was not let go";
    EXPECT_EQ(ui.text(program.window(), ids::kPttLabel), "PTT OFF");
    EXPECT_EQ(ui.text(program.window(), ids::kTurnOn), "Turn On");

    // The next transmission goes out without PTT, and keys nothing.
    const size_t callsBefore = log->calls.size();
    ui.click(program.window(), ids::kTurnOn);
    desk.advance(1000);
    EXPECT_TRUE(program.streamer().isOpen());
    EXPECT_EQ(log->calls.size(), callsBefore);
    EXPECT_EQ(ui.messageBoxes().size(), 1u);
  }
}

TEST_F(PttMethodTest, ChoosingAComPortInThePttMenuReplacesTheMethod) {
  desk.serial().setPresent(2, true);
  openProgram();
  clickTurnOn();
  ASSERT_TRUE(log->keyed);
  ui().onNextModal([&](plat::WindowId box) {
    ui().chooseItem(box, ids::kInputCombo, 2);
    ui().click(box, ids::kInputAccept);
  });
  ui().chooseMenu(program.window(), ids::kMenuPtt);
  EXPECT_EQ(log->text(), "key release gone ") << "the method was not released and let go";
  EXPECT_TRUE(program.ptt().isOpen());
  EXPECT_FALSE(desk.serial().dtr(2) || desk.serial().rts(2));
  desk.advance(750);  // dot 7 keys the new port
  EXPECT_TRUE(desk.serial().dtr(2) && desk.serial().rts(2));
  EXPECT_EQ(log->text(), "key release gone ");
}

}  // namespace
}  // namespace vt::testing
