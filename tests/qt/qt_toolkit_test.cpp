// The Qt desktop on the offscreen platform: windows built through the toolkit show what the
// program gave them, and the user's input reaches the program as the dialog rules say.
#include "platform/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/control_ids.h"
#include "dialogs/input_box.h"
#include "platform/qt/qt_application.h"

namespace vt::qtb {
namespace {

using plat::ControlKind;
using plat::Message;
using plat::WindowId;

// One QApplication for the whole run, on the offscreen platform; each test builds a fresh
// toolkit over it.
// The user's configuration folder of this run: Qt would keep its file dialog's history there.
QString configHome;

class OffscreenApplication final : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Before the application exists, so that Qt takes this folder as the user's configuration.
    configHome_ = std::make_unique<QTemporaryDir>();
    configHome = configHome_->path();
    setenv("XDG_CONFIG_HOME", configHome.toLocal8Bit().constData(), 1);
    app_ = std::make_unique<QtApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[8] = "test_qt";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QTemporaryDir> configHome_;
  std::unique_ptr<QtApplication> app_;
};
const ::testing::Environment* const kOffscreen =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

constexpr int kButton = 101, kEdit = 102, kLabel = 103, kCombo = 104, kGraphic = 105, kSlider = 106,
              kScroll = 107, kOption1 = 108, kOption2 = 109;

class QtToolkitTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (WindowId w : opened_) {
      if (tk_.exists(w)) {
        tk_.endDialog(w, 0);
        tk_.runModalLoop(w);
      }
    }
  }

  // A shown dialog with the controls given, its messages recorded in `got_`.
  WindowId open(const std::vector<plat::ControlSpec>& controls, bool withMenu = false,
                plat::Size size = {300, 200}) {
    plat::DialogSpec spec;
    spec.caption = "Test window";
    spec.clientSize = size;
    const WindowId w = tk_.createDialog(spec);
    for (const plat::ControlSpec& c : controls) tk_.addControl(w, c);
    if (withMenu) tk_.setMenuBar(w, {{"File", {{"Open file", 650}}}});
    tk_.beginModal(w, [this](WindowId, const Message& m) {
      got_.push_back(m);
      return onMessage ? onMessage(m) : false;
    });
    opened_.push_back(w);
    QWidget* top = tk_.clientWidget(w)->window();
    top->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(top));
    got_.clear();
    return w;
  }
  QWindow* windowOf(WindowId w) { return tk_.clientWidget(w)->window()->windowHandle(); }
  // A point of the client area in the coordinates of the top-level window.
  QPoint inWindow(WindowId w, QPoint client) {
    QWidget* area = tk_.clientWidget(w);
    return area->mapTo(area->window(), client);
  }
  QPoint centreOf(WindowId w, int id) {
    return inWindow(w, tk_.controlWidget(w, id)->geometry().center());
  }
  std::vector<Message> commands() const {
    std::vector<Message> out;
    for (const Message& m : got_) {
      if (m.id == plat::kMsgCommand) out.push_back(m);
    }
    return out;
  }

  QtToolkit tk_;
  std::vector<Message> got_;
  std::function<bool(const Message&)> onMessage;
  std::vector<WindowId> opened_;
};

TEST_F(QtToolkitTest, DialogShowsControlsAtTheirRectsWithTheirTexts) {
  const WindowId w = open({{ControlKind::Label, kLabel, "Dot &length (ms)", {10, 40, 90, 15}},
                           {ControlKind::PushButton, kButton, "OK", {110, 40, 40, 20}},
                           {ControlKind::Edit, kEdit, "", {10, 70, 60, 20}, plat::kFlagClientEdge},
                           {ControlKind::ComboBox, kCombo, "", {10, 100, 100, 90}}},
                          /*withMenu=*/true);
  tk_.setText(w, kEdit, " 100");
  tk_.addItem(w, kCombo, "COM1");
  tk_.addItem(w, kCombo, "COM2");

  QWidget* area = tk_.clientWidget(w);
  QWidget* top = area->window();
  // The menu bar takes its height from the client size; the window does not grow.
  EXPECT_EQ(top->size(), QSize(300, 200));
  EXPECT_GT(area->y(), 0);
  EXPECT_EQ(area->y() + area->height(), 200);
  // Centred on the offscreen screen's work area with the outer size.
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(top->frameGeometry().left(),
            (2 * work.left() + work.width() - top->frameGeometry().width()) / 2);

  EXPECT_EQ(tk_.controlWidget(w, kLabel)->geometry(), QRect(10, 40, 90, 15));
  EXPECT_EQ(tk_.controlWidget(w, kButton)->geometry(), QRect(110, 40, 40, 20));
  EXPECT_EQ(tk_.controlWidget(w, kEdit)->geometry(), QRect(10, 70, 60, 20));
  const QRect combo = tk_.controlWidget(w, kCombo)->geometry();
  EXPECT_EQ(combo.topLeft(), QPoint(10, 100));
  EXPECT_EQ(combo.width(), 100);
  EXPECT_LT(combo.height(), 90);  // the rest of the rectangle is the dropped list's

  EXPECT_EQ(static_cast<QLabel*>(tk_.controlWidget(w, kLabel))->text(), "Dot length (ms)");
  EXPECT_EQ(tk_.text(w, kLabel), "Dot &length (ms)");
  EXPECT_EQ(static_cast<QPushButton*>(tk_.controlWidget(w, kButton))->text(), "OK");
  EXPECT_EQ(static_cast<QLineEdit*>(tk_.controlWidget(w, kEdit))->text(), " 100");
  auto* box = static_cast<QComboBox*>(tk_.controlWidget(w, kCombo));
  EXPECT_EQ(box->count(), 2);
  EXPECT_EQ(box->currentIndex(), -1);  // adding items selects none
  tk_.setCurrentItem(w, kCombo, 1);
  EXPECT_EQ(box->currentText(), "COM2");
  tk_.setCurrentItem(w, kCombo, -1);
  EXPECT_EQ(tk_.text(w, kCombo), "");
  EXPECT_EQ(tk_.currentItem(w, kCombo), -1);
}

