// The window-system service: dialogs, controls, menus, timers, message boxes, file dialogs,
// modal loops and painting of graphic controls.
//
// Contract for every backend (the simulated desktop and the real one are held to the same text):
//
// Threads. Every function here is called on the user-interface thread and every callback is
// entered on it, one message at a time. The only exception is WakeChannel::wake().
//
// Dialogs. createDialog makes a hidden window from a DialogSpec; addControl adds controls in
// creation order, which is also the keyboard order (Tab / Shift+Tab move among tab stops).
// All coordinates are pixels of the window's client area; the menu bar, if any, is attached
// afterwards and takes its height out of the client area (the window does not grow).
// Every dialog and control uses the dialog font (FontSpec from dialogFont()).
//
// Modal show. runModal(window, callback):
//   1. delivers kMsgInitDialog (wParam = window) to the callback while the window is still hidden;
//      notifications that controls emit during that call (text changes etc.) reach no callback;
//   2. shows the window and disables its owner (if any) until the window ends;
//   3. runs a message loop until endDialog is called for the window, delivering the messages of
//      this window and of every other live window (timers, wave events, posted messages) as
//      they arrive;
//   4. destroys the window and returns the code given to endDialog.
// From endDialog on the window is hidden, its timers stop and it gets no further message, even
// while it waits for its destruction.
// Ending a window ends what runs inside it: endDialog(w) while modal shows, message boxes or
// file dialogs begun after w's own modal show still run ends them, innermost first, each
// returning as closed without a button (a dialog with code 0, a message box with the answer of
// its close box, a file dialog with empty text). Until w's runModalLoop has then returned, a
// modal show, message box or file dialog begun anywhere returns at once in the same way, and
// nothing is shown. So closing the main window never waits for a prompt to be answered
// (plat::ModalStack, modal_stack.h, keeps this rule for every backend).
// beginModal + runModalLoop split the same thing in two, so that a test can drive a window
// between them; runModal(w, cb) is exactly beginModal(w, cb) followed by runModalLoop(w).
//
// Default handling (runs when the callback returns false, identical in every backend):
//   kMsgSysCommand with kSysCommandClose -> endDialog(window, 0);
//   kMsgClose                             -> endDialog(window, 0);
//   everything else                      -> nothing.
// Keyboard (the dialog manager, identical in every backend): keys are first translated through
// the window's accelerator table (setAccelerators), which turns them into kMsgCommand with
// kNotifyClicked and lParam 0. Otherwise: Escape gives kMsgCommand with command 2; Enter gives
// the command of the focused push button if one has the focus, else command 1; Alt+F4 gives
// kMsgSysCommand/kSysCommandClose; Tab/Shift+Tab move the focus; an arrow key on an option
// button moves the focus to the next or previous option of its group and checks it as a click
// does, command included (dialog_rules.h, arrowOnOption). No push button is ever a "default
// button": Enter never clicks a button that does not have the focus. While a combobox's list is
// dropped, a key that the accelerator table translates first closes the list (Enter taking the
// highlighted item, as a click on it would, Escape taking none), then gives its command; other
// keys are the list's own.
//
// Mouse. Graphic controls and labels take no mouse input: moves and clicks over them, and over
// the bare client area, reach the window's callback as kMsgMouseMove / kMsgLButtonDown / ... with
// client coordinates of the window. Moves are reported with no button pressed too. Other
// controls take their own mouse input.
//
// Input and wake channels. Before the event loop hands on the user's input (a mouse button or
// move, a key, a wheel turn) the function of every wake channel runs, woken or not, as before a
// timer tick (see Timers): whatever the input changes comes after what a device hands back for
// the time before it.
//
// Controls change state only as the program says, except where the user acts on them directly
// (typing into a text box, checking an option button of a group, moving a slider's or scroll
// bar's thumb, choosing a combobox item); then the control changes first and its notification
// follows.
//
// Sending and posting. sendMessage delivers synchronously (callback, then default handling) and
// returns the handled flag. postMessage queues the message behind those already waiting; posted
// messages of one window are delivered in order.
//
// Timers are precise (no coarse rounding): setTimer(window, id, ms) starts or restarts timer `id`
// with period max(ms, 1) milliseconds; ticks that fall due while the thread is busy merge into one.
// A tick yields to posted messages: it is delivered only when no posted message (of any window)
// is waiting, and the function of every wake channel runs before it, woken or not (so a device
// posts the buffers it has played by then even when its own thread woke late). So after a stall the
// buffers handed back meanwhile are refilled for the dot still playing before the next dot's tick:
// a busy thread lengthens the current dot and never cuts it. A tick late by a real stall (more
// than a quarter of its period and at least 3 ms) starts a whole period, so the dot after it is
// not cut either; the cycle then takes longer and nothing catches up. Ordinary lateness keeps the
// schedule, so the dot clock keeps its rate. Every backend keeps its timers in a
// plat::TimerTable (timer_table.h), where these rules are written. killTimer and endDialog drop a
// tick that is still waiting.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/types.h"

