// The whole program on the real desktop (Qt offscreen, PortAudio, the Qt serial backend with its
// PTT port on COM1), driven by an operator who types commands on stdin, one a line:
//   "on"      presses "Turn On" (which reads "Turn Off" while transmitting); answers "ok"
//   "escape"  presses Escape (the close request); answers "ok"
//   "close"   clicks the main window's close box; answers "ok"
//   "ptt", "soundcard"  chooses the menu item "PTT" or "SelectSoundcard" (its prompt opens once
//             the command has answered "ok")
//   "shown <caption>"  answers "yes" while a window with that caption is visible, else "no"
//   "hold"    leaves every box shown from now on unanswered; answers "ok"
// Every message box is reported as "box <caption>: <first line of its text>" when it appears
// and answered with OK `boxMs` milliseconds later (the operator reads it meanwhile), which is
// reported as "closed <caption>". "ready"
// is printed once the start-up notice is answered and COM1 is open and released; "ended" is
// printed when the window has ended; the process then returns from main.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <iostream>
#include <set>
#include <string>

#include "child_modes.h"
#include "common/control_ids.h"
#include "real_program.h"

namespace vt::testing {

int runOperatorChild(int boxMs) {
  RealProgram real;
  qtb::QtApplication& app = real.app;
  MainWindow& program = real.program;

  // Boxes without an owner are not application-modal: look at every shown top-level widget.
  std::set<QMessageBox*> seen;
  bool holdBoxes = false;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible() || seen.contains(box)) continue;
      seen.insert(box);
      const std::string text = box->text().toStdString();
      std::cout << "box " << box->windowTitle().toStdString() << ": "
                << text.substr(0, text.find('\n')) << std::endl;
      if (holdBoxes) continue;
      QTimer::singleShot(boxMs, box, [box, &seen] {
        seen.erase(box);
        const std::string caption = box->windowTitle().toStdString();
        box->accept();
        std::cout << "closed " << caption << std::endl;
      });
    }
  });
  answerer.start(20);
  program.open();

  program.ptt().pttPortNumber = 1;
  if (!program.ptt().openPttPort()) return 1;
  program.ptt().setPttLines(false);
  // A cycle of 9 dots of 100 ms: keyed for dots 0..3, released at 4, keyed again at 7.
  program.plan().params.dotLengthMs = 100;
  program.plan().params.dotCount = 4;
  program.plan().params.repeatDots = 8;
  std::cout << "ready" << std::endl;

  std::string pending;
  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, [&] {
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      commands.setEnabled(false);
      return;
    }
    pending.append(chunk, static_cast<size_t>(n));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (command == "on") {
        app.toolkit().sendMessage(
            program.window(),
            plat::commandMessage(ids::kTurnOn, plat::kNotifyClicked, ids::kTurnOn));
      } else if (command == "escape") {
        app.toolkit().sendMessage(
            program.window(), plat::commandMessage(ids::kCommandCancel, plat::kNotifyClicked, 0));
      } else if (command == "hold") {
        holdBoxes = true;
      } else if (command == "close") {
        // As the window system's close box does: a close event for the main window.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (widget->isVisible() && widget->windowTitle() == "Veltrane v1.0") widget->close();
        }
      } else if (command == "ptt" || command == "soundcard") {
        // Posted: the prompt's own loop then runs outside this handler.
        const int item = command == "ptt" ? ids::kMenuPtt : ids::kMenuSelectSoundcard;
        app.toolkit().postMessage(program.window(),
                                  plat::commandMessage(item, plat::kNotifyClicked, 0));
      } else if (command.starts_with("shown ")) {
        const QString caption = QString::fromStdString(command.substr(6));
        bool shown = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          shown = shown || (widget->isVisible() && widget->windowTitle() == caption);
        }
        std::cout << (shown ? "yes" : "no") << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    }
  });
  app.toolkit().runModalLoop(program.window());
  std::cout << "ended" << std::endl;
  return 0;
}

}  // namespace vt::testing