// The dialog font must fit the main window's labels, laid out for a narrower font.
TEST_F(QtToolkitTest, MainWindowLabelsFitTheirWidthInTheDialogFont) {
  const struct {
    const char* text;
    int width;
  } labels[] = {{"Repeat interval timer", 100},
                {"PTT OFF", 50},
                {"-12dB", 30},
                {"0dB", 20},
                {"Move window", 66},
                {"Output level", 66},
                {"Dot length (ms)", 90},
                {"Number of dots", 90},
                {"Freq spacing (Hz)", 90},
                {"Centre frequency (Hz)", 110},
                {"Repeat (in dots)", 110}};
  std::vector<plat::ControlSpec> controls;
  int id = 200;
  for (const auto& l : labels)
    controls.push_back({ControlKind::Label, id++, l.text, {0, 0, l.width, 15}});
  const WindowId w = open(controls, false, {400, 100});
  id = 200;
  for (const auto& l : labels) {
    auto* label = static_cast<QLabel*>(tk_.controlWidget(w, id++));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), l.width) << l.text;
    EXPECT_LE(label->heightForWidth(l.width), 15) << l.text << " wraps";
  }
}

TEST_F(QtToolkitTest, GraphicShowsItsPixelsAndRepaintsJustTheAreaAtOnce) {
  std::vector<uint32_t> pixels(40 * 20, 0x00FF0000);  // blue in 0x00BBGGRR
  const WindowId w = open({{ControlKind::Graphic, kGraphic, "", {30, 10, 40, 20}}});
  tk_.bindGraphic(w, kGraphic, {pixels.data(), 40, 20});
  QApplication::processEvents();
  QWidget* top = tk_.clientWidget(w)->window();
  const QPoint origin = inWindow(w, {30, 10});
  const auto screenPixel = [&](int x, int y) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(top->winId(), origin.x() + x, origin.y() + y, 1, 1)
        .toImage()
        .pixel(0, 0);
  };
  EXPECT_EQ(screenPixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(screenPixel(39, 19), qRgb(0, 0, 255));

  for (uint32_t& p : pixels) p = 0x000080FF;  // orange (255, 128, 0)
  tk_.repaintGraphic(w, kGraphic, {5, 5, 10, 4});
  // No event has been processed since: the screen already shows the area, and only the area.
  EXPECT_EQ(screenPixel(5, 5), qRgb(255, 128, 0));
  EXPECT_EQ(screenPixel(14, 8), qRgb(255, 128, 0));
  EXPECT_EQ(screenPixel(15, 8), qRgb(0, 0, 255));
  EXPECT_EQ(screenPixel(5, 9), qRgb(0, 0, 255));
}

TEST_F(QtToolkitTest, GraphicRepaintLeavesAControlAboveItAlone) {
  std::vector<uint32_t> pixels(100 * 30, 0x00FF0000);
  const WindowId w = open({{ControlKind::Graphic, kGraphic, "", {0, 0, 100, 30}},
                           {ControlKind::PushButton, kButton, "OK", {20, 5, 40, 20}}});
  tk_.bindGraphic(w, kGraphic, {pixels.data(), 100, 30});
  QApplication::processEvents();
  QWidget* top = tk_.clientWidget(w)->window();
  const QPoint button = centreOf(w, kButton);
  const auto shown = [&] {
    return QGuiApplication::primaryScreen()->grabWindow(top->winId()).toImage();
  };
  const QRgb buttonFace = shown().pixel(button.x() - 15, button.y());
  tk_.repaintGraphic(w, kGraphic, {0, 0, 100, 30});
  EXPECT_EQ(shown().pixel(button.x() - 15, button.y()), buttonFace);
  EXPECT_EQ(shown().pixel(inWindow(w, {5, 5})), qRgb(0, 0, 255));
}