namespace vt::plat {

enum class ControlKind {
  Label,            // static text, takes no mouse input
  PushButton,       // never a default button
  OwnerDrawButton,  // painted by the program on kMsgDrawItem; empty window text
  RadioButton,      // automatic option button, no caption; options created one after the other
                    // without kFlagGroupStart form one group: checking one clears the others
  Edit,             // single-line text box
  Slider,           // horizontal slider (trackbar)
  ScrollBar,        // horizontal scroll bar
  ComboBox,         // editable drop-down list, unsorted
  Graphic,          // shows a program-owned PixelSurface 1:1 (bindGraphic); no mouse input
};

// Control flags.
enum ControlFlag : uint32_t {
  kFlagNone = 0,
  kFlagTabStop = 1u << 0,
  kFlagSunken = 1u << 1,          // label with a sunken frame
  kFlagCentreVertical = 1u << 2,  // label text centred vertically
  kFlagNoPrefix = 1u << 3,        // '&' is a plain character
  kFlagClientEdge = 1u << 4,      // sunken 3-D client edge
  kFlagReadOnly = 1u << 5,        // text box the user cannot type into
  kFlagAutoHScroll = 1u << 6,     // text scrolls sideways when typing past the right edge
  kFlagGroupStart = 1u << 7,      // starts a new group of option buttons
  kFlagVScroll = 1u << 8,         // combobox list with a vertical scroll bar
};

struct ControlSpec {
  ControlKind kind = ControlKind::Label;
  int id = -1;
  std::string text;
  Rect rect;  // pixels of the client area; for a combobox the height includes the dropped list
  uint32_t flags = kFlagNone;
};

enum class Placement {
  CentredOnWorkArea,  // left = (workLeft + workRight - outerWidth) / 2, top likewise, rounded down
  OwnerClientOffset,  // outer top-left at the owner's client origin plus `offset`
};

struct DialogSpec {
  std::string caption;
  Size clientSize;  // pixels; the frame is added around it
  Placement placement = Placement::CentredOnWorkArea;
  Point offset;
  WindowId owner = kNoWindow;  // disabled while this dialog runs modally
  Colour background = kSystemColour;
  bool sizable = false;     // sizing border with minimize and maximize boxes
  bool toolWindow = false;  // small caption
  bool systemMenu = true;   // close box
};

struct MenuItem {
  std::string text;
  int commandId = 0;
};
struct MenuPopup {
  std::string title;
  std::vector<MenuItem> items;
};

enum class Key { Enter, Escape, Tab, BackTab, AltF4, Left, Right, Up, Down };
struct Accelerator {
  Key key;
  int commandId;
};

enum class MessageIcon { None, Information, Exclamation, Stop };
enum class MessageButtons {
  Ok,
  YesNoDefaultNo,  // Enter (before another button is focused) answers No; so do Escape and
                   // the close box
};
enum class MessageAnswer { Ok, Yes, No };
struct MessageBoxSpec {
  std::string text;  // may contain "\r\n" line breaks
  std::string caption;
  MessageIcon icon = MessageIcon::None;
  // True: the box blocks every window of the program until it is answered. False: it has no
  // owner and blocks no window (the others go on taking input behind it).
  bool systemModal = false;
  MessageButtons buttons = MessageButtons::Ok;
};

struct FileDialogSpec {
  std::string title;
  std::string filterDescription;  // e.g. "text-Files (*.txt)"
  std::string filterPattern;      // e.g. "*.txt"
  std::string defaultExtension;   // appended to a typed name without extension; empty = none
  bool mustExist = false;         // open: only an existing file can be chosen
  bool overwritePrompt = false;   // save: choosing an existing file asks for confirmation
  std::string initialDirectory;   // the process's current directory at the time of the call
};

// Lets another thread have a function run on the user-interface thread.
class WakeChannel {
 public:
  virtual ~WakeChannel() = default;
  // Any thread. Never blocks, locks or allocates (a write to an event counter); wakes the
  // user-interface thread, which then runs the channel's function once for one or more wakes.
  // The function also runs, unwoken, before every timer tick and every input of the user (see
  // Timers and Input above).
  virtual void wake() noexcept = 0;
};

// A wake channel that the user-interface thread can also set to a time.
class TimedWakeChannel : public WakeChannel {
 public:
  // On the user-interface thread: the function runs once `delay` from now (to within the
  // system timer's resolution, well below a millisecond), unless a later call replaces the time.
  virtual void wakeAfter(std::chrono::nanoseconds delay) = 0;
};

enum class SystemColour { ButtonFace, WindowText, Window };

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  virtual Colour systemColour(SystemColour which) const = 0;

  // --- windows
  virtual WindowId createDialog(const DialogSpec& spec) = 0;
  virtual void addControl(WindowId window, const ControlSpec& spec) = 0;
  virtual void setMenuBar(WindowId window, const std::vector<MenuPopup>& popups) = 0;
  virtual void setIcon(WindowId window, const IconImage& icon) = 0;
  virtual void setAccelerators(WindowId window, const std::vector<Accelerator>& table) = 0;
  virtual void bringToForeground(WindowId window) = 0;
  virtual bool isVisible(WindowId window) const = 0;
  virtual bool exists(WindowId window) const = 0;

