// The PTT methods through Hamlib and libgpiod against stand-in devices: Hamlib's dummy radio
// behind a real rigctld, a CM108 that exists only in this process, a GPIO chip in place of
// libgpiod's. Each: released when opened, keyed while asked, released after, and released at
// every ending, also when the device stops answering.
#include <fcntl.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_devices.h"
#include "rigctld.h"
#include "tx/ptt_open.h"
#include "tx/radio/radio_ptt.h"

namespace vt::testing {
namespace {

using Clock = std::chrono::steady_clock;

PttOpenResult openChoice(const std::string& text) {
  const PttChoiceResult parsed = parsePttChoice(text);
  EXPECT_EQ(parsed.error, "") << text;
  return openPtt(parsed.choice, PttDevices{nullptr, openRadioPtt});
}

// Waits (up to 20 s) until `rigctld` reads `wanted`; what it read last.
std::string awaitPtt(const Rigctld& rigctld, const std::string& wanted) {
  std::string read;
  for (int i = 0; i < 200 && (read = rigctld.ptt()) != wanted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return read;
}

class RigctldPtt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Rigctld::available()) GTEST_SKIP() << "rigctld and rigctl (libhamlib-utils) are missing";
    ASSERT_TRUE(rigctld.running()) << "rigctld did not start";
  }
  Rigctld rigctld;
};

TEST_F(RigctldPtt, ReleasedWhenOpenedKeyedWhileAskedAndReleasedAtTheEnd) {
  PttOpenResult opened = openChoice("rigctld:" + rigctld.address());
  ASSERT_NE(opened.ptt, nullptr) << opened.error;
  EXPECT_EQ(rigctld.ptt(), "0");
  EXPECT_EQ(opened.ptt->setKeyed(true), "");
  EXPECT_EQ(rigctld.ptt(), "1");
  EXPECT_EQ(opened.ptt->setKeyed(false), "");
  EXPECT_EQ(rigctld.ptt(), "0");
  EXPECT_EQ(opened.ptt->setKeyed(true), "");
  EXPECT_EQ(rigctld.ptt(), "1");
  opened.ptt.reset();  // let go while keyed
  EXPECT_EQ(rigctld.ptt(), "0");
}

TEST_F(RigctldPtt, ARigctldThatStopsAnsweringFailsTheChangeInTimeAndIsReleasedWhenItAnswers) {
  PttOpenResult opened = openChoice("rigctld:" + rigctld.address());
  ASSERT_NE(opened.ptt, nullptr) << opened.error;
  ASSERT_EQ(opened.ptt->setKeyed(true), "");
  rigctld.pause();
  const Clock::time_point asked = Clock::now();
  // Hamlib's own wait or the method's bound of 1 s, whichever ends first, fails the change.
  const std::string where = "rigctld at " + rigctld.address() + ": ";
  const std::string error = opened.ptt->setKeyed(false);
  EXPECT_TRUE(error.starts_with(where) && error.size() > where.size()) << error;
  EXPECT_NE(opened.ptt->setKeyed(false), "");
  opened.ptt.reset();  // returns; the release is still to be sent
  // The bound is the method's own (a timed wait of 1 s per call, two calls, one ending): the
  // slack covers a loaded machine's scheduling, not a device wait.
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10));
  rigctld.resume();
  EXPECT_EQ(awaitPtt(rigctld, "0"), "0") << "the release after a held-up call never came";
}

TEST_F(RigctldPtt, ARigctldThatGoesAwayFailsTheChangeAndTheProgramLivesOn) {
  PttOpenResult opened = openChoice("rigctld:" + rigctld.address());
  ASSERT_NE(opened.ptt, nullptr) << opened.error;
  ASSERT_EQ(opened.ptt->setKeyed(true), "");
  rigctld.kill9();
  // Writing to the closed connection must neither kill the process (SIGPIPE) nor report success.
  std::string error;
  for (int i = 0; i < 3 && error.empty(); ++i)
    error = opened.ptt->setKeyed(i % 2 == 0 ? false : true);
  EXPECT_NE(error, "");
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST(HamlibPttOpen, WhatCannotBeOpenedSaysWhyInOneLine) {
  const int nobody = freeLoopbackPort();
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"rigctld:127.0.0.1:" + std::to_string(nobody),
       "rigctld at 127.0.0.1:" + std::to_string(nobody)},
      {"cat:99999999,/dev/null", "Hamlib has no radio model 99999999"},
      {"cat:1035,/nonexistent/ttyUSB9", "the radio (model 1035) on /nonexistent/ttyUSB9"},
      {"cm108:/nonexistent/hidraw9", "the CM108 interface /nonexistent/hidraw9"},
      {std::string("cm108:") + kFakeHidrawDir + "other0", "the CM108 interface"},
      {"gpio:nonesuch,4", "cannot open the GPIO chip nonesuch"},
  };
  for (const Case& c : cases) {
    const PttOpenResult opened = openChoice(c.text);
    EXPECT_EQ(opened.ptt, nullptr) << c.text;
    EXPECT_NE(opened.error.find(c.says), std::string::npos) << c.text << " gave: " << opened.error;
    EXPECT_EQ(opened.error.find('\n'), std::string::npos) << opened.error;
  }
  EXPECT_FALSE(fakeHidOpen()) << "a refused interface was left open";
}

