#include "plan/grid_editor.h"

#include "common/control_ids.h"
#include "common/number_text.h"
#include "common/rounding.h"

namespace vt {

namespace {

constexpr int kFirstRow = 1;
constexpr int kLastRow = 15;
constexpr int kCentreRow = 8;
constexpr int kRestoreTop = 4;  // a restored column leaves grid row 3 white
constexpr int kMarkSize = 7;

// The option of each level code, in creation order.
struct LevelOption {
  int id;
  int code;
};
constexpr LevelOption kLevelOptions[] = {
    {ids::kLevel0dB, 1},  {ids::kLevel6dB, 2},   {ids::kLevel12dB, 4},
    {ids::kLevel18dB, 8}, {ids::kLevel24dB, 16},
};

}  // namespace

void drawDotMark(Graphics& graphics, int dot, float top, plat::Colour fill) {
  const float left = static_cast<float>(kGridPitch * dot - 3);
  graphics.graphicBox(left, top, left + kMarkSize, top + kMarkSize, kGridWhite, fill);
}

GridEditor::GridEditor(plat::Toolkit& toolkit, const plat::WindowId& window, TonePlan& plan,
                       Graphics& graphics)
    : toolkit_(toolkit), window_(window), plan_(plan), graphics_(graphics) {}

GridCell GridEditor::gridCellAt(uint32_t x, uint32_t y) const {
  const Extended gridX = static_cast<Extended>(x) - viewPosition_ + kGridLeftAtViewPosition;
  return {roundToInt32(gridX / kGridPitch), roundToInt32(static_cast<Extended>(y) / kGridPitch)};
}

void GridEditor::setStatus(const std::string& text) {
  toolkit_.setText(window_, ids::kStatus, text);
}

void GridEditor::onMouseMove(int64_t lParam) {
  const auto position = static_cast<uint64_t>(lParam);
  const GridCell cell = gridCellAt(plat::lowWord(position), plat::highWord(position));
  if (cell.row < kFirstRow || cell.row > kLastRow) {
    setStatus("----  Out of range  ----");
    return;
  }
  // The tone is shown as spacings above the centre frequency: 7 for row 1, -7 for row 15.
  setStatus("Tone = " + numberToText(kCentreRow - cell.row, kIntegerDigits) +
            "  Dot = " + numberToText(cell.dot, kIntegerDigits));
}

void GridEditor::onLeftButtonDown(int64_t lParam) {
  const auto position = static_cast<uint64_t>(lParam);
  const GridCell cell = gridCellAt(plat::lowWord(position), plat::highWord(position));
  if (cell.row < kFirstRow || cell.row > kLastRow || cell.dot < 0 || cell.dot > kMaxDot) return;

  graphics_.attachGraphic(window_, ids::kGrid, RepaintMode::Immediate);
  // An erased column already shows its background. Every other dot, also one from a file with
  // a tone row but level code 0, has its column restored so that no old mark stays.
  const bool erased = plan_.levels[cell.dot] == 0 && plan_.tones[cell.dot] == 0;
  if (!erased) {
    graphics_.graphicSetColours(kGridWhite);
    restoreColumn(cell.dot);
  }
  plan_.placeDot(cell.dot, static_cast<float>(cell.row), static_cast<float>(currentLevelCode_));
  drawDotMark(graphics_, cell.dot, static_cast<float>(kGridPitch * cell.row - 3),
              currentDotColour_);
  graphics_.graphicRedraw();
}

void GridEditor::onRightButtonDown(int64_t lParam) {
  // Only the column counts: a right click anywhere the window receives it erases that dot.
  const int dot = gridCellAt(plat::lowWord(static_cast<uint64_t>(lParam)), 0).dot;
  if (dot < 0 || dot > kMaxDot) return;
  plan_.eraseDot(dot);
  graphics_.attachGraphic(window_, ids::kGrid, RepaintMode::Immediate);
  graphics_.graphicSetColours(kGridWhite);
  restoreColumn(dot);
  graphics_.graphicRedraw();
}

void GridEditor::onLevelOption(int commandId) {
  for (const LevelOption& option : kLevelOptions) {
    if (option.id == commandId) setLevel(option.code);
  }
}

void GridEditor::selectLevel(int code) {
  setLevel(code);
  for (const LevelOption& option : kLevelOptions) {
    toolkit_.setChecked(window_, option.id, option.code == code);
  }
}

void GridEditor::setLevel(int code) {
  currentLevelCode_ = code;
  currentDotColour_ = levelPalette(static_cast<float>(code)).grid;
}

void GridEditor::restoreColumn(int dot) {
  // Outlines use the grid's foreground, which the caller has made white.
  const int centre = kGridPitch * dot;
  if (dot % 2 == 0) {
    graphics_.graphicBox(centre - 3, kRestoreTop, centre + 4, kStripeBottom, plat::kSystemColour,
                         kStripeGrey);
    graphics_.graphicBox(centre - 3, kBandTop, centre + 4, kBandBottom, plat::kSystemColour,
                         kBandSilver);
  } else {
    graphics_.graphicBox(centre - 2, kRestoreTop, centre + 4, kStripeBottom, plat::kSystemColour,
                         kGridWhite);
  }
}

}  // namespace vt