TEST_F(QtToolkitTest, ClicksOnAPushButtonReachTheCallback) {
  const WindowId w = open({{ControlKind::PushButton, kButton, "Reset", {10, 10, 50, 20}}});
  QTest::mouseClick(windowOf(w), Qt::LeftButton, {}, centreOf(w, kButton));
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].wParam, plat::makeWParam(kButton, plat::kNotifyClicked));
  EXPECT_EQ(commands()[0].lParam, kButton);
}

TEST_F(QtToolkitTest, MouseOverGraphicsAndLabelsArrivesInClientCoordinates) {
  const WindowId w = open({{ControlKind::Graphic, kGraphic, "", {0, 0, 200, 50}},
                           {ControlKind::Label, kLabel, "PTT OFF", {0, 60, 50, 14}}},
                          /*withMenu=*/true);
  std::vector<uint32_t> pixels(200 * 50);
  tk_.bindGraphic(w, kGraphic, {pixels.data(), 200, 50});
  QTest::mouseMove(windowOf(w), inWindow(w, {25, 30}));
  QTest::mousePress(windowOf(w), Qt::LeftButton, {}, inWindow(w, {25, 30}));
  QTest::mouseRelease(windowOf(w), Qt::LeftButton, {}, inWindow(w, {25, 30}));
  QTest::mouseClick(windowOf(w), Qt::RightButton, {}, inWindow(w, {7, 65}));
  std::vector<std::pair<uint32_t, int64_t>> mouse;
  for (const Message& m : got_) {
    if (m.id >= plat::kMsgMouseMove && m.id <= plat::kMsgRButtonUp)
      mouse.emplace_back(m.id, m.lParam);
  }
  const std::vector<std::pair<uint32_t, int64_t>> expected = {
      {plat::kMsgMouseMove, plat::makeMouseLParam(25, 30)},
      {plat::kMsgLButtonDown, plat::makeMouseLParam(25, 30)},
      {plat::kMsgLButtonUp, plat::makeMouseLParam(25, 30)},
      {plat::kMsgMouseMove, plat::makeMouseLParam(7, 65)},
      {plat::kMsgRButtonDown, plat::makeMouseLParam(7, 65)},
      {plat::kMsgRButtonUp, plat::makeMouseLParam(7, 65)}};
  EXPECT_EQ(mouse, expected);
}

TEST_F(QtToolkitTest, KeysBecomeCommandsThroughTheDialogRules) {
  const struct {
    const char* name;
    int focus;
    Qt::Key key;
    bool accelerators;
    uint32_t command;
    int64_t lParam;
  } cases[] = {
      {"Escape in a text box", kEdit, Qt::Key_Escape, false, 2, 0},
      {"Enter in a text box", kEdit, Qt::Key_Return, false, 1, 0},
      {"keypad Enter in a combobox", kCombo, Qt::Key_Enter, false, 1, 0},
      {"Escape in a combobox", kCombo, Qt::Key_Escape, false, 2, 0},
      {"Enter on a button", kButton, Qt::Key_Return, false, kButton, kButton},
      {"Enter through the accelerators", kCombo, Qt::Key_Return, true, 254, 0},
      {"Escape through the accelerators", kButton, Qt::Key_Escape, true, 255, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowId w =
        open({{ControlKind::Edit, kEdit, "", {10, 10, 60, 20}, plat::kFlagTabStop},
              {ControlKind::ComboBox, kCombo, "", {10, 40, 80, 80}, plat::kFlagTabStop},
              {ControlKind::PushButton, kButton, "OK", {100, 10, 40, 20}, plat::kFlagTabStop}});
    if (c.accelerators) tk_.setAccelerators(w, {{plat::Key::Enter, 254}, {plat::Key::Escape, 255}});
    tk_.setFocus(w, c.focus);
    QTest::keyClick(QApplication::focusWidget(), c.key);
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].wParam, plat::makeWParam(c.command, plat::kNotifyClicked));
    EXPECT_EQ(commands()[0].lParam, c.lParam);
    // Escape's command 2 is not handled here, and nothing but the program ends a dialog.
    EXPECT_TRUE(tk_.isVisible(w));
    tk_.endDialog(w, 0);
    tk_.runModalLoop(w);
  }
}

