#include "platform/qt/qt_application.h"

#include <QApplication>
#include <QSettings>

#include "platform/qt/qt_toolkit.h"

namespace vt::qtb {

namespace {

// The program keeps no settings, but Qt's own file dialog keeps its folder history and view
// through QSettings in the user's configuration folder (QtProject.conf). Every QSettings place is
// set to a path below /dev/null, which is no folder and can never become one, so that nothing is
// read from or written to any settings file.
void keepNoSettings() {
  const QString nowhere = QStringLiteral("/dev/null/no-settings");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
      QSettings::setPath(format, scope, nowhere);
    }
  }
}

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
  if (QCoreApplication::instance()) return nullptr;  // shared with the first
  // On X11, Qt hands its window pixels to the server through shared memory, and before painting
  // again over pixels the server may not have read yet it waits for a round trip. The grid's
  // immediate repaints (a full redraw shows some 1,800 boxes, each flushed at once) hit that
  // wait nearly every time: 60-80 ms per redraw under Xvfb against 15 ms with the pixels sent in
  // the request itself. The windows are small, so the copy costs little. An explicit setting in
  // the environment wins.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  auto app = std::make_unique<QApplication>(argc, argv);
  // Dialogs end only through endDialog; no window closing by itself may end the process.
  QApplication::setQuitOnLastWindowClosed(false);
  keepNoSettings();
  return app;
}

}  // namespace

struct QtApplication::Impl {
  Impl(int& argc, char** argv) : app(makeApplication(argc, argv)) {}
  std::unique_ptr<QApplication> app;
  QtToolkit toolkit;  // after `app`: destroyed first
};

QtApplication::QtApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {}

QtApplication::~QtApplication() = default;

plat::Toolkit& QtApplication::toolkit() {
  return impl_->toolkit;
}

}  // namespace vt::qtb
