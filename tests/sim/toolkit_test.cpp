// The simulated desktop holds to the toolkit contract that the program relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace vt::sim {
namespace {

using plat::ControlKind;
using plat::Message;
using plat::WindowId;

// Drives a simulated desktop the way a user and a program would, and checks which messages reach a
// window's callback, in what order and at what virtual time. A test builds a dialog, starts it
// with beginModal or runModal and a callback that usually appends to a shared log, then acts
// through clicks, keys or posted messages and compares the log or the state of the controls. Time
// moves when a test calls advance() or busy(), so timestamps are compared exactly. runModal
// returns only once its dialog has ended, so whatever must happen while it is shown goes into a
// script queued beforehand.
struct Logged {
  WindowId window;
  uint32_t id;
  uint64_t wParam;
  int64_t lParam;
  int64_t timeUs;
  // Equality covers timeUs too, so comparing against an expected list fixes the delivery times as
  // well as the order.
  bool operator==(const Logged&) const = default;
};

// A desktop with a callback that logs every message and handles none unless told.
class ToolkitTest : public ::testing::Test {
 protected:
  // The message is logged before the handler runs, so messages that the handler causes by a nested
  // send stand after it in the log. An empty handler tests as false, and the callback then reports
  // the message as unhandled, which leaves the default handling to the toolkit.
  plat::WindowCallback logger(std::function<bool(WindowId, const Message&)> handler = {}) {
    return [this, handler](WindowId w, const Message& m) {
      log.push_back({w, m.id, m.wParam, m.lParam, sim.nowUs()});
      return handler ? handler(w, m) : false;
    };
  }
  // Keeps the order of arrival. The result is a copy, so it stays as it was when later messages
  // extend the log.
  std::vector<Logged> logOf(uint32_t id) const {
    std::vector<Logged> out;
    for (const Logged& l : log) {
      if (l.id == id) out.push_back(l);
    }
    return out;
  }
  // Creates the window without starting it, which leaves room to add controls first. Other tests
  // rely on the 300 by 200 client size: x = 300 is the first column outside, and a menu bar's
  // height is subtracted from 200.
  WindowId dialog(const std::string& caption, WindowId owner = plat::kNoWindow) {
    plat::DialogSpec spec;
    spec.caption = caption;
    spec.clientSize = {300, 200};
    spec.owner = owner;
    return tk.createDialog(spec);
  }