TEST_F(QtToolkitTest, FocusGivenWhileTheWindowIsHiddenTakesEffectWhenShown) {
  plat::DialogSpec spec;
  spec.clientSize = {200, 100};
  const WindowId w = tk_.createDialog(spec);
  tk_.addControl(w, {ControlKind::PushButton, kButton, "OK", {10, 10, 40, 20}, plat::kFlagTabStop});
  tk_.addControl(w, {ControlKind::ComboBox, kCombo, "", {10, 40, 80, 60}});
  tk_.beginModal(w, [this](WindowId self, const Message& m) {
    if (m.id == plat::kMsgInitDialog) tk_.setFocus(self, kCombo);
    return false;
  });
  opened_.push_back(w);
  QWidget* top = tk_.clientWidget(w)->window();
  top->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  QTest::keyClicks(QApplication::focusWidget(), "COM3");
  EXPECT_EQ(tk_.text(w, kCombo), "COM3");
}

TEST_F(QtToolkitTest, TabMovesAlongTheCreationOrderOverTabStops) {
  const WindowId w =
      open({{ControlKind::Edit, kEdit, "", {10, 10, 60, 20}, plat::kFlagTabStop},
            {ControlKind::Edit, 120, "", {10, 40, 60, 20}, plat::kFlagReadOnly},
            {ControlKind::PushButton, kButton, "OK", {100, 10, 40, 20}, plat::kFlagTabStop}});
  tk_.setFocus(w, kEdit);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), tk_.controlWidget(w, kButton));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), tk_.controlWidget(w, kEdit));
  EXPECT_TRUE(commands().empty());
}

TEST_F(QtToolkitTest, CloseBoxIsTheSystemCloseCommandWhoseDefaultEndsTheDialog) {
  plat::DialogSpec spec;
  spec.clientSize = {200, 100};
  const WindowId w = tk_.createDialog(spec);
  bool hiddenAtInit = false;
  std::vector<Message> seen;
  const int code = tk_.runModal(w, [&](WindowId self, const Message& m) {
    seen.push_back(m);
    if (m.id == plat::kMsgInitDialog) {
      hiddenAtInit = !tk_.isVisible(self);
      tk_.postMessage(self, {plat::kMsgTimer, 77, 0});
    } else if (m.id == plat::kMsgTimer) {
      tk_.clientWidget(self)->window()->close();  // what the close box does
    }
    return false;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(hiddenAtInit);
  EXPECT_FALSE(tk_.exists(w));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].id, plat::kMsgInitDialog);
  EXPECT_EQ(seen[0].wParam, static_cast<uint64_t>(w));
  EXPECT_EQ(seen[2].id, plat::kMsgSysCommand);
  EXPECT_EQ(seen[2].wParam, plat::kSysCommandClose);
}

TEST_F(QtToolkitTest, AnOwnedDialogBlocksItsOwnerWhileTimersGoOn) {
  const WindowId owner = open({{ControlKind::PushButton, kButton, "Turn On", {10, 10, 60, 20}}});
  tk_.setTimer(owner, 0, 5);
  plat::DialogSpec spec;
  spec.clientSize = {100, 60};
  spec.owner = owner;
  spec.placement = plat::Placement::OwnerClientOffset;
  spec.offset = {100, 100};
  const WindowId dialog = tk_.createDialog(spec);
  QPoint dialogAt;
  tk_.runModal(dialog, [&](WindowId self, const Message& m) {
    if (m.id == plat::kMsgInitDialog) tk_.setTimer(self, 1, 200);
    if (m.id == plat::kMsgTimer) {
      dialogAt = tk_.clientWidget(self)->window()->frameGeometry().topLeft();
      QTest::mouseClick(windowOf(owner), Qt::LeftButton, {}, centreOf(owner, kButton));
      tk_.endDialog(self, 4321);
    }
    return false;
  });
  EXPECT_EQ(dialogAt, tk_.clientWidget(owner)->mapToGlobal(QPoint(100, 100)));
  int ticks = 0;
  for (const Message& m : got_) ticks += m.id == plat::kMsgTimer && m.wParam == 0;
  EXPECT_GE(ticks, 10);             // the owner kept ticking
  EXPECT_TRUE(commands().empty());  // but took no click
  QTest::mouseClick(windowOf(owner), Qt::LeftButton, {}, centreOf(owner, kButton));
  EXPECT_EQ(commands().size(), 1u);  // once the dialog has gone
}

