// The PTT port: choosing it through the prompt, opening it with both lines low, and letting it
// go without leaving the transmitter keyed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program_fixture.h"
#include "common/control_ids.h"
#include "tx/ptt_port.h"

namespace vt::testing {
namespace {

using plat::Key;
using plat::WindowId;
using Serial = sim::SimSerial;

// Recorded line changes of one port as text: "D-R-" is DTR dropped, then RTS dropped.
std::string lineChanges(const Serial& serial, int port, size_t from = 0) {
  // `from` indexes the record of all ports, not of this one. Take lineChanges().size() before a
  // step to see just what that step changed.
  std::string changes;
  const std::vector<Serial::LineChange>& all = serial.lineChanges();
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i].port == port) changes += std::string(1, all[i].line) + (all[i].raised ? "+" : "-");
  }
  return changes;
}

// Open (O), failed open (F) and close (C) events with their port: "F0O2".
std::string portEvents(const Serial& serial, size_t from = 0) {
  std::string events;
  for (size_t i = from; i < serial.events().size(); ++i) {
    const Serial::Event& e = serial.events()[i];
    // Two kinds are tested by name; whatever else is recorded comes out as 'C'.
    events += e.kind == Serial::Event::Open ? 'O' : e.kind == Serial::Event::OpenFailed ? 'F' : 'C';
    events += std::to_string(e.port);
  }
  return events;
}

// Drives the PTT prompt through the main window's menu. choosePort() marks how many port events
// and message boxes exist, and the checks that follow read from those marks, so start-up output
// and earlier prompts don't count.
class PttChoiceTest : public ProgramTest {
 protected:
  // The "PTT" menu command; `act` plays the operator in the prompt.
  void choosePort(const std::function<void(WindowId)>& act) {
    // The marks are set before the menu command so that `act` can use them as well while the
    // prompt is still open.
    eventsBefore = desk.serial().events().size();
    boxesBefore = ui().messageBoxes().size();
    // The answer has to be queued first: the prompt runs inside chooseMenu(), which returns after
    // it has ended.
    ui().onNextModal(act);
    ui().chooseMenu(window(), ids::kMenuPtt);
    ASSERT_EQ(ui().unscriptedModals(), 0) << "the prompt did not close";
  }
  std::vector<plat::MessageBoxSpec> newMessageBoxes() {
    std::vector<plat::MessageBoxSpec> boxes;
    for (size_t i = boxesBefore; i < ui().messageBoxes().size(); ++i) {
      boxes.push_back(ui().messageBoxes()[i].spec);
    }
    return boxes;
  }
  static void expectFailureBox(const std::vector<plat::MessageBoxSpec>& boxes) {
    // ASSERT leaves just this helper, not the calling test, but it keeps boxes[0] from being read
    // when there is no box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failure to open comport");
    EXPECT_EQ(boxes[0].caption, "Comport");
    EXPECT_EQ(boxes[0].icon, plat::MessageIcon::Stop);
  }

  // Overwritten by each choosePort() call, so they refer to the latest prompt.
  size_t eventsBefore = 0, boxesBefore = 0;
};

// The greyed state exists just while the prompt is open, so it is checked inside the callback; the
// checks after choosePort() show that it is undone.
TEST_F(PttChoiceTest, TheFirstPromptShowsComZeroWithTurnOnAndPttGreyed) {
  choosePort([&](WindowId box) {
    const sim::SimToolkit::Window* w = ui().window(box);
    EXPECT_EQ(w->spec.caption, "PTT control");
    EXPECT_EQ(ui().control(box, ids::kInputPrompt)->text, "Select comport for PTT control");
    const sim::SimToolkit::Control* answer = ui().control(box, ids::kInputCombo);
    EXPECT_EQ(answer->text, "COM 0");
    // No list item is selected although the field shows "COM 0", so accepting it works on the text
    // alone.
    EXPECT_EQ(answer->currentItem, -1);
    EXPECT_EQ(answer->items.size(), 10u);
    EXPECT_FALSE(ui().isEnabled(window(), ids::kTurnOn));
    EXPECT_FALSE(ui().isMenuItemEnabled(window(), ids::kMenuPtt));
    EXPECT_TRUE(ui().window(window())->enabled) << "the prompt has no owner";
    ui().click(box, ids::kInputAccept);
  });
  EXPECT_TRUE(ui().isEnabled(window(), ids::kTurnOn));
  EXPECT_TRUE(ui().isMenuItemEnabled(window(), ids::kMenuPtt));
  // Accepting "COM 0" closes nothing, tries port 0 and fails.
  EXPECT_EQ(program.ptt().pttPortNumber, 0);
  EXPECT_FALSE(program.ptt().isOpen());
  EXPECT_EQ(portEvents(desk.serial(), eventsBefore), "F0");
  expectFailureBox(newMessageBoxes());
}

