// Editing the pattern with the mouse on the tone grid, and the five level options.
#pragma once

#include <cstdint>
#include <string>

#include "plan/graphic_control.h"
#include "plan/tone_plan.h"
#include "platform/toolkit.h"

namespace vt {

struct GridCell {
  int dot;
  int row;
};

// Grid geometry: dot D is centred on grid column 6D, tone row R on grid row 6R.
constexpr int kGridPitch = 6;
constexpr int kGridLeftAtViewPosition = 3000;  // the grid's left edge is at window x = pos - 3000
constexpr int kStripeBottom = 94;              // exclusive grid row of every column's stripe
constexpr int kBandTop = 45;                   // centre band over tone row 8, rows 45 to 50
constexpr int kBandBottom = 51;
constexpr plat::Colour kGridWhite = plat::rgb(255, 255, 255);
constexpr plat::Colour kStripeGrey = plat::rgb(235, 235, 235);
constexpr plat::Colour kBandSilver = plat::rgb(192, 192, 192);

// The mark of dot `dot` with its top border row at `top`: 7 x 7 pixels, white border, `fill`
// inside. Draws on the current target.
void drawDotMark(Graphics& graphics, int dot, float top, plat::Colour fill);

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
  void setStatus(const std::string& text);
  plat::Toolkit& toolkit_;
  const plat::WindowId& window_;
  TonePlan& plan_;
  Graphics& graphics_;
  int currentLevelCode_ = 1;
  plat::Colour currentDotColour_ = 0xFF0000;
  int viewPosition_ = 3000;
};

}  // namespace vt