// Closing the main window while a prompt runs inside its loop: the prompt goes with it, and
// nothing shown after that waits for an answer.
TEST_F(QtToolkitTest, EndingAWindowEndsWhatRunsInsideItsLoop) {
  const WindowId main = open({});
  plat::MessageAnswer inner = plat::MessageAnswer::Yes;
  plat::MessageAnswer after = plat::MessageAnswer::Yes;
  int dialogCode = -1;
  bool dialogShown = false;
  int rescued = 0;
  // Answers any box still open after 5 s, so that a fault fails the test instead of hanging it.
  QTimer rescuer;
  QObject::connect(&rescuer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        ++rescued;
        box->accept();
      }
    }
  });
  rescuer.start(5000);
  onMessage = [&](const Message& m) {
    if (m.id != plat::kMsgTimer) return false;
    if (m.wParam == 0) {
      tk_.endDialog(main, 7);  // the close, from a tick delivered inside the prompts' loops
      return true;
    }
    tk_.killTimer(main, 1);
    plat::DialogSpec spec;
    spec.clientSize = {100, 60};
    spec.owner = main;
    const WindowId dialog = tk_.createDialog(spec);
    dialogCode = tk_.runModal(dialog, [&](WindowId self, const Message& d) {
      if (d.id == plat::kMsgInitDialog) {
        inner = tk_.messageBox({"Inner", "Box", plat::MessageIcon::Exclamation, false,
                                plat::MessageButtons::YesNoDefaultNo});
      }
      dialogShown = dialogShown || tk_.isVisible(self);
      return false;
    });
    after = tk_.messageBox({"After", "Box", plat::MessageIcon::Stop, true});
    return true;
  };
  tk_.setTimer(main, 1, 10);
  tk_.setTimer(main, 0, 100);
  EXPECT_EQ(tk_.runModalLoop(main), 7);
  EXPECT_EQ(inner, plat::MessageAnswer::No) << "closed without a button";
  EXPECT_EQ(dialogCode, 0);
  EXPECT_FALSE(dialogShown);
  EXPECT_EQ(after, plat::MessageAnswer::Ok);
  EXPECT_EQ(rescued, 0);

  // Once the window's loop has returned, boxes are shown and answered again.
  QTimer::singleShot(50, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        box->button(QMessageBox::Yes)->click();
      }
    }
  });
  EXPECT_EQ(tk_.messageBox({"Later", "Box", plat::MessageIcon::None, false,
                            plat::MessageButtons::YesNoDefaultNo}),
            plat::MessageAnswer::Yes);
}

TEST_F(QtToolkitTest, OptionClickChecksItsGroupAndTheProgramSetsOneOptionAlone) {
  const WindowId w =
      open({{ControlKind::RadioButton, kOption1, "", {10, 10, 16, 16}},
            {ControlKind::RadioButton, kOption2, "", {40, 10, 16, 16}},
            {ControlKind::RadioButton, 110, "", {70, 10, 16, 16}, plat::kFlagGroupStart}});
  tk_.setColours(w, kOption1, 0xFF0000, 0xFF0000);
  tk_.setChecked(w, kOption1, true);
  tk_.setChecked(w, 110, true);
  EXPECT_TRUE(commands().empty());
  QTest::mouseClick(windowOf(w), Qt::LeftButton, {}, centreOf(w, kOption2));
  EXPECT_FALSE(tk_.isChecked(w, kOption1));
  EXPECT_TRUE(tk_.isChecked(w, kOption2));
  EXPECT_TRUE(tk_.isChecked(w, 110));  // another group
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].lParam, kOption2);
  tk_.setChecked(w, kOption1, true);  // the program's own: the other stays as it is
  EXPECT_TRUE(tk_.isChecked(w, kOption2));
  // The square around the check mark has the option's background colour.
  const QImage shown = tk_.controlWidget(w, kOption1)->grab().toImage();
  EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 255));
}

// The real option buttons follow the option rules: an arrow key selects as a click would.
TEST_F(QtToolkitTest, ArrowKeyOnAnOptionFocusesAndClicksTheNextOfItsGroup) {
  const WindowId w = open({{ControlKind::RadioButton, kOption1, "", {10, 10, 16, 16}},
                           {ControlKind::RadioButton, kOption2, "", {40, 10, 16, 16}},
                           {ControlKind::Label, kLabel, "0dB", {10, 30, 40, 14}},
                           {ControlKind::Edit, kEdit, "abc", {10, 50, 60, 20}}});
  tk_.setChecked(w, kOption1, true);
  tk_.setFocus(w, kOption1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), tk_.controlWidget(w, kOption2));
  EXPECT_TRUE(tk_.isChecked(w, kOption2));
  EXPECT_FALSE(tk_.isChecked(w, kOption1));
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].wParam, plat::makeWParam(kOption2, plat::kNotifyClicked));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);  // wraps to the first
  EXPECT_TRUE(tk_.isChecked(w, kOption1));
  EXPECT_EQ(commands().size(), 2u);
  // A text box keeps its arrow keys: the cursor moves, no option changes.
  tk_.setFocus(w, kEdit);
  auto* edit = qobject_cast<QLineEdit*>(tk_.controlWidget(w, kEdit));
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_Right);
  EXPECT_EQ(edit->cursorPosition(), 1);
  EXPECT_EQ(commands().size(), 2u);
}

