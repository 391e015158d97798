// The simulated user: clicks, typing, list choices, thumb drags, the mouse, keys and menus (the
// rules each follows are listed with the declarations).
#include <algorithm>

#include "platform/dialog_rules.h"
#include "platform/sim/sim_internal.h"

namespace vt::sim {

using plat::ControlKind;
using plat::Message;
using plat::WindowId;

namespace {

// The height of a closed drop-down combobox: its rect's height includes the dropped list, which
// is not on screen (and takes no mouse input) while closed. Font height 13 plus the frame.
constexpr int kClosedComboHeightPx = 21;

// Graphics and labels let the mouse through to the window, while a disabled control still swallows
// it. Right and bottom edges are outside: a combobox at y 10 with height 100 takes y 10 to 30
// only.
bool takesMouse(const SimToolkit::Control& c, int x, int y) {
  if (c.spec.kind == ControlKind::Graphic || c.spec.kind == ControlKind::Label) return false;
  const int height = c.spec.kind == ControlKind::ComboBox
                         ? std::min(c.rect.height, kClosedComboHeightPx)
                         : c.rect.height;
  return x >= c.rect.x && x < c.rect.right() && y >= c.rect.y && y < c.rect.y + height;
}

// Keeps the order of the controls, so an index the dialog rules return for this list also fits the
// control vector. It is a snapshot and must be built anew after a change.
std::vector<plat::ControlState> statesOf(const std::vector<SimToolkit::Control>& controls) {
  std::vector<plat::ControlState> states;
  states.reserve(controls.size());
  for (const SimToolkit::Control& c : controls) {
    states.push_back({c.spec.kind, c.spec.id, c.spec.flags, c.enabled, c.checked});
  }
  return states;
}

}  // namespace

// Stricter than exists: a window must also be visible and enabled, so an owner gets no user input
// while a dialog it owns is shown.
SimToolkit::Window* SimToolkit::reachableWindow(WindowId window) {
  Impl::WindowRecord* r = impl_->record(window);
  if (!r || r->window.ended || !r->window.visible || !r->window.enabled) return nullptr;
  return &r->window;
}

// The way user input reaches a callback. The callback may end the window or change its controls,
// so callers finish with their pointers first and pass ids. If a wake channel ends the window,
// deliver drops the message.
void SimToolkit::act(WindowId window, const Message& message) {
  desktop_.runWakeChannels(true);  // before the user's input, as before a tick (toolkit.h)
  deliver(window, message);
  desktop_.settle();
}

// Moves the focus as a side effect, even when the caller then finds the control is of a kind it
// does not handle.
SimToolkit::Control* SimToolkit::reachControl(WindowId window, int id) {
  Window* w = reachableWindow(window);
  Control* c = w ? findControl(window, id) : nullptr;
  if (!c || !c->enabled) return nullptr;
  w->focusId = id;
  return c;
}

void SimToolkit::click(WindowId window, int id) {
  Control* c = reachControl(window, id);
  if (!c) return;
  switch (c->spec.kind) {
    case ControlKind::RadioButton: {
      std::vector<Control>& controls = impl_->record(window)->window.controls;
      const auto self = static_cast<size_t>(c - controls.data());
      const auto [first, last] = plat::optionGroup(statesOf(controls), self);
      // The group is half open. If it spans indexes 3 to 5 and 4 is clicked, 3 and 5 are cleared
      // and 4 is set. This is done before the notification, so the callback reads the new state.
      for (size_t i = first; i < last; ++i) controls[i].checked = i == self;
      act(window, plat::commandMessage(id, plat::kNotifyClicked, id));
      return;
    }
    case ControlKind::PushButton:
    case ControlKind::OwnerDrawButton:
      act(window, plat::commandMessage(id, plat::kNotifyClicked, id));
      return;
    default:
      return;  // the other controls send nothing for a plain click
  }
}

// Replaces the whole text and sends one notification, not one per character. A read-only edit
// takes the focus and nothing more.
void SimToolkit::typeText(WindowId window, int id, const std::string& text) {
  Control* c = reachControl(window, id);
  if (!c) return;
  if (c->spec.kind == ControlKind::Edit && !(c->spec.flags & plat::kFlagReadOnly)) {
    c->text = text;
    act(window, plat::commandMessage(id, plat::kNotifyTextChange, id));
  } else if (c->spec.kind == ControlKind::ComboBox) {
    c->text = text;
    // Typed text counts as no selection, even if it equals one of the items.
    c->currentItem = -1;
    act(window, plat::commandMessage(id, plat::kNotifyEditChange, id));
  }
}

// Works whether or not the list is dropped, and notifies even if the item was already current.
void SimToolkit::chooseItem(WindowId window, int id, int index) {
  Control* c = reachControl(window, id);
  if (!c) return;
  if (c->spec.kind != ControlKind::ComboBox || index < 0 ||
      index >= static_cast<int>(c->items.size())) {
    return;
  }
  c->listDropped = false;  // a click on an item closes the list
  c->currentItem = index;
  c->text = c->items[static_cast<size_t>(index)];
  act(window, plat::commandMessage(id, plat::kNotifySelEndOk, id));
}

// The highlight starts at the selection, or at -1 when there is none. Moving it changes neither
// selection nor text until closeList takes it.
void SimToolkit::dropList(WindowId window, int id) {
  Control* c = reachControl(window, id);
  if (!c || c->spec.kind != ControlKind::ComboBox) return;
  c->listDropped = true;
  c->highlighted = c->currentItem;
}

void SimToolkit::highlightItem(WindowId window, int id, int index) {
  Control* c = reachControl(window, id);
  if (!c || !c->listDropped || index < 0 || index >= static_cast<int>(c->items.size())) return;
  c->highlighted = index;
}

// Closing without taking, or with nothing highlighted, keeps the selection and sends nothing. The
// notification comes last, because the combobox may be gone after it.
void SimToolkit::closeList(WindowId window, Control& combo, bool take) {
  combo.listDropped = false;
  if (!take || combo.highlighted < 0) return;
  combo.currentItem = combo.highlighted;
  combo.text = combo.items[static_cast<size_t>(combo.highlighted)];
  act(window, plat::commandMessage(combo.spec.id, plat::kNotifySelEndOk, combo.spec.id));
}

// One drag is three messages in a fixed order: tracking, final position, end. The position is
// limited first, so dragging to 15 in a range of 0 to 10 reports 10.
void SimToolkit::dragThumb(WindowId window, int id, int position) {
  Control* c = reachControl(window, id);
  if (!c) return;
  if (c->spec.kind != ControlKind::Slider && c->spec.kind != ControlKind::ScrollBar) return;
  c->position = std::max(c->minimum, std::min(position, c->maximum));
  const int at = c->position;  // `c` may not survive the callbacks
  act(window, plat::hscrollMessage(id, plat::kScrollThumbTrack, at));
  act(window, plat::hscrollMessage(id, plat::kScrollThumbPosition, at));
  act(window, plat::hscrollMessage(id, plat::kScrollEnd, 0));
}

void SimToolkit::scroll(WindowId window, int id, uint32_t code) {
  Control* c = reachControl(window, id);
  if (!c) return;
  if (c->spec.kind != ControlKind::Slider && c->spec.kind != ControlKind::ScrollBar) return;
  int to = c->position;
  switch (code) {
    case plat::kScrollLineLeft:
      to -= 1;
      break;
    case plat::kScrollLineRight:
      to += 1;
      break;
    case plat::kScrollPageLeft:
      to -= plat::sliderPageStep(c->minimum, c->maximum);
      break;
    case plat::kScrollPageRight:
      to += plat::sliderPageStep(c->minimum, c->maximum);
      break;
    case plat::kScrollLeft:
      to = c->minimum;
      break;
    case plat::kScrollRight:
      to = c->maximum;
      break;
    default:
      break;  // thumb codes report the thumb where it is; the end code moves nothing
  }
  // A step past an end stops there, and the message is sent even if the position did not change.
  c->position = std::max(c->minimum, std::min(to, c->maximum));
  const bool thumbCode = code == plat::kScrollThumbTrack || code == plat::kScrollThumbPosition;
  // Only thumb codes carry the position; for the others the callback has to ask the control, which
  // has already moved.
  act(window, plat::hscrollMessage(id, code, thumbCode ? c->position : 0));
}

void SimToolkit::mouseMove(WindowId window, int x, int y) {
  mouse(window, x, y, {plat::kMsgMouseMove});
}

void SimToolkit::leftClick(WindowId window, int x, int y) {
  mouse(window, x, y, {plat::kMsgLButtonDown, plat::kMsgLButtonUp});
}

void SimToolkit::rightClick(WindowId window, int x, int y) {
  mouse(window, x, y, {plat::kMsgRButtonDown, plat::kMsgRButtonUp});
}

void SimToolkit::mouse(WindowId window, int x, int y, std::initializer_list<uint32_t> messages) {
  const Window* w = reachableWindow(window);
  const plat::Size client = clientSize(window);
  if (!w || x < 0 || y < 0 || x >= client.width || y >= client.height) return;
  if (std::any_of(w->controls.begin(), w->controls.end(),
                  [x, y](const Control& c) { return takesMouse(c, x, y); })) {
    return;  // the control under the mouse takes it itself
  }
  // The window is named by id for each message, so if the button press ends it, deliver drops the
  // release.
  for (uint32_t id : messages) act(window, {id, 0, plat::makeMouseLParam(x, y)});
}

// The order of the cases matters: Tab moves the focus before anything else sees it, a dropped list
// takes the other keys, arrows then move between options, and only what is left becomes a command.
void SimToolkit::pressKey(WindowId window, plat::Key key) {
  Window* w = reachableWindow(window);
  if (!w) return;
  if (key == plat::Key::Tab || key == plat::Key::BackTab) {
    std::vector<int> stops;
    for (const Control& c : w->controls) {
      // The tab order is the order in which the controls were added.
      if ((c.spec.flags & plat::kFlagTabStop) && c.enabled) stops.push_back(c.spec.id);
    }
    if (stops.empty()) return;
    const auto at = std::find(stops.begin(), stops.end(), w->focusId);
    const int n = static_cast<int>(stops.size());
    int next = 0;
    if (at == stops.end()) {
      next = key == plat::Key::Tab ? 0 : n - 1;
    } else {
      const int here = static_cast<int>(at - stops.begin());
      // Going back adds n - 1 instead of subtracting 1, which keeps the value from turning
      // negative: with 3 stops, back from 0 gives (0 + 2) % 3 = 2.
      next = (here + (key == plat::Key::Tab ? 1 : n - 1)) % n;
    }
    w->focusId = stops[static_cast<size_t>(next)];
    return;
  }
  Control* focused = findControl(window, w->focusId);
  if (focused && focused->listDropped) {
    const std::optional<plat::DroppedListKey> rule = plat::keyOnDroppedList(key, w->accelerators);
    if (rule) {
      const Message command = rule->command;  // `w` may not survive the list's notification
      // The selection is reported before the key's command, so the command's handler already sees
      // the chosen item.
      closeList(window, *focused, rule->takeHighlighted);
      act(window, command);
    } else if (key == plat::Key::Enter || key == plat::Key::Escape) {
      closeList(window, *focused, key == plat::Key::Enter);
    }
    // A dropped list also swallows keys it has no use for, so they trigger no command of the
    // dialog.
    return;
  }
  if (const std::optional<plat::OptionStep> step =
          plat::arrowOnOption(key, statesOf(w->controls), w->focusId)) {
    w->focusId = step->id;
    // A step with a click checks the option and notifies, as the mouse would; without one, only
    // the focus moves.
    if (step->click) click(window, step->id);
    return;
  }
  plat::FocusInfo focus;
  if (focused) focus = {focused->spec.kind, focused->spec.id};
  if (std::optional<Message> m = plat::translateKey(key, w->accelerators, focus)) act(window, *m);
}

// A command that is disabled or not in the menu does nothing.
void SimToolkit::chooseMenu(WindowId window, int commandId) {
  if (!reachableWindow(window) || !isMenuItemEnabled(window, commandId)) return;
  act(window, plat::commandMessage(commandId, plat::kNotifyClicked, 0));
}

void SimToolkit::closeBox(WindowId window) {
  const Window* w = reachableWindow(window);
  if (!w || !w->spec.systemMenu) return;  // no close box to click (Alt+F4 is pressKey)
  // Only asks for closing; whether the window ends is up to the handling of the message.
  act(window, {plat::kMsgSysCommand, plat::kSysCommandClose, 0});
}

}  // namespace vt::sim