// Covers the way from answer to port, both picked from the list and typed. "COM12" ends in 2 and
// opens COM2; "x" ends in no digit and gives port 0, which fails to open.
TEST_F(PttChoiceTest, TheAnswerNamesThePortByItsLastCharacter) {
  const struct {
    const char* name;
    bool com2Present;
    std::function<void(sim::SimToolkit&, WindowId)> act;
    // Expected even when opening fails: COM2 on a machine without it leaves the number at 2 with
    // the port closed.
    int port;
    bool opens;
  } cases[] = {
      {"COM2 from the list", true,
       [](sim::SimToolkit& ui, WindowId box) {
         ui.chooseItem(box, ids::kInputCombo, 2);
         ui.click(box, ids::kInputAccept);
       },
       2, true},
      {"COM2 from the list on a machine without it", false,
       [](sim::SimToolkit& ui, WindowId box) {
         ui.chooseItem(box, ids::kInputCombo, 2);
         ui.click(box, ids::kInputAccept);
       },
       2, false},
      {"typed COM12", true,
       [](sim::SimToolkit& ui, WindowId box) {
         ui.typeText(box, ids::kInputCombo, "COM12");
         ui.pressKey(box, Key::Enter);
       },
       2, true},
      {"typed x", true,
       [](sim::SimToolkit& ui, WindowId box) {
         ui.typeText(box, ids::kInputCombo, "x");
         ui.pressKey(box, Key::Enter);
       },
       0, false},
      {"none from the list", true,
       [](sim::SimToolkit& ui, WindowId box) {
         ui.chooseItem(box, ids::kInputCombo, 0);
         ui.click(box, ids::kInputAccept);
       },
       0, false},
  };
  for (const auto& c : cases) {
    // A new desktop and program per row hide the fixture's own, so a port opened by one row cannot
    // affect the next.
    sim::SimDesktop desk;
    desk.serial().setPresent(2, c.com2Present);
    MainWindow program{desk.desktop()};
    program.open();
    // Counted after open(), so a notice shown at start-up is not taken for a failure box.
    const size_t boxesBefore = desk.toolkit().messageBoxes().size();
    const size_t changesBefore = desk.serial().lineChanges().size();
    desk.toolkit().onNextModal([&](WindowId box) { c.act(desk.toolkit(), box); });
    desk.toolkit().chooseMenu(program.window(), ids::kMenuPtt);

    EXPECT_EQ(program.ptt().pttPortNumber, c.port) << c.name;
    EXPECT_EQ(program.ptt().isOpen(), c.opens) << c.name;
    EXPECT_EQ(desk.serial().isOpen(2), c.opens) << c.name;
    const size_t newBoxes = desk.toolkit().messageBoxes().size() - boxesBefore;
    EXPECT_EQ(newBoxes, c.opens ? 0u : 1u) << c.name;
    if (c.opens) {
      // Opened with both lines set low, DTR first.
      EXPECT_EQ(lineChanges(desk.serial(), 2, changesBefore), "D-R-") << c.name;
      EXPECT_FALSE(desk.serial().dtr(2) || desk.serial().rts(2)) << c.name;
    } else {
      EXPECT_EQ(desk.toolkit().messageBoxes().back().spec.text, "Failure to open comport")
          << c.name;
    }
  }
}