// The dropped list is a window of its own: its keys pass the rules too, and with the box's
// accelerators one key ends the box, Enter taking the highlighted item first.
TEST_F(QtToolkitTest, InputBoxEndsOnOneKeyWithItsListDropped) {
  const struct {
    Qt::Key key;
    std::string answer;
  } cases[] = {{Qt::Key_Return, "COM2"}, {Qt::Key_Escape, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    bool keyPressed = false;
    // Polls until the box is up with its list in the focus (later under the sanitizers).
    QTimer act;
    QObject::connect(&act, &QTimer::timeout, [&] {
      auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
      if (!combo || keyPressed) return;
      act.stop();
      combo->showPopup();
      QAbstractItemView* list = combo->view();
      list->setCurrentIndex(list->model()->index(2, 0));
      keyPressed = true;
      QTest::keyClick(QApplication::focusWidget(), c.key);
    });
    act.start(20);
    // Should the key leave the box open, end it so that the test fails instead of hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
      if (QWidget* top = QApplication::activeWindow()) top->close();
    });
    rescue.start(5000);
    QElapsedTimer clock;
    clock.start();
    const std::string answer =
        InputBox(tk_, "Select comport for PTT control", "", {"none", "COM1", "COM2"}, "PTT");
    EXPECT_TRUE(keyPressed);
    EXPECT_LT(clock.elapsed(), 4000) << "a second key was needed";
    EXPECT_EQ(answer, c.answer);
  }
}

// What the file dialogs show of their filters, and that they leave no settings file behind.
TEST_F(QtToolkitTest, FileDialogsShowTheFilterDescriptionAsGivenAndKeepNoSettings) {
  const struct {
    bool save;
    std::string description;
  } cases[] = {{false, "text-Files (*.txt)"}, {true, "Text file(.txt)"}};
  // What other libraries keep there (the sound server's client, once a test used it) stays.
  const auto configFiles = [] {
    QStringList files;
    QDirIterator it(configHome, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files.join(", ").toStdString();
  };
  const std::string before = configFiles();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    plat::FileDialogSpec spec;
    spec.title = "Save file as:";
    spec.filterDescription = c.description;
    spec.filterPattern = "*.txt";
    spec.initialDirectory = QDir::tempPath().toStdString();
    QString shown;
    QStringList filters;
    QTimer::singleShot(50, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      shown = dialog->findChild<QComboBox*>("fileTypeCombo")->currentText();
      filters = dialog->nameFilters();
      dialog->reject();
    });
    const std::string chosen = c.save ? tk_.saveFileDialog(plat::kNoWindow, spec)
                                      : tk_.openFileDialog(plat::kNoWindow, spec);
    EXPECT_EQ(chosen, "");
    EXPECT_EQ(shown.toStdString(), c.description);
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].endsWith("(*.txt)")) << "the dialog filters on the pattern";
  }
  EXPECT_EQ(configFiles(), before) << "nothing is written under the configuration folder";
}

// The program never captures the mouse: with a button held, what happens outside the client
// area, or over a control that takes the mouse itself, does not reach the window.
TEST_F(QtToolkitTest, MouseMovesOutsideTheClientAreaAreNotDelivered) {
  const WindowId w = open({{ControlKind::Graphic, kGraphic, "", {0, 0, 200, 50}},
                           {ControlKind::Edit, kEdit, "", {10, 60, 60, 20}}});
  std::vector<uint32_t> pixels(200 * 50);
  tk_.bindGraphic(w, kGraphic, {pixels.data(), 200, 50});
  QTest::mousePress(windowOf(w), Qt::LeftButton, {}, inWindow(w, {25, 30}));
  QTest::mouseMove(windowOf(w), inWindow(w, {-20, 30}));
  QTest::mouseMove(windowOf(w), inWindow(w, {30, 70}));  // over the text box
  QTest::mouseMove(windowOf(w), inWindow(w, {26, 31}));
  QTest::mouseRelease(windowOf(w), Qt::LeftButton, {}, inWindow(w, {-20, 30}));
  std::vector<std::pair<uint32_t, int64_t>> mouse;
  for (const Message& m : got_) {
    if (m.id >= plat::kMsgMouseMove && m.id <= plat::kMsgRButtonUp)
      mouse.emplace_back(m.id, m.lParam);
  }
  const std::vector<std::pair<uint32_t, int64_t>> expected = {
      {plat::kMsgMouseMove, plat::makeMouseLParam(25, 30)},  // the pointer comes to the press
      {plat::kMsgLButtonDown, plat::makeMouseLParam(25, 30)},
      {plat::kMsgMouseMove, plat::makeMouseLParam(26, 31)}};
  EXPECT_EQ(mouse, expected);
}