TEST(HamlibPttOpen, ARadioThatDoesNotAnswerOnItsCatPortFailsTheOpenWithinTheBound) {
  // A pty whose other end nobody reads: the radio is switched off, or the cable is wrong.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const Clock::time_point asked = Clock::now();
  const PttOpenResult opened = openChoice("cat:1035," + slave);  // a Yaesu FT-991
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5)) << "held past its bound of 1 s";
  EXPECT_EQ(opened.ptt, nullptr);
  EXPECT_EQ(opened.error, "the radio (model 1035) on " + slave + ": did not answer within 1 s");
  close(master);
}

// The pin changes that Hamlib's output reports make, "3+" for GPIO3 driven high; a report that
// repeats the state before it adds nothing. Each report is the report number 0, then the CM108's
// four bytes: write command, GPIO levels, GPIO directions (1 = output), SPDIF.
std::string pinChanges(const std::vector<std::vector<uint8_t>>& reports) {
  std::string changes, last;
  for (const std::vector<uint8_t>& r : reports) {
    std::string change;
    if (r.size() != 5 || r[0] != 0 || r[1] != 0) {
      change = "?";
    } else {
      for (int gpio = 1; gpio <= 8; ++gpio) {
        const int bit = 1 << (gpio - 1);
        if (r[3] & bit) change += std::to_string(gpio) + ((r[2] & bit) ? "+" : "-");
      }
    }
    if (change != last) changes += change + " ";
    last = change;
  }
  return changes;
}

TEST(Cm108Ptt, TheChosenGpioGoesHighWhileKeyedAndLowAtEveryEnding) {
  struct Case {
    const char* gpio;  // as the choice gives it
    const char* changes;
  } cases[] = {
      // Hamlib's open releases GPIO3 whatever the choice; the chosen pin is then set low first.
      {",1", "3- 1- 1+ 1- 1+ 1- "},
      {",3", "3- 3+ 3- 3+ 3- "},
      {",4", "3- 4- 4+ 4- 4+ 4- "},
      {"", "3- 3+ 3- 3+ 3- "},
  };
  for (const Case& c : cases) {
    takeHidReports();
    PttOpenResult opened = openChoice(std::string("cm108:") + kFakeHidrawDir + "hidraw0" + c.gpio);
    ASSERT_NE(opened.ptt, nullptr) << opened.error;
    EXPECT_EQ(opened.ptt->setKeyed(true), "");
    EXPECT_EQ(opened.ptt->setKeyed(false), "");
    EXPECT_EQ(opened.ptt->setKeyed(true), "");
    opened.ptt.reset();  // let go while keyed
    EXPECT_EQ(pinChanges(takeHidReports()), c.changes) << c.gpio;
    EXPECT_FALSE(fakeHidOpen()) << "the interface was not closed";
  }
}

std::string gpioEventsText() {
  std::string text;
  for (const GpioEvent& e : takeGpioEvents()) text += e.text() + "; ";
  return text;
}

TEST(GpioPtt, TheLineStartsReleasedFollowsTheKeyingAndIsReleasedBeforeItIsLetGo) {
  struct Case {
    const char* options;
    const char* events;  // from the open to the ending, keyed once
  } cases[] = {
      {"", "request 17=0; set 17=1; set 17=0; set 17=1; set 17=0; release 17; close; "},
      {",invert", "request 17=1; set 17=0; set 17=1; set 17=0; set 17=1; release 17; close; "},
  };
  for (const Case& c : cases) {
    takeGpioEvents();
    PttOpenResult opened = openChoice(std::string("gpio:") + kFakeGpioChip + ",17" + c.options);
    ASSERT_NE(opened.ptt, nullptr) << opened.error;
    EXPECT_EQ(opened.ptt->setKeyed(true), "");
    EXPECT_EQ(opened.ptt->setKeyed(false), "");
    EXPECT_EQ(opened.ptt->setKeyed(true), "");
    opened.ptt.reset();  // let go while keyed
    EXPECT_EQ(gpioEventsText(), c.events) << c.options;
  }
}

TEST(GpioPtt, ALineTheKernelRefusesFailsTheChangeWithItsCause) {
  PttOpenResult opened = openChoice(std::string("gpio:") + kFakeGpioChip + ",4");
  ASSERT_NE(opened.ptt, nullptr) << opened.error;
  failNextGpioSet();
  EXPECT_EQ(opened.ptt->setKeyed(true),
            std::string("GPIO line 4 of ") + kFakeGpioChip + ": Input/output error");
}

}  // namespace
}  // namespace vt::testing
