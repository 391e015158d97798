// The real desktop's application object, for an entry point that is plain C++.
//
//   int main(int argc, char** argv) {
//     vt::qtb::QtApplication app(argc, argv);
//     ... build the program on app.toolkit() and run its main window modally ...
//   }
//
// Owns the QApplication and one QtToolkit over it. Create it on the thread that runs the user
// interface, before any other Qt object, and keep it alive until the program has ended: `argc`
// and `argv` must outlive it (Qt keeps references to them). Qt picks the window system from the
// environment (QT_QPA_PLATFORM; offscreen for tests) and removes the arguments it understands
// (-platform, -display, ...) from argv. Qt allows one QApplication per process: a second
// QtApplication made while one lives (benchmarks of several files in one program) shares the
// first one's, with a toolkit of its own, and must end before the first.
#pragma once

#include <memory>

#include "platform/toolkit.h"

namespace vt::qtb {

class QtApplication {
 public:
  QtApplication(int& argc, char** argv);
  ~QtApplication();
  QtApplication(const QtApplication&) = delete;
  QtApplication& operator=(const QtApplication&) = delete;

  plat::Toolkit& toolkit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::qtb