TEST_F(QtToolkitTest, SliderDragGivesThumbTrackThenPositionAndEnd) {
  const WindowId w =
      open({{ControlKind::Slider, kSlider, "", {10, 10, 200, 25}, plat::kFlagTabStop}});
  tk_.setRange(w, kSlider, 0, 100);
  tk_.setPosition(w, kSlider, 50);
  auto* slider = static_cast<QSlider*>(tk_.controlWidget(w, kSlider));
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = Qt::Horizontal;
  option.minimum = 0;
  option.maximum = 100;
  option.sliderPosition = option.sliderValue = 50;
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  const QPoint grip = inWindow(w, slider->mapToParent(handle.center()));
  QTest::mousePress(windowOf(w), Qt::LeftButton, {}, grip);
  QTest::mouseMove(windowOf(w), grip + QPoint(40, 0));
  QTest::mouseRelease(windowOf(w), Qt::LeftButton, {}, grip + QPoint(40, 0));
  std::vector<uint32_t> codes;
  for (const Message& m : got_) {
    if (m.id == plat::kMsgHScroll && m.lParam == kSlider) codes.push_back(plat::lowWord(m.wParam));
  }
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes.front(), plat::kScrollThumbTrack);
  EXPECT_EQ(codes[codes.size() - 2], plat::kScrollThumbPosition);
  EXPECT_EQ(codes.back(), plat::kScrollEnd);
  EXPECT_GT(tk_.position(w, kSlider), 50);
}

TEST_F(QtToolkitTest, ScrollBarStepsAndThePositionTheProgramSetsWins) {
  const WindowId w = open({{ControlKind::ScrollBar, kScroll, "", {10, 10, 140, 15}}});
  tk_.setRange(w, kScroll, 0, 100);
  tk_.setPosition(w, kScroll, 90);
  onMessage = [this, w](const Message& m) {
    if (m.id == plat::kMsgHScroll && plat::lowWord(m.wParam) == plat::kScrollPageLeft) {
      tk_.setPosition(w, kScroll, 37);
    }
    return false;
  };
  // A click in the channel left of the thumb pages left.
  QTest::mouseClick(windowOf(w), Qt::LeftButton, {}, inWindow(w, {30, 17}));
  std::vector<uint32_t> codes;
  for (const Message& m : got_) {
    if (m.id == plat::kMsgHScroll) codes.push_back(plat::lowWord(m.wParam));
  }
  EXPECT_EQ(codes, (std::vector<uint32_t>{plat::kScrollPageLeft, plat::kScrollEnd}));
  EXPECT_EQ(tk_.position(w, kScroll), 37);
  EXPECT_EQ(static_cast<QScrollBar*>(tk_.controlWidget(w, kScroll))->value(), 37);
}

TEST_F(QtToolkitTest, TimersTickUntilKilled) {
  const WindowId w = open({});
  tk_.setTimer(w, 3, 10);
  QElapsedTimer clock;
  clock.start();
  const auto ticks = [this] {
    int n = 0;
    for (const Message& m : got_) n += m.id == plat::kMsgTimer && m.wParam == 3;
    return n;
  };
  while (ticks() < 3 && clock.elapsed() < 5000) QTest::qWait(5);
  EXPECT_GE(ticks(), 3);
  tk_.killTimer(w, 3);
  const int atKill = ticks();
  QTest::qWait(50);
  EXPECT_EQ(ticks(), atKill);
}

TEST_F(QtToolkitTest, TextIsDrawnIntoThePixelsWithTheTopByteClear) {
  std::vector<uint32_t> pixels(60 * 20, 0x00123456);
  const plat::PixelSurface surface{pixels.data(), 60, 20};
  const plat::FontSpec font{"Arial", 8};
  tk_.drawText(surface, {2, 3}, "88", font, 0x000000FF, plat::kTransparent);
  const plat::FontMetrics m = tk_.fontMetrics(font);
  EXPECT_GE(m.height, 8);
  int red = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 60; ++x) {
      const uint32_t p = pixels[y * 60 + x];
      EXPECT_EQ(p >> 24, 0u);
      if (p == 0x000000FF) {
        ++red;
        EXPECT_GE(y, 3);
        EXPECT_LT(y, 3 + m.height);
      }
    }
  }
  EXPECT_GT(red, 4);
  EXPECT_EQ(pixels[0], 0x00123456u);  // transparent background: untouched
  tk_.drawText(surface, {0, 0}, "8", font, 0x000000FF, 0x00FFFFFF);
  EXPECT_EQ(pixels[0], 0x00FFFFFFu);  // the text cell is filled
}

TEST_F(QtToolkitTest, AWakeFromAnotherThreadRunsTheFunctionOnTheUiThread) {
  const std::thread::id ui = std::this_thread::get_id();
  std::thread::id ranOn;
  int runs = 0;
  const std::unique_ptr<plat::WakeChannel> channel = tk_.createWakeChannel([&] {
    ranOn = std::this_thread::get_id();
    ++runs;
  });
  ASSERT_NE(channel, nullptr);
  std::thread other([&] {
    channel->wake();
    channel->wake();
  });
  other.join();
  QElapsedTimer clock;
  clock.start();
  while (runs == 0 && clock.elapsed() < 5000) QTest::qWait(1);
  EXPECT_EQ(runs, 1);  // both wakes in one run
  EXPECT_EQ(ranOn, ui);
}

