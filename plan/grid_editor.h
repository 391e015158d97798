// Editing the pattern with the mouse on the tone grid, and the five level options.
#pragma once

#include <cstdint>

#include "plan/graphic_control.h"
#include "plan/tone_plan.h"
#include "platform/toolkit.h"

namespace vt {

struct GridCell {
  int dot;
  int row;
};

class GridEditor {
 public:
  GridEditor(plat::Toolkit& toolkit, const plat::WindowId& window, TonePlan& plan,
             Graphics& graphics);

  // x and y are the low and high 16 bits of a mouse message's position, unsigned.
  GridCell gridCellAt(uint32_t x, uint32_t y) const;
  void onMouseMove(int64_t lParam);
  void onLeftButtonDown(int64_t lParam);
  void onRightButtonDown(int64_t lParam);
  void onLevelOption(int commandId);  // ids::kLevel0dB .. ids::kLevel24dB
  // Makes `code` the current level and moves the check mark to its option (no command is sent).
  void selectLevel(int code);
  void restoreColumn(int dot);

  int currentLevelCode() const { return currentLevelCode_; }
  plat::Colour currentDotColour() const { return currentDotColour_; }
  int viewPosition() const { return viewPosition_; }
  void setViewPosition(int position) { viewPosition_ = position; }

 private:
  void setLevel(int code);
  plat::Toolkit& toolkit_;
  const plat::WindowId& window_;
  TonePlan& plan_;
  Graphics& graphics_;
  int currentLevelCode_ = 1;
  plat::Colour currentDotColour_ = 0xFF0000;
  int viewPosition_ = 3000;
};

}  // namespace vt