// Cancelling keeps the number but still closes and reopens the port, "C3O3". That drops the lines
// in mid-transmission, and the check comes before any further time passes that could key them
// again.
TEST_F(PttChoiceTest, CancelInTheMiddleOfAKeyedTransmissionReopensThePortWithBothLinesLow) {
  desk.serial().setPresent(3, true);
  choosePort([&](WindowId box) {
    ui().chooseItem(box, ids::kInputCombo, 3);
    ui().click(box, ids::kInputAccept);
  });
  ASSERT_TRUE(desk.serial().isOpen(3));
  ui().click(window(), ids::kTurnOn);
  desk.advance(50);
  ASSERT_TRUE(desk.serial().dtr(3) && desk.serial().rts(3)) << "keyed";

  choosePort([&](WindowId box) {
    EXPECT_EQ(ui().control(box, ids::kInputCombo)->text, "COM 3");
    // The transmission goes on while the prompt is open; the port stays as it was.
    desk.advance(500);
    EXPECT_TRUE(desk.serial().dtr(3) && desk.serial().rts(3));
    EXPECT_EQ(portEvents(desk.serial(), eventsBefore), "");
    ui().pressKey(box, Key::Escape);
  });
  // These marks come from the second choosePort(), so the first opening of port 3 is not in the
  // text.
  EXPECT_EQ(program.ptt().pttPortNumber, 3);
  EXPECT_EQ(portEvents(desk.serial(), eventsBefore), "C3O3");
  EXPECT_FALSE(desk.serial().dtr(3) || desk.serial().rts(3));
  EXPECT_TRUE(newMessageBoxes().empty());
}

TEST(PttAnswer, OnlyALastDigitOneToNineNamesAPort) {
  // Whatever the operator types, the answer selects COM1..COM9 or none.
  for (int byte = 0; byte < 256; ++byte) {
    // Building the last character with a count keeps byte 0 as a real character; a C string would
    // end before it and leave "COM".
    const std::string answer = "COM" + std::string(1, static_cast<char>(byte));
    // '7' is 55 and '0' is 48, so the answer is 7. '0' itself is outside the range and also gives
    // 0, meaning none.
    const int expected = byte >= '1' && byte <= '9' ? byte - '0' : 0;
    EXPECT_EQ(portNumberFromAnswer(answer), expected) << "last byte " << byte;
  }
  const struct {
    const char* answer;
    int port;
  } cases[] = {{"COM 3", 3}, {"COM10", 0}, {"COM3 ", 0}, {"", 0},    {"none", 0},
               {"9", 9},     {"&", 0},     {"-1", 1},    {"1e9", 9}, {".5", 5}};
  // The answer is not parsed as a number: "-1" gives 1 and "1e9" gives 9, while "COM10" ends in 0
  // and "COM3 " in a space, so both give 0.
  for (const auto& c : cases) EXPECT_EQ(portNumberFromAnswer(c.answer), c.port) << c.answer;
}

TEST(PttRelease, APortLetGoWhileKeyedHasItsLinesDroppedBeforeItCloses) {
  const struct {
    const char* name;
    // Takes the owning pointer by reference so that one case can destroy the port while the others
    // go on using it.
    std::function<void(std::unique_ptr<PttPort>&)> letGo;
  } cases[] = {
      {"the program ends", [](std::unique_ptr<PttPort>& ptt) { ptt.reset(); }},
      {"another port is opened",
       [](std::unique_ptr<PttPort>& ptt) {
         // The number changes while port 1 is still open and keyed. Releasing must therefore act
         // on the port that is really open, not on the one pttPortNumber now names.
         ptt->pttPortNumber = 2;
         ptt->openPttPort();
       }},
      {"the port is closed", [](std::unique_ptr<PttPort>& ptt) { ptt->closePttPort(); }},
  };
  for (const auto& c : cases) {
    sim::SimDesktop desk;
    desk.serial().setPresent(1, true);
    desk.serial().setPresent(2, true);
    auto ptt = std::make_unique<PttPort>(desk.serial());
    ptt->pttPortNumber = 1;
    ASSERT_TRUE(ptt->openPttPort());
    ptt->setPttLines(true);
    // Marked after keying, so the raising of the lines is left out and the expected text holds
    // just the two drops.
    const size_t changesBefore = desk.serial().lineChanges().size();
    c.letGo(ptt);
    EXPECT_EQ(lineChanges(desk.serial(), 1, changesBefore), "D-R-") << c.name;
    EXPECT_FALSE(desk.serial().isOpen(1)) << c.name;
  }
}

}  // namespace
}  // namespace vt::testing