  SimDesktop sim;
  // Refers into sim and so has to be declared after it, since members are initialised in the order
  // of their declaration.
  SimToolkit& tk = sim.toolkit();
  // Shared by every callback that logger() makes within a test; a test that needs to see one
  // action alone clears it first.
  std::vector<Logged> log;
};

TEST_F(ToolkitTest, NestedModalKeepsOtherWindowsTimersTickingAndRestoresOwner) {
  const WindowId main = dialog("main");
  tk.addControl(main, {ControlKind::PushButton, 99, "main", {0, 0, 50, 20}});
  tk.beginModal(main, logger());
  // Started at time 0, it ticks at 10, 20 and 30 ms during the script below and at 40 ms after it.
  tk.setTimer(main, 7, 10);
  ASSERT_TRUE(tk.isVisible(main));

  const WindowId box = dialog("box", main);
  tk.addControl(box, {ControlKind::PushButton, 1, "OK", {10, 10, 50, 20}});
  bool ownerDisabled = false, boxVisible = false;
  // Has to be queued before runModal, which would otherwise find no script and end the box with
  // -1. The script runs while the box is shown.
  tk.onNextModal([&](WindowId d) {
    EXPECT_EQ(d, box);
    // Read here and kept in a local, because the owner is enabled again by the time runModal
    // returns.
    ownerDisabled = !tk.window(main)->enabled;
    boxVisible = tk.isVisible(box);
    tk.setTimer(box, 1, 25);
    sim.advance(35);     // the main window's timer ticks 3 times, the box's once
    tk.click(main, 99);  // a disabled window takes no clicks
    // Sends command 1 to the callback given to runModal, which ends the box with 42; that code is
    // what runModal returns.
    tk.click(box, 1);
  });
  const int code =
      tk.runModal(box, logger([&](WindowId w, const Message& m) {
                    if (w == box && m.id == plat::kMsgCommand && plat::lowWord(m.wParam) == 1) {
                      tk.endDialog(box, 42);
                      return true;
                    }
                    return false;
                  }));

  EXPECT_EQ(code, 42);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(boxVisible);
  EXPECT_FALSE(tk.exists(box));
  EXPECT_TRUE(tk.window(main)->enabled);
  EXPECT_FALSE(tk.timerRunning(box, 1));
  EXPECT_EQ(tk.unscriptedModals(), 0);
  // Had the disabled main window taken the click on 99, its command would be logged as well; a
  // single command from the box shows it did not.
  EXPECT_TRUE(logOf(plat::kMsgCommand).size() == 1 && logOf(plat::kMsgCommand)[0].window == box);

  const std::vector<Logged> ticks = logOf(plat::kMsgTimer);
  // Both timers run on one clock, so the box's tick at 25 ms falls between the main window's
  // second and third. Its next would be due at 50 ms, after the script has stopped at 35 ms.
  const std::vector<Logged> expected{{main, plat::kMsgTimer, 7, 0, 10'000},
                                     {main, plat::kMsgTimer, 7, 0, 20'000},
                                     {box, plat::kMsgTimer, 1, 0, 25'000},
                                     {main, plat::kMsgTimer, 7, 0, 30'000}};
  EXPECT_EQ(ticks, expected);

  // The main window's timer goes on after the box; a window with no script ends with -1.
  sim.advance(10);
  // The four ticks above plus the main window's at 40 ms, passed while the clock goes from 35 to
  // 45 ms.
  EXPECT_EQ(logOf(plat::kMsgTimer).size(), 5u);
  const WindowId unscripted = dialog("unscripted", main);
  EXPECT_EQ(tk.runModal(unscripted, logger()), -1);
  EXPECT_EQ(tk.unscriptedModals(), 1);
  EXPECT_FALSE(tk.exists(unscripted));
}

// A non-zero lParam marks a control's notification, here from control 10. Sent while the init
// message is still being handled, such a notification is dropped, whereas a command with lParam 0
// passes.
TEST_F(ToolkitTest, ControlNotificationsDuringInitialisationReachNoCallback) {
  const WindowId w = dialog("init");
  tk.addControl(w, {ControlKind::Edit, 10, "", {0, 0, 50, 20}});
  bool visibleDuringInit = true;
  tk.beginModal(
      w, logger([&](WindowId, const Message& m) {
        if (m.id == plat::kMsgInitDialog) {
          visibleDuringInit = tk.isVisible(w);
          tk.sendMessage(w, {plat::kMsgCommand, plat::makeWParam(10, plat::kNotifyTextChange), 10});
          tk.sendMessage(w, {plat::kMsgHScroll, plat::makeWParam(plat::kScrollEnd, 0), 10});
          tk.sendMessage(w, {plat::kMsgCommand, plat::makeWParam(5, 0), 0});  // a menu command
          // Posting only queues the message, so it is delivered once initialisation is over and is
          // no longer dropped, unlike the identical one sent above.
          tk.postMessage(w, {plat::kMsgCommand, plat::makeWParam(10, plat::kNotifyTextChange), 10});
        }
        return true;
      }));
  EXPECT_FALSE(visibleDuringInit);
  EXPECT_TRUE(tk.isVisible(w));
  // Only the menu command got through during init; the posted one arrives after it.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].id, plat::kMsgInitDialog);
  EXPECT_EQ(log[0].wParam, static_cast<uint64_t>(w));
  // lParam tells the two commands apart: 0 is the menu command sent during init, 10 the edit's
  // notification that was posted.
  EXPECT_EQ(log[1].lParam, 0);
  EXPECT_EQ(log[2].lParam, 10);
}

// The callback returns the case's `handled` for every message it gets, so the same close ends the
// window when it returns false and leaves it open when it returns true.
TEST_F(ToolkitTest, DefaultHandlingEndsOnCloseOnlyWhenUnhandled) {
  struct Case {
    const char* name;
    std::function<void(SimToolkit&, WindowId)> act;
    bool handled;
    bool ends;
  };
  const std::vector<Case> cases{
      {"close box", [](SimToolkit& t, WindowId w) { t.closeBox(w); }, false, true},
      {"close box handled", [](SimToolkit& t, WindowId w) { t.closeBox(w); }, true, false},
      {"Alt+F4", [](SimToolkit& t, WindowId w) { t.pressKey(w, plat::Key::AltF4); }, false, true},
      {"posted close",
       [](SimToolkit& t, WindowId w) {
         t.postMessage(w, {plat::kMsgClose, 0, 0});
       },
       false, true},
      {"Escape is command 2, not a close",
       [](SimToolkit& t, WindowId w) { t.pressKey(w, plat::Key::Escape); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowId w = dialog(c.name);
    tk.beginModal(w, [&](WindowId, const Message&) { return c.handled; });
    c.act(tk, w);
    // The posted close is still in the queue after act() and takes effect only when the loop runs.
    sim.settle();
    EXPECT_EQ(tk.exists(w), !c.ends);
    // The record of an ended window can still be read through window(), although exists() is
    // already false. Ending by default handling leaves the code 0.
    if (c.ends) {
      EXPECT_EQ(tk.window(w)->endCode, 0);
      EXPECT_FALSE(tk.sendMessage(w, {plat::kMsgTimer, 0, 0}));  // an ended window gets nothing
    }
  }
}

TEST_F(ToolkitTest, KeysGoThroughAcceleratorsThenFocus) {
  const WindowId w = dialog("keys");
  tk.addControl(w, {ControlKind::PushButton, 20, "A", {0, 0, 40, 20}, plat::kFlagTabStop});
  tk.addControl(w, {ControlKind::Edit, 21, "", {0, 30, 40, 20}, plat::kFlagTabStop});
  tk.addControl(w, {ControlKind::PushButton, 22, "B", {0, 60, 40, 20}});  // no tab stop
  tk.addControl(w, {ControlKind::PushButton, 23, "C", {0, 90, 40, 20}, plat::kFlagTabStop});
  tk.beginModal(w, logger());
  EXPECT_EQ(tk.window(w)->focusId, 20);  // the first tab stop

  // Reads the newest log entry whatever its id, so it has to be called straight after a key that
  // sends a command. The lParam shows the source: the control's id for a focused button, 0 for
  // command 1 and for accelerators.
  const auto lastCommand = [&] {
    return std::pair{plat::lowWord(log.back().wParam), log.back().lParam};
  };
  tk.pressKey(w, plat::Key::Enter);
  EXPECT_EQ(lastCommand(), (std::pair<uint32_t, int64_t>{20, 20}));
  tk.pressKey(w, plat::Key::Tab);
  tk.pressKey(w, plat::Key::Enter);  // on the edit: command 1
  EXPECT_EQ(lastCommand(), (std::pair<uint32_t, int64_t>{1, 0}));
  tk.pressKey(w, plat::Key::Tab);  // skips 22
  EXPECT_EQ(tk.window(w)->focusId, 23);
  tk.pressKey(w, plat::Key::Tab);  // wraps
  EXPECT_EQ(tk.window(w)->focusId, 20);
  // Backwards from 20, the first tab stop, wraps to 23, the last.
  tk.pressKey(w, plat::Key::BackTab);
  EXPECT_EQ(tk.window(w)->focusId, 23);

  // The focus is on button 23 here, so without accelerators Enter would click it. The expected 254
  // shows that the accelerator table is consulted before the focus.
  tk.setAccelerators(w, {{plat::Key::Enter, 254}, {plat::Key::Escape, 255}});
  tk.pressKey(w, plat::Key::Enter);
  EXPECT_EQ(lastCommand(), (std::pair<uint32_t, int64_t>{254, 0}));
  tk.pressKey(w, plat::Key::Escape);
  EXPECT_EQ(lastCommand(), (std::pair<uint32_t, int64_t>{255, 0}));
  // One for each of the three Enter presses and one for Escape.
  EXPECT_EQ(logOf(plat::kMsgCommand).size(), 4u);  // Tab sends nothing
}

// Arrow keys on an option button: the focus goes to the next or previous enabled option of its
// group, wrapping, and an option that was not checked is clicked (checked, command sent).
TEST_F(ToolkitTest, ArrowKeysOnAnOptionMoveTheFocusAndClickWithinItsGroup) {
  // When `clicked` is true, focusAfter is also the id expected in the command and the only option
  // of 31 to 34 left checked.
  const struct {
    const char* name;
    int focus;
    plat::Key key;
    int focusAfter;
    bool clicked;
  } cases[] = {
      {"Right to the next", 31, plat::Key::Right, 32, true},
      {"Down to the next", 31, plat::Key::Down, 32, true},
      {"Left wraps to the last", 31, plat::Key::Left, 34, true},
      {"Up to the previous, passing the disabled one", 34, plat::Key::Up, 32, true},
      {"Right wraps to the first, already checked", 34, plat::Key::Right, 31, false},
      {"a one-option group stays", 36, plat::Key::Right, 36, false},
      {"not on an option: nothing", 30, plat::Key::Right, 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const WindowId w = dialog("options");
    tk.addControl(w, {ControlKind::PushButton, 30, "B", {0, 0, 40, 20}, plat::kFlagTabStop});
    for (int id = 31; id <= 34; ++id) {
      tk.addControl(w, {ControlKind::RadioButton, id, "", {50 + 20 * (id - 31), 0, 16, 16}});
    }
    // The label separates the options: 31 to 34 form one group and 36 stands alone, though none
    // carries the group-start flag.
    tk.addControl(w, {ControlKind::Label, 35, "", {0, 40, 40, 20}});
    tk.addControl(w, {ControlKind::RadioButton, 36, "", {0, 70, 16, 16}});
    // With 31 checked from the start, wrapping from 34 to 31 moves the focus but sends no command.
    tk.setChecked(w, 31, true);
    tk.setChecked(w, 36, true);
    // Makes Up from 34 pass over 33 and land on 32.
    tk.setEnabled(w, 33, false);
    tk.beginModal(w, logger());
    // Moves the focus without moving the check mark, so a case can start on 34 while 31 is still
    // the checked option.
    tk.setFocus(w, c.focus);

    tk.pressKey(w, c.key);

    EXPECT_EQ(tk.window(w)->focusId, c.focusAfter);
    const std::vector<Logged> commands = logOf(plat::kMsgCommand);
    ASSERT_EQ(commands.size(), c.clicked ? 1u : 0u);
    if (c.clicked) {
      // The command names the option the focus arrived at, not the one it left.
      EXPECT_EQ(commands[0].wParam, plat::makeWParam(c.focusAfter, plat::kNotifyClicked));
      for (int id = 31; id <= 34; ++id) EXPECT_EQ(tk.isChecked(w, id), id == c.focusAfter) << id;
    }
    tk.endDialog(w, 0);
  }
}

// While a combobox's list is dropped, keys with an accelerator close it and give their command,
// Enter taking the highlighted item first; without one the list takes Enter and Escape itself.
TEST_F(ToolkitTest, KeysOnADroppedListCloseItFirst) {
  for (const bool accelerators : {false, true}) {
    for (const plat::Key key : {plat::Key::Enter, plat::Key::Escape}) {
      SCOPED_TRACE(accelerators ? "accelerators" : "none");
      SCOPED_TRACE(key == plat::Key::Enter ? "Enter" : "Escape");
      log.clear();
      const WindowId w = dialog("list");
      tk.addControl(w, {ControlKind::ComboBox, 40, "", {0, 0, 80, 60}});
      for (const char* item : {"none", "COM1", "COM2"}) tk.addItem(w, 40, item);
      if (accelerators) tk.setAccelerators(w, {{plat::Key::Enter, 254}, {plat::Key::Escape, 255}});
      tk.beginModal(w, logger());
      tk.dropList(w, 40);
      // Indexes start at 0, so this highlights "COM2". Highlighting alone does not choose: after
      // Escape the text is still empty.
      tk.highlightItem(w, 40, 2);

      tk.pressKey(w, key);

      EXPECT_FALSE(tk.control(w, 40)->listDropped);
      std::vector<uint64_t> commands;
      for (const Logged& l : logOf(plat::kMsgCommand)) commands.push_back(l.wParam);
      std::vector<uint64_t> expected;
      // The order matters: with accelerators, Enter gives the list's selection notification from
      // control 40 first and command 254 after it. Escape without accelerators gives no command at
      // all.
      if (key == plat::Key::Enter) expected.push_back(plat::makeWParam(40, plat::kNotifySelEndOk));
      if (accelerators)
        expected.push_back(
            plat::makeWParam(key == plat::Key::Enter ? 254 : 255, plat::kNotifyClicked));
      EXPECT_EQ(commands, expected);
      EXPECT_EQ(tk.control(w, 40)->text, key == plat::Key::Enter ? "COM2" : "");
      tk.endDialog(w, 0);
    }
  }
}

TEST_F(ToolkitTest, MouseReachesWindowOverGraphicsLabelsAndBareAreaOnly) {
  const WindowId w = dialog("mouse");
  // A graphic and a label let the mouse through to the window, while the button, the slider and
  // the combobox keep it for themselves.
  tk.addControl(w, {ControlKind::Graphic, 1, "", {0, 0, 100, 50}});
  tk.addControl(w, {ControlKind::Label, 2, "label", {0, 60, 100, 20}});
  tk.addControl(w, {ControlKind::PushButton, 3, "button", {120, 0, 50, 20}});
  tk.addControl(w, {ControlKind::Slider, 4, "", {120, 30, 100, 20}});
  tk.addControl(w, {ControlKind::ComboBox, 5, "", {120, 60, 100, 120}});
  tk.beginModal(w, logger());
  struct Case {
    int x, y;
    bool reaches;
  };
  // The combobox's rectangle spans y = 60 to 180, but while it is closed only its upper part takes
  // the mouse, so (125, 65) is blocked and (125, 150) is not. With a width of 300 the last column
  // inside is 299.
  const std::vector<Case> cases{{10, 10, true},   {10, 65, true},   {250, 150, true},
                                {125, 5, false},  {125, 35, false}, {125, 65, false},
                                {125, 150, true},  // below the closed combobox
                                {-1, 10, false},  {300, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    log.clear();
    tk.leftClick(w, c.x, c.y);
    if (c.reaches) {
      ASSERT_EQ(log.size(), 2u);
      EXPECT_EQ(log[0].id, plat::kMsgLButtonDown);
      EXPECT_EQ(log[1].id, plat::kMsgLButtonUp);
      EXPECT_EQ(log[0].lParam, plat::makeMouseLParam(c.x, c.y));
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
  // A moved control is hit where it is now.
  tk.moveControl(w, 3, {200, 150});
  log.clear();
  // (125, 5) lay on the button before the move and is bare area now, so the move is logged. (205,
  // 155) lies inside the button's new place, 50 by 20 at (200, 150), so the right click adds
  // nothing.
  tk.mouseMove(w, 125, 5);
  tk.rightClick(w, 205, 155);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].id, plat::kMsgMouseMove);
}

TEST_F(ToolkitTest, UserActionsChangeTheControlFirstThenNotify) {
  const WindowId w = dialog("controls");
  // The group-start flags split the options into {1, 2} and {3}, so a click on 1 or 2 must leave
  // the check mark of 3 alone.
  tk.addControl(w, {ControlKind::RadioButton, 1, "", {0, 0, 10, 10}, plat::kFlagGroupStart});
  tk.addControl(w, {ControlKind::RadioButton, 2, "", {0, 10, 10, 10}});
  tk.addControl(w, {ControlKind::RadioButton, 3, "", {0, 20, 10, 10}, plat::kFlagGroupStart});
  tk.addControl(w, {ControlKind::Slider, 4, "", {0, 40, 100, 20}});
  tk.addControl(w, {ControlKind::ComboBox, 5, "", {0, 70, 100, 60}});
  tk.addControl(w, {ControlKind::PushButton, 6, "off", {0, 140, 40, 20}});
  tk.addItem(w, 5, "none");
  tk.addItem(w, 5, "COM1");
  tk.setRange(w, 4, 0, 3604);
  tk.setEnabled(w, 6, false);
  std::vector<std::string> seen;  // the state each notification finds
  // Reads the control back from inside the notification. If the toolkit notified before changing
  // the control, the old position or text would end up in `seen`.
  tk.beginModal(w, logger([&](WindowId, const Message& m) {
                  if (m.id == plat::kMsgHScroll) seen.push_back(std::to_string(tk.position(w, 4)));
                  if (m.id == plat::kMsgCommand && m.lParam == 5) seen.push_back(tk.text(w, 5));
                  return true;
                }));

  tk.setChecked(w, 3, true);
  tk.click(w, 2);
  tk.click(w, 1);
  EXPECT_TRUE(tk.isChecked(w, 1));
  EXPECT_FALSE(tk.isChecked(w, 2));
  EXPECT_TRUE(tk.isChecked(w, 3));  // another group

  log.clear();
  tk.dragThumb(w, 4, 5000);  // past the end: the thumb stops at the maximum
  ASSERT_EQ(log.size(), 3u);
  // A drag sends a track, a position and an end message. The first two carry the clamped 3604 in
  // wParam, while the end message carries 0, so a handler has to ask the slider for its position
  // then.
  EXPECT_EQ(log[0].wParam, plat::makeWParam(plat::kScrollThumbTrack, 3604));
  EXPECT_EQ(log[1].wParam, plat::makeWParam(plat::kScrollThumbPosition, 3604));
  EXPECT_EQ(log[2].wParam, plat::makeWParam(plat::kScrollEnd, 0));
  EXPECT_EQ(log[0].lParam, 4);
  // One line to the left takes 3604 to 3603; the next call goes straight to the minimum, 0.
  tk.scroll(w, 4, plat::kScrollLineLeft);
  tk.scroll(w, 4, plat::kScrollLeft);
  EXPECT_EQ(tk.position(w, 4), 0);

  tk.chooseItem(w, 5, 1);
  EXPECT_EQ(tk.currentItem(w, 5), 1);
  // "COM7" is not in the list, so no item is current afterwards. The text arrives as a whole with
  // a single notification rather than one per letter.
  tk.typeText(w, 5, "COM7");
  EXPECT_EQ(tk.currentItem(w, 5), -1);
  EXPECT_EQ(plat::highWord(log.back().wParam), plat::kNotifyEditChange);

  log.clear();
  tk.click(w, 6);  // disabled
  EXPECT_TRUE(log.empty());
  // The drag's three messages each find 3604, the two scrolls find 3603 and 0, and the combobox
  // finds the chosen and then the typed text.
  EXPECT_EQ(seen, (std::vector<std::string>{"3604", "3604", "3604", "3603", "0", "COM1", "COM7"}));
}

TEST_F(ToolkitTest, MenuCommandsAndGreyedItems) {
  const WindowId w = dialog("menu");
  tk.setMenuBar(w, {{"&File", {{"&Open", 100}, {"&Save", 101}}}});
  tk.setMenuItemEnabled(w, 101, false);
  tk.beginModal(w, logger());
  // The menu bar takes its height from the window's client area, which was created 200 high.
  EXPECT_EQ(tk.clientSize(w).height, 200 - SimToolkit::kMenuBarHeightPx);
  // 101 is greyed and 555 belongs to no item, so both are ignored and only 100 gives a command.
  tk.chooseMenu(w, 101);
  tk.chooseMenu(w, 555);  // not in the menu
  tk.chooseMenu(w, 100);
  ASSERT_EQ(logOf(plat::kMsgCommand).size(), 1u);
  EXPECT_EQ(log.back().wParam, plat::makeWParam(100, 0));
  EXPECT_EQ(log.back().lParam, 0);
}

TEST_F(ToolkitTest, GraphicShowsOnlyWhatWasRepainted) {
  const WindowId w = dialog("graphic");
  tk.addControl(w, {ControlKind::Graphic, 1, "", {0, 0, 4, 2}});
  std::vector<uint32_t> pixels(8, 0x111111);
  // The toolkit is given a pointer to the pixels, so the vector has to live and keep its storage
  // while the graphic is in use; the later assign() writes the same eight elements.
  tk.bindGraphic(w, 1, {pixels.data(), 4, 2});
  tk.beginModal(w, logger());
  EXPECT_EQ(tk.shownPixel(w, 1, 3, 1), 0x111111u);  // shown when the window appeared
  pixels.assign(8, 0xFF0000);
  // Changing the pixels shows nothing by itself. The rectangle from (1, 1) is cut to the 4 by 2
  // bitmap, which leaves x = 1 to 3 of row 1; column 0 and row 0 keep the old colour.
  tk.repaintGraphic(w, 1, {1, 1, 10, 10});  // clipped to the bitmap
  EXPECT_EQ(tk.shownPixel(w, 1, 0, 1), 0x111111u);
  EXPECT_EQ(tk.shownPixel(w, 1, 1, 1), 0xFF0000u);
  EXPECT_EQ(tk.shownPixel(w, 1, 3, 1), 0xFF0000u);
  EXPECT_EQ(tk.shownPixel(w, 1, 1, 0), 0x111111u);
  // The first display, when the window appeared, does not count as a repaint.
  EXPECT_EQ(tk.control(w, 1)->repaints, 1);
}

TEST_F(ToolkitTest, DialogFontHasTheClassicBaseUnitsAndTextIsDrawnInCells) {
  const plat::FontMetrics m = tk.fontMetrics(tk.dialogFont());
  EXPECT_EQ(m.averageCharWidth, 6);
  EXPECT_EQ(m.height, 13);
  // The fill value 7 marks pixels that the drawing did not touch; with a transparent background it
  // has to survive around the glyphs.
  std::vector<uint32_t> pixels(20 * 13, 7);
  const plat::PixelSurface s{pixels.data(), 20, 13};
  tk.drawText(s, {0, 0}, "a b", tk.dialogFont(), plat::rgb(255, 0, 0), plat::kTransparent);
  // Rows are 20 pixels wide. Cells are 6 wide, so 'a' takes x = 0 to 5, the space 6 to 11 and 'b'
  // starts at 12. Red is the low byte of a colour: rgb(255, 0, 0) reads as 0xFF, and blue as
  // 0xFF0000.
  const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 20 + x]; };
  EXPECT_EQ(at(0, 12), 0xFFu);   // glyph 'a' outline
  EXPECT_EQ(at(5, 12), 7u);      // the blank column after it
  EXPECT_EQ(at(8, 12), 7u);      // the space
  EXPECT_EQ(at(12, 12), 0xFFu);  // glyph 'b'
  EXPECT_EQ(at(0, 1), 7u);       // internal leading above the glyph
  // Partly outside the surface: clipped, no write past its end.
  tk.drawText(s, {15, 5}, "xyz", tk.dialogFont(), 0, plat::rgb(0, 0, 255));
  // The first cell starts at x = 15, so column 19 of the top row lies within it. No glyph pixel
  // falls there, and the opaque background shows.
  EXPECT_EQ(at(19, 5), 0xFF0000u);  // background of the leading row
}

TEST_F(ToolkitTest, MessageBoxesAndFileDialogsAreRecordedAndAnswered) {
  // Shown before any window exists, so its record must say that none was visible. With no script
  // queued it returns at once.
  tk.messageBox({"Failure to open comport", "PTT", plat::MessageIcon::Exclamation});
  const WindowId w = dialog("main");
  tk.beginModal(w, logger());
  tk.setTimer(w, 0, 100);
  // Runs while the second box is shown. 250 ms at a period of 100 ms gives the ticks at 100 and
  // 200 ms that are counted below.
  tk.onNextMessageBox([&] { sim.advance(250); });
  tk.messageBox({"second", "", plat::MessageIcon::None});
  ASSERT_EQ(tk.messageBoxes().size(), 2u);
  EXPECT_FALSE(tk.messageBoxes()[0].anyWindowVisible);
  EXPECT_TRUE(tk.messageBoxes()[1].anyWindowVisible);
  EXPECT_EQ(logOf(plat::kMsgTimer).size(), 2u);  // ticks go on while the box is shown

  // One queued answer serves one file dialog: the open dialog uses it up and the save dialog after
  // it gets an empty path.
  tk.answerNextFileDialog("/tmp/a.txt");
  EXPECT_EQ(tk.openFileDialog(w, {}), "/tmp/a.txt");
  EXPECT_EQ(tk.saveFileDialog(w, {}), "");  // no answer queued: cancelled
  ASSERT_EQ(tk.fileDialogs().size(), 2u);
  EXPECT_TRUE(tk.fileDialogs()[1].save);
}

TEST_F(ToolkitTest, DialogEndedDuringInitialisationIsNeverShownAndLeavesTheScript) {
  const WindowId main = dialog("main");
  tk.beginModal(main, logger());
  const WindowId quick = dialog("quick", main);
  bool scriptRan = false;
  // Queued for the next dialog that is really shown. The quick one ends during init, so it must
  // not use the script up.
  tk.onNextModal([&](WindowId) { scriptRan = true; });
  const int code = tk.runModal(quick, [&](WindowId w, const Message& m) {
    if (m.id == plat::kMsgInitDialog) tk.endDialog(w, 901);
    return true;
  });
  EXPECT_EQ(code, 901);
  EXPECT_FALSE(scriptRan);
  EXPECT_TRUE(tk.window(main)->enabled);
  // -1 stands for a window that was never shown.
  EXPECT_EQ(tk.window(quick)->shownAtUs, -1);
  // The script waits for the next dialog.
  EXPECT_EQ(tk.runModal(dialog("next"), logger()), -1);
  EXPECT_TRUE(scriptRan);
  // The script ran for the second dialog but did not end it, so that one counts as unscripted. The
  // quick dialog had ended itself and does not count.
  EXPECT_EQ(tk.unscriptedModals(), 1);
}

TEST_F(ToolkitTest, OwnerDrawnButtonsArePaintedByTheProgramWhenShownAndChanged) {
  const WindowId w = dialog("paint");
  tk.addControl(w, {ControlKind::OwnerDrawButton, 254, "", {10, 10, 40, 14}});
  int paints = 0;
  tk.beginModal(w, [&](WindowId, const Message& m) {
    // Other messages are left unhandled, so only paint requests are counted.
    if (m.id != plat::kMsgDrawItem) return false;
    ++paints;
    // lParam carries the address of the paint request. Its rectangle starts at (0, 0) although the
    // button sits at (10, 10): drawing coordinates are relative to the control.
    const auto* item = reinterpret_cast<const plat::DrawItem*>(m.lParam);
    EXPECT_EQ(item->controlId, 254);
    EXPECT_EQ(item->rect, (plat::Rect{0, 0, 40, 14}));
    item->painter->fillRect(item->rect, plat::rgb(255, 255, 0));
    // Drawn after the fill, which covers the whole rectangle and would wipe the edge out.
    item->painter->drawBumpEdge(item->rect);
    return true;
  });
  // The first paint happens within beginModal, with no need to settle.
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(tk.shownPixel(w, 254, 20, 7), static_cast<uint32_t>(plat::rgb(255, 255, 0)));
  EXPECT_EQ(tk.shownPixel(w, 254, 0, 0), 0xFFFFFFu);  // the raised outer ring's light side
  EXPECT_NE(tk.shownPixel(w, 254, 39, 13), tk.shownPixel(w, 254, 0, 0));
  tk.setEnabled(w, 254, false);
  tk.setText(w, 254, "x");  // both repaints wait for the loop and merge into one
  EXPECT_EQ(paints, 1);
  sim.settle();
  EXPECT_EQ(paints, 2);
}

TEST_F(ToolkitTest, WokenChannelRunsItsFunctionOnceOnTheNextSettle) {
  int runs = 0;
  // wake() only marks the channel, so two wakes before the loop runs lead to a single call.
  std::unique_ptr<plat::WakeChannel> channel = tk.createWakeChannel([&] { ++runs; });
  channel->wake();
  channel->wake();
  EXPECT_EQ(runs, 0);
  sim.settle();
  EXPECT_EQ(runs, 1);
  // This wake is still pending when the channel is destroyed, and it is dropped with it.
  channel->wake();
  channel.reset();  // a channel that is gone runs nothing
  sim.advance(1);
  EXPECT_EQ(runs, 1);
}

// A tick yields: every wake channel's function runs before it (woken or not) and what that
// posts comes first; after a busy spell the messages posted meanwhile come before the one
// merged tick, and the next tick is a whole period after it.
TEST_F(ToolkitTest, TicksYieldToWakeChannelsAndPostedMessages) {
  const WindowId w = dialog("main");
  tk.beginModal(w, logger());
  int ready = 0;
  // Posts one message for each unit in `ready` and leaves the count at 0, so running without new
  // work does nothing. Declared after `ready`, the channel is destroyed before the counter its
  // function uses.
  const std::unique_ptr<plat::WakeChannel> channel = tk.createWakeChannel([&] {
    for (; ready > 0; --ready) tk.postMessage(w, {900, 0, 0});
  });
  tk.setTimer(w, 0, 100);
  sim.advance(50);
  ready = 1;  // no wake
  // Reaches the tick due at 100 ms. The channel was not woken, so message 900 can only come from
  // the run that precedes the tick.
  sim.advance(50);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].id, 900u) << "the channel's work first";
  EXPECT_EQ(log.back().id, plat::kMsgTimer);
  EXPECT_EQ(log.back().timeUs, 100'000);

  tk.postMessage(w, {901, 0, 0});
  // The clock goes from 100 to 350 ms with nothing delivered. The merged tick is therefore stamped
  // 350 ms, and the next one comes at 450 ms, not at the 400 ms of the old rhythm.
  sim.busy(250);  // the ticks due at 200 and 300 ms merge
  sim.settle();
  const std::vector<Logged> ticks = logOf(plat::kMsgTimer);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks.back().timeUs, 350'000);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].id, 901u) << "the message posted while busy comes first";
  EXPECT_EQ(log.back().id, plat::kMsgTimer);
  sim.advance(100);
  EXPECT_EQ(logOf(plat::kMsgTimer).back().timeUs, 450'000) << "a whole period after the late one";
}

// The user's input waits for the wake channels too: what a channel's function delivers at once
// (as a device hands back its buffers) comes before the click, woken or not.
TEST_F(ToolkitTest, InputOfTheUserComesAfterEveryWakeChannelHasRun) {
  const WindowId w = dialog("main");
  tk.addControl(w, {plat::ControlKind::PushButton, 5, "OK", {10, 10, 40, 20}});
  tk.beginModal(w, logger());
  int ready = 1;
  // Sends instead of posting, so message 900 is in the log before the channel's function returns.
  const std::unique_ptr<plat::WakeChannel> channel = tk.createWakeChannel([&] {
    for (; ready > 0; --ready) tk.sendMessage(w, {900, 0, 0});
  });
  // No settle or advance follows: the click itself lets the channels run before its command is
  // delivered.
  tk.click(w, 5);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].id, 900u) << "the channel's work first";
  EXPECT_EQ(log.back().id, plat::kMsgCommand);
}

}  // namespace
}  // namespace vt::sim
