// The program's main window on the real toolkit (offscreen): every control stands where the
// layout puts it with its caption, and the graphic controls show their first drawing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "app/main_window.h"
#include "common/control_ids.h"
#include "platform/portaudio/portaudio_wave.h"
#include "platform/posix/posix_file_system.h"
#include "platform/qt/process_launcher.h"
#include "platform/qt/qt_serial.h"
#include "platform/qt/qt_toolkit.h"

namespace vt::qtb {
namespace {

// Builds the whole program window over the real Qt toolkit for each test and takes it down
// afterwards. The member order matters: the constructor's body opens the window once all members
// exist, and the destructor's body ends it while they still do.
class QtMainWindowTest : public ::testing::Test {
 protected:
  QtMainWindowTest() {
    // The start-up notice about the serial port is a blocking message box: answer it as the
    // operator would.
    QTimer* answer = new QTimer(qApp);
    answer->setInterval(20);
    // Polls every 20 ms, since the box does not exist yet when the timer starts. Ticks that find
    // no modal widget do nothing; the one that closes the box also retires the timer, with
    // deleteLater because the timer is still delivering its signal.
    QObject::connect(answer, &QTimer::timeout, answer, [answer] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        box->close();
        answer->deleteLater();
      }
    });
    answer->start();
    // Comes after the timer's start: the box holds this call in its own event loop, where only a
    // timer already running can close it.
    program.open();
  }
  ~QtMainWindowTest() override {
    // A window that is already gone is left alone. Otherwise the dialog is ended first, so that
    // the loop run next finds it ended and returns instead of waiting for a user.
    if (toolkit.exists(program.window())) {
      toolkit.endDialog(program.window(), 0);
      toolkit.runModalLoop(program.window());
    }
  }

  QWidget* control(int id) { return toolkit.controlWidget(program.window(), id); }
  // Reads the picture in client, which is empty until the test has grabbed the window, so call it
  // only after that.
  QColor shown(int x, int y) { return client.pixelColor(x, y); }

  QtToolkit toolkit;
  pa::PortAudioWave wave{toolkit};
  QtSerialPorts serial;
  PosixProcessLauncher launcher;
  posix::PosixFileSystem files;
  plat::Desktop desktop{toolkit, wave, serial, launcher, files};
  // Built last and destroyed first, because it works through desktop and the five objects desktop
  // is made from.
  MainWindow program{desktop};
  QImage client;
};

TEST_F(QtMainWindowTest, ControlsStandAtTheirPlacesWithTheirCaptionsAndGraphicsShowTheirColours) {
  struct Row {
    int id;
    QRect rect;
    const char* text;  // nullptr: not compared
  };
  const Row rows[] = {
      {ids::kGrid, {0, 0, 3604, 96}, nullptr},
      {ids::kRuler, {0, 96, 3604, 10}, nullptr},
      {ids::kOverview, {10, 200, 600, 28}, nullptr},
      {ids::kProgress, {630, 200, 170, 12}, nullptr},
      {ids::kPttLabel, {740, 214, 50, 14}, "PTT OFF"},
      {ids::kReset, {756, 110, 50, 20}, "Reset"},
      {ids::kLevel0dB, {230, 157, 16, 16}, nullptr},
      {ids::kLevel24dB, {370, 157, 16, 16}, nullptr},
      {ids::kTurnOn, {7, 110, 60, 20}, "Turn On"},
      {ids::kViewSlider, {420, 157, 362, 25}, nullptr},
      {ids::kLevelScroll, {7, 157, 140, 15}, nullptr},
      {ids::kLevelReadout, {157, 157, 37, 15}, "-10dB"},
      {ids::kDotLength, {210, 110, 60, 20}, " 100"},
      {ids::kDotLengthOk, {270, 110, 40, 20}, "OK"},
      {ids::kDotCount, {320, 110, 60, 20}, " 600"},
      {ids::kFreqSpacing, {430, 110, 60, 20}, " 10"},
      {ids::kCentreFreq, {540, 110, 60, 20}, " 1000"},
      {ids::kRepeat, {650, 110, 60, 20}, " 600"},
      {ids::kRepeatOk, {710, 110, 40, 20}, "OK"},
      {ids::kStatus, {84, 113, 110, 15}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    QWidget* widget = control(row.id);
    // Ends the test at a missing control, as the checks below dereference the pointer.
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->geometry(), row.rect);
    // Only nullptr skips the comparison: the empty caption of kStatus is checked, so that control
    // must start without text.
    if (!row.text) continue;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    EXPECT_EQ(text.toStdString(), row.text);
  }
  // The labels without an id, found by their captions.
  const std::pair<const char*, QRect> labels[] = {
      {"Repeat interval timer", {630, 213, 100, 14}},
      {"0dB", {228, 175, 20, 20}},
      {"-24dB", {365, 175, 30, 20}},
      {"Move window", {550, 180, 66, 15}},
      {"Output level", {47, 177, 66, 15}},
      {"Dot length (ms)", {210, 134, 90, 15}},
      {"Centre frequency (Hz)", {540, 134, 110, 15}},
      {"Repeat (in dots)", {650, 134, 110, 15}},
  };
  QWidget* area = toolkit.clientWidget(program.window());
  for (const auto& [caption, rect] : labels) {
    SCOPED_TRACE(caption);
    bool found = false;
    // Each label with the caption must stand at the rectangle, while a caption found nowhere fails
    // at the check after the loop. The match is exact, so "0dB" does not pick up "-24dB".
    for (QLabel* label : area->findChildren<QLabel*>()) {
      if (label->text() == caption) {
        found = true;
        EXPECT_EQ(label->geometry(), rect);
      }
    }
    EXPECT_TRUE(found);
  }

  // The grab draws the child controls too and starts at the client area's corner, so the points
  // below are a control's position from the table plus an offset inside it.
  client = area->grab().toImage();
  // The ruler starts at y 96 and is 10 high, so 96 + 9 is its bottom row; likewise 200 + 27 is the
  // last row of the 28 high overview.
  EXPECT_EQ(shown(30, 96 + 9), QColor(224, 255, 255));          // ruler background
  EXPECT_EQ(shown(10 + 300, 200 + 27), QColor(0, 0, 164));      // overview below the bar
  EXPECT_EQ(shown(10 + 300, 200 + 2), QColor(0, 255, 0));       // the green pattern bar
  EXPECT_EQ(shown(630 + 100, 200 + 6), QColor(255, 255, 255));  // progress bar
  EXPECT_EQ(shown(12, 20), QColor(235, 235, 235));              // a stripe of the grid
  EXPECT_EQ(shown(12, 47), QColor(192, 192, 192));              // its centre band
  EXPECT_EQ(shown(9, 50), QColor(255, 255, 255));               // between stripes
}

}  // namespace
}  // namespace vt::qtb
