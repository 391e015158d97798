// The numbered messages that reach a window's callback, one at a time, on the user-interface
// thread. The numbering is this program's own; where a value is fixed by the program's own
// documents (the wave device events, the scroll and list notification codes) it is given here.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

namespace vt::plat {

enum MessageId : uint32_t {
  // Sent once by a modal show before the window becomes visible. wParam: the window.
  kMsgInitDialog = 1,
  // A control, a menu item or an accelerator. wParam: low 16 bits the command id, high 16 bits
  // the notification code (kNotify*). lParam: the sending control's id, or 0 for a menu item or
  // an accelerator.
  kMsgCommand = 2,
  // A system command. wParam: kSysCommandClose for the close box, the window menu's Close, Alt+F4.
  kMsgSysCommand = 3,
  // A window timer fired. wParam: the timer id.
  kMsgTimer = 4,
  // A horizontal slider or scroll bar. wParam: low 16 bits the scroll code (kScroll*), high 16
  // bits the thumb position for kScrollThumbTrack/kScrollThumbPosition. lParam: the control's id.
  kMsgHScroll = 5,
  // Mouse over the window's client area (graphic controls and labels let the mouse through).
  // lParam: low 16 bits x, high 16 bits y, client coordinates, each as 16 bits (negative
  // coordinates wrap). wParam: 0.
  kMsgMouseMove = 6,
  kMsgLButtonDown = 7,
  kMsgLButtonUp = 8,
  kMsgRButtonDown = 9,
  kMsgRButtonUp = 10,
  // A request to close the window (posted by the program itself). No parameters.
  kMsgClose = 11,
  // An owner-drawn button must be painted. wParam: the control id. lParam: a DrawItem* valid
  // for the duration of the call.
  kMsgDrawItem = 12,
  // Wave-output device events (see wave_output.h). For kMsgWaveDone lParam is the buffer index.
  kMsgWaveOpen = 955,
  kMsgWaveClose = 956,
  kMsgWaveDone = 957,
  // The wave-output device failed while open. lParam: the plat::WaveFailure (wave_output.h).
  kMsgWaveFailed = 958,
};

constexpr uint32_t kSysCommandClose = 1;

// Command notification codes (high 16 bits of a kMsgCommand's wParam).
constexpr uint32_t kNotifyClicked = 0;       // push button, option button, menu item, accelerator
constexpr uint32_t kNotifyEditChange = 5;    // combobox edit field changed by typing
constexpr uint32_t kNotifySelEndOk = 9;      // combobox list choice confirmed
constexpr uint32_t kNotifyTextChange = 768;  // text box content changed

// Scroll codes (low 16 bits of a kMsgHScroll's wParam), the same for sliders and scroll bars.
constexpr uint32_t kScrollLineLeft = 0;
constexpr uint32_t kScrollLineRight = 1;
constexpr uint32_t kScrollPageLeft = 2;
constexpr uint32_t kScrollPageRight = 3;
constexpr uint32_t kScrollThumbPosition = 4;
constexpr uint32_t kScrollThumbTrack = 5;
constexpr uint32_t kScrollLeft = 6;
constexpr uint32_t kScrollRight = 7;
constexpr uint32_t kScrollEnd = 8;

struct Message {
  uint32_t id = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

constexpr uint64_t makeWParam(uint32_t low, uint32_t high) {
  return (static_cast<uint64_t>(high & 0xFFFF) << 16) | (low & 0xFFFF);
}
constexpr uint32_t lowWord(uint64_t v) {
  return static_cast<uint32_t>(v & 0xFFFF);
}
constexpr uint32_t highWord(uint64_t v) {
  return static_cast<uint32_t>((v >> 16) & 0xFFFF);
}
constexpr int64_t makeMouseLParam(int x, int y) {
  return static_cast<int64_t>((static_cast<uint32_t>(y) & 0xFFFF) << 16 |
                              (static_cast<uint32_t>(x) & 0xFFFF));
}
// kMsgCommand for command `id` with notification `code`, sent by control `sender` (the
// control's id; 0 for a menu item, an accelerator or a key the dialog manager translates).
constexpr Message commandMessage(int id, uint32_t code, int64_t sender) {
  return {kMsgCommand, makeWParam(static_cast<uint32_t>(id), code), sender};
}
// kMsgHScroll from slider or scroll bar `id`; `position` is the thumb's for the thumb codes.
constexpr Message hscrollMessage(int id, uint32_t code, int position) {
  return {kMsgHScroll, makeWParam(code, static_cast<uint32_t>(position)), id};
}

// A window's callback. Returns true when the message is fully handled; false lets the toolkit's
// default handling run afterwards (see toolkit.h, "Default handling").
using WindowCallback = std::function<bool(WindowId, const Message&)>;

// Owner-draw painting (kMsgDrawItem).
enum class DrawAction { DrawEntire, Focus, Select };

class ItemPainter {
 public:
  virtual ~ItemPainter() = default;
  virtual void fillRect(const Rect& r, Colour colour) = 0;
  // Draws `text` in one line centred horizontally and vertically in `r`, transparent
  // background, no clipping, '&' shown as a plain character.
  virtual void drawCentredText(const Rect& r, const std::string& text, const FontSpec& font,
                               Colour colour) = 0;
  // Draws a raised-then-sunken ("bump") two-pixel edge just inside `r`.
  virtual void drawBumpEdge(const Rect& r) = 0;
  virtual int pixelsPerInchY() const = 0;
};

struct DrawItem {
  int controlId = 0;
  DrawAction action = DrawAction::DrawEntire;
  Rect rect;  // the control's own client rectangle
  ItemPainter* painter = nullptr;
};

}  // namespace vt::plat
