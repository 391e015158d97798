// Windows, controls, messages, modal loops and timers of the simulated desktop.
#include <algorithm>

#include "platform/dialog_rules.h"
#include "platform/sim/sim_internal.h"

namespace vt::sim {

using plat::WindowId;

// Models windows, controls, timers, message boxes and file dialogs as records in memory that the
// program's calls change and a test reads back. beginModal sends the initialising message through
// deliver and then calls showWindow; runModalLoop plays the next queued script and returns the
// code that endDialog stored. Messages reach a window's callback at once through deliver, or wait
// in a posted queue. Scripts and answers are taken first in, first out, and must be queued by the
// time a modal, box or file dialog looks for one. A window's record stays after it ends, marked
// ended, so its end code can still be read.
SimToolkit::SimToolkit(SimDesktop& desktop) : desktop_(desktop), impl_(std::make_shared<Impl>()) {}

// --- what the screen holds

const SimToolkit::Window* SimToolkit::window(WindowId id) const {
  const Impl::WindowRecord* r = impl_->record(id);
  return r ? &r->window : nullptr;
}

// Walks from the highest id down, so of two open windows with the same caption the one created
// last is found. Ended windows are skipped, although window() still returns them by id.
const SimToolkit::Window* SimToolkit::findWindow(const std::string& caption) const {
  for (auto it = impl_->windows.rbegin(); it != impl_->windows.rend(); ++it) {
    if (!it->second.window.ended && it->second.window.spec.caption == caption) {
      return &it->second.window;
    }
  }
  return nullptr;
}

const SimToolkit::Control* SimToolkit::control(WindowId window, int id) const {
  const Impl::WindowRecord* r = impl_->record(window);
  if (!r) return nullptr;
  for (const Control& c : r->window.controls) {
    if (c.spec.id == id) return &c;
  }
  return nullptr;
}

// Shares the const search; casting const away is allowed because the records themselves are not
// const. The pointer leads into the window's control vector, so a later addControl may invalidate
// it.
SimToolkit::Control* SimToolkit::findControl(WindowId window, int id) {
  return const_cast<Control*>(std::as_const(*this).control(window, id));
}

// Reads the copy made by the last repaint, not the program's live surface, so drawing without a
// repaint does not show up here. Rows are packed: with a width of 4, the pixel at x 1, y 2 is
// element 9. The top byte is masked off, and a point outside gives 0, the same as a black pixel.
uint32_t SimToolkit::shownPixel(WindowId window, int id, int x, int y) const {
  const Control* c = control(window, id);
  if (!c || x < 0 || y < 0 || x >= c->shownWidth || y >= c->shownHeight) return 0;
  return c->shown[static_cast<size_t>(y) * c->shownWidth + x] & 0xFFFFFFu;
}

// The height in the spec includes the menu bar, so a window with a menu has less room for the
// client area; mouse() rejects points by this reduced size.
plat::Size SimToolkit::clientSize(WindowId window) const {
  const Window* w = this->window(window);
  if (!w) return {};
  plat::Size size = w->spec.clientSize;
  if (!w->menu.empty()) size.height = std::max(0, size.height - kMenuBarHeightPx);
  return size;
}

bool SimToolkit::timerRunning(WindowId window, int timerId) const {
  return impl_->timers.contains({window, timerId});
}

int SimToolkit::timerPeriodMs(WindowId window, int timerId) const {
  return static_cast<int>(impl_->timers.periodUs({window, timerId}).value_or(0) / 1000);
}

void SimToolkit::onNextModal(ModalScript script) {
  impl_->modalScripts.push_back(std::move(script));
}

void SimToolkit::onNextMessageBox(std::function<void()> script) {
  impl_->messageBoxScripts.push_back(std::move(script));
}

// Takes one place in the script queue. Virtual time moves on while the box is still open, so
// whatever falls due in those milliseconds happens behind it.
void SimToolkit::answerNextMessageBoxAfter(double ms) {
  onNextMessageBox([this, ms] { desktop_.advance(ms); });
}

// Answers and scripts are separate queues: a box takes one of each if there is one, and without a
// queued answer it returns its default.
void SimToolkit::answerNextMessageBox(plat::MessageAnswer answer) {
  impl_->messageBoxAnswers.push_back(answer);
}

void SimToolkit::answerNextFileDialog(std::string path) {
  impl_->fileAnswers.push_back(std::move(path));
}

// --- windows

plat::Colour SimToolkit::systemColour(plat::SystemColour which) const {
  switch (which) {
    case plat::SystemColour::ButtonFace:
      return plat::rgb(240, 240, 240);
    case plat::SystemColour::WindowText:
      return plat::rgb(0, 0, 0);
    case plat::SystemColour::Window:
      return plat::rgb(255, 255, 255);
  }
  return plat::rgb(0, 0, 0);
}

// Only makes the record. The window has no callback until beginModal stores one, and becomes
// visible in showWindow. Ids come from a rising counter, which is what lets findWindow treat the
// highest id as the newest.
WindowId SimToolkit::createDialog(const plat::DialogSpec& spec) {
  const WindowId id = impl_->nextWindowId++;
  Impl::WindowRecord& r = impl_->windows[id];
  r.window.id = id;
  r.window.spec = spec;
  return id;
}

void SimToolkit::addControl(WindowId window, const plat::ControlSpec& spec) {
  Impl::WindowRecord* r = impl_->record(window);
  if (!r || r->window.ended) return;
  Control c;
  c.spec = spec;
  c.text = spec.text;
  c.rect = spec.rect;
  r->window.controls.push_back(std::move(c));
}

void SimToolkit::setMenuBar(WindowId window, const std::vector<plat::MenuPopup>& popups) {
  Impl::WindowRecord* r = impl_->record(window);
  if (!r) return;
  r->window.menu = popups;
  // Replacing the menu forgets which commands were disabled: each command of the new menu starts
  // enabled. Commands missing from this map count as disabled, and setMenuItemEnabled does not add
  // them.
  r->window.menuEnabled.clear();
  for (const plat::MenuPopup& p : popups) {
    for (const plat::MenuItem& item : p.items) r->window.menuEnabled[item.commandId] = true;
  }
}

void SimToolkit::setIcon(WindowId window, const plat::IconImage&) {
  if (Impl::WindowRecord* r = impl_->record(window)) r->window.hasIcon = true;
}

void SimToolkit::setAccelerators(WindowId window, const std::vector<plat::Accelerator>& t) {
  if (Impl::WindowRecord* r = impl_->record(window)) r->window.accelerators = t;
}

void SimToolkit::bringToForeground(WindowId) {}

bool SimToolkit::isVisible(WindowId window) const {
  const Window* w = this->window(window);
  return w && !w->ended && w->visible;
}

bool SimToolkit::exists(WindowId window) const {
  const Window* w = this->window(window);
  return w && !w->ended;
}

// --- modal show

int SimToolkit::runModal(WindowId window, plat::WindowCallback callback) {
  beginModal(window, std::move(callback));
  return runModalLoop(window);
}

// Does everything up to the window being on screen, without playing a script, and returns with it
// open. The callback is stored before the initialising message goes out, since deliver takes it
// from the record.
void SimToolkit::beginModal(WindowId window, plat::WindowCallback callback) {
  Impl::WindowRecord* r = impl_->record(window);
  if (!r || r->window.ended) return;
  // Entering the modal stack comes before any message, so a refused show never reaches the
  // callback. The function passed in ends the window with code 0 when the stack closes it.
  r->show = impl_->modals.enter(window, [this, window] { endDialog(window, 0); });
  if (r->show == plat::ModalStack::kRefused) {
    endDialog(window, 0);  // the program is closing: never shown
    return;
  }
  r->callback = std::move(callback);
  r->initialising = true;
  deliver(window, {plat::kMsgInitDialog, static_cast<uint64_t>(window), 0});
  r->initialising = false;      // records never move: the map keeps them in place
  // Going on would make an ended window visible and disable its owner again, and endDialog could
  // not undo that, because it returns early for a window already ended.
  if (r->window.ended) return;  // ended during its initialisation: never shown
  showWindow(window);
  desktop_.settle();
}

// Never waits for input: the window is over by the time this returns. An unknown window gives -1,
// and one that ended earlier gives the code it ended with.
int SimToolkit::runModalLoop(WindowId window) {
  desktop_.settle();
  // Settling may already have ended the window. Its script then stays queued and goes to the next
  // modal.
  if (exists(window) && !impl_->modalScripts.empty()) {
    ModalScript script = std::move(impl_->modalScripts.front());
    // Removed before it runs, so that a modal opened from inside the script takes the following
    // script and not this one again.
    impl_->modalScripts.pop_front();
    script(window);
    desktop_.settle();
  }
  // Reached without a script, and also when a script ran but left the window open. Both count as
  // unscripted and end with -1.
  if (exists(window)) {
    ++unscriptedModals_;
    endDialog(window, -1);
  }
  Impl::WindowRecord* r = impl_->record(window);
  if (!r) return -1;
  impl_->modals.leave(r->show);
  r->show = plat::ModalStack::kRefused;
  return r->window.endCode;
}

// The first call decides: after endDialog(window, 1), a later call with 0 changes nothing and the
// code stays 1.
void SimToolkit::endDialog(WindowId window, int code) {
  Impl::WindowRecord* r = impl_->record(window);
  if (!r || r->window.ended) return;
  r->window.ended = true;
  r->window.visible = false;
  r->window.endCode = code;
  // The owner was disabled by showWindow and takes user input again from here on.
  if (Impl::WindowRecord* owner = impl_->record(r->window.spec.owner)) {
    owner->window.enabled = true;
  }
  impl_->timers.stopAll(window);
  // Comes last, so that anything called back from the modal stack finds this window already ended,
  // with its timers stopped.
  impl_->modals.ended(window);
}

// Expects a valid id, as it uses the record without a null check; beginModal has made sure of that
// before calling.
void SimToolkit::showWindow(WindowId window) {
  Impl::WindowRecord* r = impl_->record(window);
  Window& w = r->window;
  w.visible = true;
  w.shownAtUs = desktop_.nowUs();
  if (Impl::WindowRecord* owner = impl_->record(w.spec.owner)) owner->window.enabled = false;
  // A negative id means that no focus was set. A setFocus made during initialisation is kept.
  if (w.focusId < 0) {
    // As on the real desktops, a window shown without a focus set gives it to its first tab stop.
    auto first = std::find_if(w.controls.begin(), w.controls.end(), [](const Control& c) {
      return (c.spec.flags & plat::kFlagTabStop) && c.enabled;
    });
    if (first != w.controls.end()) w.focusId = first->spec.id;
  }
  // Graphics bound while the window was hidden have not been copied yet, so they are copied now.
  // Owner-drawn buttons are only queued, by id, for a later paint.
  for (Control& c : w.controls) {
    if (c.spec.kind == plat::ControlKind::Graphic) repaintAll(c);
    if (c.spec.kind == plat::ControlKind::OwnerDrawButton) {
      impl_->paints.emplace_back(window, c.spec.id);
    }
  }
}

// --- messages

bool SimToolkit::deliver(WindowId window, const plat::Message& message) {
  Impl::WindowRecord* r = impl_->record(window);
  if (!r || r->window.ended) return false;
  // A copy: the callback may replace itself or end the window while it runs.
  const plat::WindowCallback callback = r->callback;
  return plat::deliverToDialog(*this, window, callback, r->initialising, message);
}

bool SimToolkit::sendMessage(WindowId window, const plat::Message& message) {
  return deliver(window, message);
}

// The existence check is made twice: here when posting, and again in deliver, because the window
// may end in between.
void SimToolkit::postMessage(WindowId window, const plat::Message& message) {
  if (exists(window)) impl_->posted.push_back({window, message});
}

// --- controls

void SimToolkit::setText(WindowId window, int id, const std::string& text) {
  Control* c = findControl(window, id);
  if (!c) return;
  c->text = text;
  if (c->spec.kind == plat::ControlKind::OwnerDrawButton && isVisible(window)) {
    impl_->paints.emplace_back(window, id);
  }
}

std::string SimToolkit::text(WindowId window, int id) const {
  const Control* c = control(window, id);
  return c ? c->text : std::string();
}

// Changes this one control only. Clearing the other radio buttons of a group is done by click, not
// here.
void SimToolkit::setChecked(WindowId window, int id, bool checked) {
  if (Control* c = findControl(window, id)) c->checked = checked;
}

bool SimToolkit::isChecked(WindowId window, int id) const {
  const Control* c = control(window, id);
  return c && c->checked;
}

void SimToolkit::setEnabled(WindowId window, int id, bool enabled) {
  Control* c = findControl(window, id);
  if (!c) return;
  c->enabled = enabled;
  if (c->spec.kind == plat::ControlKind::OwnerDrawButton && isVisible(window)) {
    impl_->paints.emplace_back(window, id);
  }
}

bool SimToolkit::isEnabled(WindowId window, int id) const {
  const Control* c = control(window, id);
  return c && c->enabled;
}

void SimToolkit::setColours(WindowId window, int id, plat::Colour text, plat::Colour background) {
  if (Control* c = findControl(window, id)) {
    c->textColour = text;
    c->backgroundColour = background;
  }
}

void SimToolkit::moveControl(WindowId window, int id, plat::Point topLeft) {
  Control* c = findControl(window, id);
  if (!c) return;
  c->rect.x = topLeft.x;
  c->rect.y = topLeft.y;
  if (c->spec.kind == plat::ControlKind::Graphic) repaintAll(*c);
}

plat::Rect SimToolkit::controlRect(WindowId window, int id) const {
  const Control* c = control(window, id);
  return c ? c->rect : plat::Rect{};
}

// Accepts a control that is disabled or is no tab stop. Tab then finds no current stop and starts
// from the first or last one.
void SimToolkit::setFocus(WindowId window, int id) {
  Impl::WindowRecord* r = impl_->record(window);
  if (r && control(window, id)) r->window.focusId = id;
}

void SimToolkit::setRange(WindowId window, int id, int minimum, int maximum) {
  Control* c = findControl(window, id);
  if (!c) return;
  c->minimum = minimum;
  c->maximum = maximum;
  // Pulls the old position into the new range: 80 becomes 50 for a range of 0 to 50. With the
  // bounds reversed, as in 10 to 5, the outer max makes the minimum win and the result is 10.
  c->position = std::max(minimum, std::min(c->position, maximum));
}

void SimToolkit::setPosition(WindowId window, int id, int position) {
  if (Control* c = findControl(window, id)) {
    c->position = std::max(c->minimum, std::min(position, c->maximum));
  }
}

int SimToolkit::position(WindowId window, int id) const {
  const Control* c = control(window, id);
  return c ? c->position : 0;
}

void SimToolkit::addItem(WindowId window, int id, const std::string& item) {
  if (Control* c = findControl(window, id)) c->items.push_back(item);
}

void SimToolkit::setItemHint(WindowId window, int id, int index, const std::string& hint) {
  Control* c = findControl(window, id);
  if (c && index >= 0 && index < static_cast<int>(c->items.size())) c->itemHints[index] = hint;
}

int SimToolkit::itemCount(WindowId window, int id) const {
  const Control* c = control(window, id);
  return c ? static_cast<int>(c->items.size()) : 0;
}

std::string SimToolkit::itemText(WindowId window, int id, int index) const {
  const Control* c = control(window, id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[static_cast<size_t>(index)];
}

// Sets selection and text together without a notification; chooseItem is the user's counterpart,
// which sends one.
void SimToolkit::setCurrentItem(WindowId window, int id, int index) {
  Control* c = findControl(window, id);
  if (!c) return;
  // An index outside the list clears the selection, as -1 does.
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    c->currentItem = -1;
    c->text.clear();
  } else {
    c->currentItem = index;
    c->text = c->items[static_cast<size_t>(index)];
  }
}

int SimToolkit::currentItem(WindowId window, int id) const {
  const Control* c = control(window, id);
  return c ? c->currentItem : -1;
}

void SimToolkit::setMenuItemEnabled(WindowId window, int commandId, bool enabled) {
  Impl::WindowRecord* r = impl_->record(window);
  if (!r) return;
  auto it = r->window.menuEnabled.find(commandId);
  if (it != r->window.menuEnabled.end()) it->second = enabled;
}

bool SimToolkit::isMenuItemEnabled(WindowId window, int commandId) const {
  const Window* w = this->window(window);
  if (!w) return false;
  auto it = w->menuEnabled.find(commandId);
  return it != w->menuEnabled.end() && it->second;
}

// --- graphic controls

void SimToolkit::bindGraphic(WindowId window, int id, plat::PixelSurface surface) {
  Control* c = findControl(window, id);
  if (!c) return;
  c->surface = surface;
  c->shownWidth = std::max(0, surface.width);
  c->shownHeight = std::max(0, surface.height);
  c->shown.assign(static_cast<size_t>(c->shownWidth) * c->shownHeight, 0);
  if (isVisible(window)) repaintAll(*c);
}

// Copies as many pixels as bindGraphic sized the shown copy for, so the surface must hold width
// times height pixels without gaps between rows. Does not add to the repaint count.
void SimToolkit::repaintAll(Control& control) {
  if (!control.surface.pixels) return;
  control.shown.assign(control.surface.pixels, control.surface.pixels + control.shown.size());
}

void SimToolkit::repaintGraphic(WindowId window, int id, const plat::Rect& area) {
  Control* c = findControl(window, id);
  if (!c || !c->surface.pixels) return;
  // Counted before clipping, so a request lying wholly outside the graphic still counts.
  ++c->repaints;
  // Clips the area to the graphic: x -5 with width 20 leaves columns 0 to 14.
  const int left = std::max(0, area.x), top = std::max(0, area.y);
  const int right = std::min(c->shownWidth, area.right());
  const int bottom = std::min(c->shownHeight, area.bottom());
  // With nothing left between the edges, the copy below would get an end before its start. An
  // empty height needs no such check, as the loop does not run.
  if (right <= left) return;
  for (int y = top; y < bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * c->shownWidth;
    std::copy(c->surface.pixels + row + left, c->surface.pixels + row + right,
              c->shown.begin() + static_cast<std::ptrdiff_t>(row + left));
  }
}

// --- timers

void SimToolkit::setTimer(WindowId window, int timerId, int periodMs) {
  if (!exists(window)) return;
  // A period of 0 or less becomes 1 ms. Widening to 64 bits before multiplying matters, since more
  // than 2147483 ms would overflow an int as microseconds.
  impl_->timers.start({window, timerId}, static_cast<int64_t>(std::max(periodMs, 1)) * 1000,
                      desktop_.nowUs());
  impl_->channelsRanFor.reset();  // they run again before the new start's first tick
}

void SimToolkit::killTimer(WindowId window, int timerId) {
  impl_->timers.stop({window, timerId});
}

// --- message boxes and common dialogs: their loops deliver what is waiting, like any modal loop

plat::MessageAnswer SimToolkit::messageBox(const plat::MessageBoxSpec& spec) {
  // Noted before anything is settled, so the record tells whether a window was on screen at the
  // moment the box opened.
  const bool anyVisible = std::any_of(
      impl_->windows.begin(), impl_->windows.end(),
      [](const auto& entry) { return entry.second.window.visible && !entry.second.window.ended; });
  const plat::MessageAnswer closedAnswer = spec.buttons == plat::MessageButtons::YesNoDefaultNo
                                               ? plat::MessageAnswer::No
                                               : plat::MessageAnswer::Ok;
  plat::MessageAnswer answer = closedAnswer;
  // An index and not a reference, because a box opened inside this one may make the vector move
  // its elements.
  const size_t index = messageBoxes_.size();
  // The script of a box that a window's end closes still runs to its end (it is the test's
  // own); the record says when the box went.
  const plat::ModalStack::Show show = impl_->modals.enter(
      plat::kNoWindow, [this, index] { messageBoxes_[index].endedUs = desktop_.nowUs(); });
  if (show == plat::ModalStack::kRefused) return answer;  // the program is closing
  // Taken before settling, so a box opened by a waiting message gets the next answer, not this
  // one. A refused box has returned already and uses up neither answer nor script.
  if (!impl_->messageBoxAnswers.empty()) {
    answer = impl_->messageBoxAnswers.front();
    impl_->messageBoxAnswers.pop_front();
  }
  messageBoxes_.push_back({spec, answer, desktop_.nowUs(), anyVisible});
  desktop_.settle();
  if (!impl_->messageBoxScripts.empty()) {
    std::function<void()> script = std::move(impl_->messageBoxScripts.front());
    impl_->messageBoxScripts.pop_front();
    script();
  }
  impl_->modals.leave(show);
  // A box closed from outside returns the default even if an answer was taken for it; the record
  // keeps the taken answer.
  return messageBoxes_[index].endedUs >= 0 ? closedAnswer : answer;
}

void SimToolkit::beep(plat::MessageIcon kind) {
  beeps_.push_back(kind);
}

// An empty result stands for no choice. Unlike messageBox, the answer is taken after settling, so
// a file dialog opened meanwhile would take the first one.
std::string SimToolkit::answerFileDialog(bool save, WindowId owner,
                                         const plat::FileDialogSpec& spec) {
  bool endedInside = false;
  const plat::ModalStack::Show show =
      impl_->modals.enter(plat::kNoWindow, [&endedInside] { endedInside = true; });
  if (show == plat::ModalStack::kRefused) return {};  // the program is closing
  fileDialogs_.push_back({save, spec, owner});
  desktop_.settle();
  // Must come before returning, as the stack's close function refers to the local flag above.
  impl_->modals.leave(show);
  // When the dialog was closed from inside, the queued path stays for the next one.
  if (endedInside || impl_->fileAnswers.empty()) return {};
  std::string answer = std::move(impl_->fileAnswers.front());
  impl_->fileAnswers.pop_front();
  return answer;
}

std::string SimToolkit::openFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  return answerFileDialog(false, owner, spec);
}

std::string SimToolkit::saveFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  return answerFileDialog(true, owner, spec);
}

// --- work for other threads

namespace {

class SimWakeChannel final : public plat::WakeChannel {
 public:
  explicit SimWakeChannel(std::shared_ptr<WakeState> wake) : wake_(std::move(wake)) {}
  // Only sets a flag and runs nothing, so the callback never executes on the calling thread.
  // Several wakes before the flag is looked at merge into one.
  void wake() noexcept override { wake_->pending.store(true); }

 private:
  std::shared_ptr<WakeState> wake_;
};

}  // namespace

std::unique_ptr<plat::WakeChannel> SimToolkit::createWakeChannel(std::function<void()> onUiThread) {
  auto wake = std::make_shared<WakeState>();
  wake->onUiThread = std::move(onUiThread);
  // Registered before the next line moves the pointer away; the other way round, a null entry
  // would be stored.
  impl_->wakes.push_back(wake);
  return std::make_unique<SimWakeChannel>(std::move(wake));
}

}  // namespace vt::sim