// A tick comes only when no posted message is waiting, and the wake channels' functions (which
// post the sound device's returned buffers) run before it, woken or not: a handler that keeps
// the thread busy past a tick's time lets the backlog through first, and a device thread that
// has not woken the loop yet still gets its work in before the tick.
TEST_F(QtToolkitTest, AnOverdueTickWaitsForWakeChannelsAndPostedMessages) {
  constexpr uint32_t kBusy = 9001, kFromWake = 9002, kPosted = 9003;
  const WindowId w = open({});
  int handedBack = 0;  // what the "device" has for the program
  const std::unique_ptr<plat::WakeChannel> channel = tk_.createWakeChannel([&] {
    for (; handedBack > 0; --handedBack) tk_.postMessage(w, {kFromWake, 0, 0});
  });
  ASSERT_NE(channel, nullptr);
  std::vector<qint64> tickMs;
  QElapsedTimer clock;
  clock.start();
  onMessage = [&](const Message& m) {
    if (m.id == kBusy) {
      tk_.setTimer(w, 5, 10);
      handedBack = 1;
      std::thread([&] { channel->wake(); }).join();
      tk_.postMessage(w, {kPosted, 0, 0});
      std::this_thread::sleep_for(std::chrono::milliseconds(40));  // past the tick's time
    }
    if (m.id == plat::kMsgTimer) {
      tickMs.push_back(clock.elapsed());
      handedBack = 1;  // ready before the next tick, without a wake
    }
    return false;
  };
  tk_.postMessage(w, {kBusy, 0, 0});
  while (tickMs.size() < 2 && clock.elapsed() < 5000) QTest::qWait(1);
  tk_.killTimer(w, 5);
  ASSERT_EQ(tickMs.size(), 2u);
  // The late tick starts a whole period: the next one does not come early to catch up.
  EXPECT_GE(tickMs[1] - tickMs[0], 9);
  std::vector<uint32_t> order;
  for (const Message& m : got_) order.push_back(m.id);
  EXPECT_EQ(order, (std::vector<uint32_t>{kBusy, kPosted, kFromWake, plat::kMsgTimer, kFromWake,
                                          plat::kMsgTimer}));
}

// A timed channel runs its function once its time has come, never before; a later time given
// replaces the earlier one.
TEST_F(QtToolkitTest, ATimedChannelRunsAtTheTimeSetLast) {
  QElapsedTimer clock;
  std::vector<qint64> runsMs;
  const std::unique_ptr<plat::TimedWakeChannel> channel =
      tk_.createTimedWakeChannel([&] { runsMs.push_back(clock.elapsed()); });
  ASSERT_NE(channel, nullptr);
  clock.start();
  channel->wakeAfter(std::chrono::hours(1));
  channel->wakeAfter(std::chrono::milliseconds(30));
  while (runsMs.empty() && clock.elapsed() < 5000) QTest::qWait(1);
  ASSERT_EQ(runsMs.size(), 1u);
  EXPECT_GE(runsMs[0], 30);

  channel->wakeAfter(std::chrono::milliseconds(10));
  channel->wakeAfter(std::chrono::hours(1));
  QTest::qWait(100);
  EXPECT_EQ(runsMs.size(), 1u) << "the replaced time still ran";
}

// The user's input waits for the wake channels as a tick does: a device hands back (here: posts
// nothing, but notes) what it has by then before the click reaches the program.
TEST_F(QtToolkitTest, InputOfTheUserComesAfterEveryWakeChannelHasRun) {
  const WindowId w = open({{ControlKind::PushButton, kButton, "OK", {110, 40, 40, 20}}});
  std::vector<std::string> order;
  const std::unique_ptr<plat::TimedWakeChannel> channel =
      tk_.createTimedWakeChannel([&] { order.emplace_back("channel"); });
  ASSERT_NE(channel, nullptr);
  onMessage = [&](const Message& m) {
    if (m.id == plat::kMsgCommand) order.emplace_back("command");
    if (m.id == plat::kMsgLButtonDown) order.emplace_back("mouse");
    return false;
  };
  QTest::mouseClick(windowOf(w), Qt::LeftButton, {}, centreOf(w, kButton));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "channel");
  EXPECT_EQ(order.back(), "command");
  order.clear();
  QTest::mousePress(windowOf(w), Qt::LeftButton, {}, inWindow(w, {25, 30}));
  QTest::mouseRelease(windowOf(w), Qt::LeftButton, {}, inWindow(w, {25, 30}));
  const auto mouse = std::find(order.begin(), order.end(), "mouse");
  ASSERT_NE(mouse, order.end());
  EXPECT_NE(std::find(order.begin(), mouse, "channel"), mouse) << "the press came first";
}

}  // namespace
}  // namespace vt::qtb
