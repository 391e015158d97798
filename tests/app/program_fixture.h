// A fresh program on a fresh simulated desktop, opened as the operator would see it.
#pragma once

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "platform/sim/sim_desktop.h"

namespace vt::testing {

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() { program.open(); }

  plat::WindowId window() const { return program.window(); }
  sim::SimToolkit& ui() { return desk.toolkit(); }
  const sim::SimToolkit::Control& control(int id) {
    const sim::SimToolkit::Control* c = ui().control(window(), id);
    // A missing control fails the test but does not end it: the caller gets a blank control
    // instead of a null pointer.
    EXPECT_NE(c, nullptr) << "no control " << id;
    static const sim::SimToolkit::Control none{};
    return c ? *c : none;
  }
  std::string text(int id) { return ui().text(window(), id); }
  void typeAndClick(int field, const std::string& value, int okButton) {
    ui().typeText(window(), field, value);
    ui().click(window(), okButton);
  }

  // Must stay declared before program, which is built on this desktop: members are constructed in
  // this order and destroyed in reverse.
  sim::SimDesktop desk;
  MainWindow program{desk.desktop()};
};

}  // namespace vt::testing
