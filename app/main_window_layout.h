// The main window's layout tables.
#pragma once

#include <array>
#include <vector>

#include "platform/toolkit.h"

namespace vt {

constexpr plat::Size kMainClientSize{810, 255};
constexpr const char* kMainCaption = "Veltrane v1.0";

// A graphic control and the colours it is first given (foreground, background = cleared to).
struct GraphicFirstState {
  int id;
  plat::Rect rect;
  plat::Colour foreground;
  plat::Colour background;
};

const std::array<GraphicFirstState, 4>& graphicFirstStates();  // grid, ruler, overview, progress
std::vector<plat::ControlSpec> pttLabelControls();     // "Repeat interval timer", the PTT label
std::vector<plat::ControlSpec> levelOptionControls();  // "Reset", then the five level options
std::vector<plat::ControlSpec> remainingControls();    // from "0dB" to the status box
std::vector<plat::MenuPopup> mainMenu();

}  // namespace vt