  virtual int runModal(WindowId window, WindowCallback callback) = 0;
  virtual void beginModal(WindowId window, WindowCallback callback) = 0;
  virtual int runModalLoop(WindowId window) = 0;
  virtual void endDialog(WindowId window, int code) = 0;

  virtual bool sendMessage(WindowId window, const Message& message) = 0;
  virtual void postMessage(WindowId window, const Message& message) = 0;

  // --- controls (the window's control with that id; an unknown id does nothing / gives empty)
  virtual void setText(WindowId window, int id, const std::string& text) = 0;
  virtual std::string text(WindowId window, int id) const = 0;
  virtual void setChecked(WindowId window, int id, bool checked) = 0;  // sends no command
  virtual bool isChecked(WindowId window, int id) const = 0;
  virtual void setEnabled(WindowId window, int id, bool enabled) = 0;
  virtual bool isEnabled(WindowId window, int id) const = 0;
  // Text and background colour of a control; kSystemColour keeps the system's own, kTransparent
  // (background only) lets the window's background through.
  virtual void setColours(WindowId window, int id, Colour text, Colour background) = 0;
  virtual void moveControl(WindowId window, int id, Point topLeft) = 0;  // no resize, no restack
  virtual Rect controlRect(WindowId window, int id) const = 0;
  virtual void setFocus(WindowId window, int id) = 0;
  // Sliders and scroll bars.
  virtual void setRange(WindowId window, int id, int minimum, int maximum) = 0;
  virtual void setPosition(WindowId window, int id, int position) = 0;  // sends no notification
  virtual int position(WindowId window, int id) const = 0;
  // Comboboxes. setText/text address the edit field.
  virtual void addItem(WindowId window, int id, const std::string& item) = 0;
  virtual int itemCount(WindowId window, int id) const = 0;
  virtual std::string itemText(WindowId window, int id, int index) const = 0;
  // A note shown beside item `index` in the dropped list only (e.g. the device behind a port
  // name); it is never part of the item's text, the edit field or a notification.
  virtual void setItemHint(WindowId window, int id, int index, const std::string& hint) = 0;
  // Selects item `index` and shows its text in the edit field; -1 clears the selection and
  // empties the edit field. Sends no notification.
  virtual void setCurrentItem(WindowId window, int id, int index) = 0;
  virtual int currentItem(WindowId window, int id) const = 0;  // -1 when none is selected
  // Menu items of the window's menu bar.
  virtual void setMenuItemEnabled(WindowId window, int commandId, bool enabled) = 0;
  virtual bool isMenuItemEnabled(WindowId window, int commandId) const = 0;

  // --- graphic controls
  // The control shows `surface` 1:1 from now on whenever the window system repaints it; the
  // program keeps the pixels alive for the control's life.
  virtual void bindGraphic(WindowId window, int id, PixelSurface surface) = 0;
  // Shows `area` of the bound pixels on screen synchronously: at the latest before the handler
  // now running returns (and before it opens a modal window); at once when no handler runs. A
  // backend may gather the repaints of one handler and paint each control once.
  virtual void repaintGraphic(WindowId window, int id, const Rect& area) = 0;

  // --- text rendering into program-owned pixels
  virtual int pixelsPerInchY() const = 0;
  virtual FontSpec dialogFont() const = 0;  // the dialog font as actually used
  virtual FontMetrics fontMetrics(const FontSpec& font) const = 0;
  // Draws one line of text with its top-left corner at `at`; pixels outside the surface are
  // clipped; with background kTransparent the pixels behind the glyphs stay.
  virtual void drawText(PixelSurface surface, Point at, const std::string& text,
                        const FontSpec& font, Colour foreground, Colour background) = 0;

  // --- timers
  virtual void setTimer(WindowId window, int timerId, int periodMs) = 0;
  virtual void killTimer(WindowId window, int timerId) = 0;

  // --- messages and common dialogs (modal; the loop keeps delivering every window's messages)
  // The button the operator chose; a box closed without a button gives Ok for MessageButtons::Ok
  // and No for YesNoDefaultNo.
  virtual MessageAnswer messageBox(const MessageBoxSpec& spec) = 0;
  virtual void beep(MessageIcon kind) = 0;
  // Full path of the chosen file, or empty text for cancel.
  virtual std::string openFileDialog(WindowId owner, const FileDialogSpec& spec) = 0;
  virtual std::string saveFileDialog(WindowId owner, const FileDialogSpec& spec) = 0;

  // --- work for other threads
  // nullptr when the system has no channel to give (no file descriptor left).
  virtual std::unique_ptr<WakeChannel> createWakeChannel(std::function<void()> onUiThread) = 0;
  // The same with a time; nullptr also where the backend keeps no time for its channels (none
  // of its devices needs one).
  virtual std::unique_ptr<TimedWakeChannel> createTimedWakeChannel(
      std::function<void()> onUiThread) {
    (void)onUiThread;
    return nullptr;
  }
};

}  // namespace vt::plat
