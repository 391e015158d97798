/*
 * Keeps dialogs and their controls as map entries and runs their modal loops on one thread.
 * beginModal registers the show and sends the init message, then runModalLoop repeats round()
 * until the window has ended and erases it. Posted, sent and timer messages all reach a window's
 * callback through deliver(), while end() is the single place where a window ends. Channels are
 * the way in from other threads: they set a flag and write to wakeFd, which the loop sleeps on.
 * They refer back to Impl, so they must be destroyed before the toolkit.
 */
#include "platform/headless/headless_toolkit.h"

#include "platform/modal_stack.h"
#include "platform/timer_table.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace vt::headless {

namespace {

int64_t monotonicUs() {
  return plat::steadyNowUs();
}

// The dialog font as the window program asks for it; nothing is drawn with it here.
constexpr int kDialogFontPixels = 11;

struct Control {
  plat::ControlSpec spec;
  bool checked = false;
  bool enabled = true;
  int minimum = 0, maximum = 100, position = 0;
  std::vector<std::string> items;
  int currentItem = -1;
};

// An ended window stays in the map until runModalLoop erases it, so its end code and the state of
// its controls can still be read.
struct Window {
  plat::DialogSpec spec;
  plat::WindowCallback callback;
  std::map<int, Control> controls;
  std::map<int, bool> menuEnabled;
  bool visible = false;
  bool ended = false;
  int endCode = 0;
  plat::ModalStack::Show show = plat::ModalStack::kRefused;  // its modal show, while it runs
};

}  // namespace

struct HeadlessToolkit::Impl {
  class Channel;

  // Non-blocking, because runWoken reads it every round whether or not anyone has written. If
  // creation fails the descriptor is negative, which ppoll ignores, so timers still work but no
  // channel can be made.
  Impl() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Impl() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Null for an ended window as well as an unknown one, so a caller needs no separate test of the
  // ended flag.
  Window* live(plat::WindowId id) {
    auto it = windows.find(id);
    return it != windows.end() && !it->second.ended ? &it->second : nullptr;
  }
  const Window* find(plat::WindowId id) const {
    auto it = windows.find(id);
    return it != windows.end() ? &it->second : nullptr;
  }
  // Looks among ended windows too, so a dialog's fields stay readable and writable between its end
  // and its removal.
  Control* control(plat::WindowId window, int id) {
    auto w = windows.find(window);
    if (w == windows.end()) return nullptr;
    auto c = w->second.controls.find(id);
    return c != w->second.controls.end() ? &c->second : nullptr;
  }
  // The cast is sound because the other overload only looks things up, and the result is const
  // again.
  const Control* control(plat::WindowId window, int id) const {
    return const_cast<Impl*>(this)->control(window, id);
  }

  // Returns false without any default handling when the window has ended or has no callback yet.
  bool deliver(plat::WindowId id, const plat::Message& message) {
    Window* w = live(id);
    if (w == nullptr || !w->callback) return false;
    const plat::WindowCallback callback = w->callback;  // the window may end inside it
    const bool handled = callback(id, message);
    const bool closes =
        (message.id == plat::kMsgSysCommand && message.wParam == plat::kSysCommandClose) ||
        message.id == plat::kMsgClose;
    // A callback that returns true for a close request keeps the window open. One that has already
    // ended the window with code 5 and returns false keeps its 5, since end() ignores an ended
    // window.
    if (!handled && closes) end(id, 0);
    return handled;
  }

  // The first call wins; later ones change neither the code nor the count. The window is marked
  // before the modal stack is told, because the stack may call back into end() for the dialogs
  // nested inside.
  void end(plat::WindowId id, int code) {
    Window* w = live(id);
    if (w == nullptr) return;
    w->ended = true;
    w->visible = false;
    w->endCode = code;
    timers.stopAll(id);
    ++endings;
    modals.ended(id);
  }

  void runWoken();
  // Runs `run` on each channel; a channel's function may make or drop channels, so this walks a
  // copy and skips the dropped ones.
  template <typename Run>
  void forEachChannel(Run run);
  void deliverPosted();
  void tickTimers();
  void sleepUntilDue();
  // One round of the loop; it does not sleep once a window has ended in it, so that the modal
  // loop of that window returns at once.
  void round() {
    // Compared after each step to notice that some window has ended, whichever one it was.
    const uint64_t endingsBefore = endings;
    runWoken();
    deliverPosted();
    // A message posted by a handler in this round holds the ticks back, so it is delivered in the
    // next round ahead of them.
    if (posted.empty() && endings == endingsBefore) tickTimers();
    // Tested again because a tick may have posted or ended something. Posting does not write to
    // wakeFd, so sleeping with a message queued could leave it waiting until something else is
    // due.
    if (posted.empty() && endings == endingsBefore) sleepUntilDue();
  }

  int wakeFd;
  // Not owned: each channel adds itself when constructed and removes itself when destroyed.
  std::vector<Channel*> channels;
  std::map<plat::WindowId, Window> windows;
  // Counts up and is not reset, so a message still queued for an erased window does not reach a
  // newer one.
  plat::WindowId nextWindow = 1;
  uint64_t endings = 0;  // windows ended so far
  // No lock guards this queue, so it may be touched only on the loop's thread.
  std::deque<std::pair<plat::WindowId, plat::Message>> posted;
  plat::TimerTable timers;
  plat::ModalStack modals;
};

// wake() touches only the atomic flag and the descriptor, so it may come from another thread. The
// due time and the list of channels have no such protection and belong to the loop's thread.
class HeadlessToolkit::Impl::Channel final : public plat::TimedWakeChannel {
 public:
  Channel(Impl& owner, std::function<void()> onUiThread)
      : owner_(owner), function_(std::move(onUiThread)) {
    owner_.channels.push_back(this);
  }
  ~Channel() override { std::erase(owner_.channels, this); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void wake() noexcept override {
    // Set before the write: in the other order the loop could wake, empty the counter, find no
    // flag and go back to sleep.
    pending_.store(true, std::memory_order_release);
    // An event counter takes exactly eight bytes. The result can be ignored, since a write refused
    // because the counter is full leaves it readable anyway.
    const uint64_t one = 1;
    (void)!::write(owner_.wakeFd, &one, sizeof one);
  }
  // The time is kept on the loop's thread: the loop sleeps no longer than it and runs the
  // function once it has passed, as if woken then.
  void wakeAfter(std::chrono::nanoseconds delay) override {
    // Rounded up so that the function does not run early: 1500 ns becomes 2 us. A second call
    // replaces the earlier time.
    dueUs_ = monotonicUs() + std::chrono::ceil<std::chrono::microseconds>(delay).count();
  }
  std::optional<int64_t> dueUs() const { return dueUs_; }
  void runIfWoken() {
    // Taking the flag and clearing it is one step, so several wakes before this point make a
    // single run.
    bool run = pending_.exchange(false, std::memory_order_acq_rel);
    if (dueUs_ && *dueUs_ <= monotonicUs()) {
      // Cleared before the function runs, so that the function can set a new time for itself.
      dueUs_.reset();
      run = true;
    }
    if (run) runNow();
  }
  // tickTimers calls this directly, woken or not. A time that is set stays set, so the function
  // still runs again when it comes.
  void runNow() {
    // Cleared before the call, so a wake that arrives while the function runs is kept for the next
    // round.
    pending_.store(false, std::memory_order_relaxed);
    function_();
  }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "wake() must stay signal-safe");
  Impl& owner_;
  std::function<void()> function_;
  std::atomic<bool> pending_{false};
  std::optional<int64_t> dueUs_;  // monotonic microseconds; none when no time is set
};

void HeadlessToolkit::Impl::runWoken() {
  // One read resets the counter however many wakes it holds. It comes before the flags are
  // examined, so a later wake makes the descriptor readable again and cuts the next sleep short.
  uint64_t count = 0;
  (void)!::read(wakeFd, &count, sizeof count);
  forEachChannel([](Channel& c) { c.runIfWoken(); });
}

template <typename Run>
void HeadlessToolkit::Impl::forEachChannel(Run run) {
  const std::vector<Channel*> now = channels;
  for (Channel* c : now) {
    // Only the pointer's value is compared, so a channel destroyed during the walk is not
    // dereferenced. Channels made during the walk wait for the next one.
    if (std::find(channels.begin(), channels.end(), c) != channels.end()) run(*c);
  }
}

void HeadlessToolkit::Impl::deliverPosted() {
  // Only those already waiting: a message posted by a handler waits for the next round.
  for (size_t n = posted.size(); n > 0 && !posted.empty(); --n) {
    // Copied and removed before delivery, because the handler may post more or run a nested modal
    // loop that takes from this same queue. With three waiting, the first handler's nested loop
    // can deliver the other two, hence the check for an empty queue in the loop condition.
    const auto [window, message] = posted.front();
    posted.pop_front();
    deliver(window, message);
  }
}

void HeadlessToolkit::Impl::tickTimers() {
  timers.collectDue(monotonicUs());
  // Without a waiting tick the channels are left alone; runWoken has already served the woken
  // ones.
  if (!timers.anyWaiting()) return;
  // A tick comes after what the channels have to hand over, woken or not yet; what they post
  // comes first.
  forEachChannel([](Channel& c) { c.runNow(); });
  plat::deliverWaitingTicks(
      timers, monotonicUs, [this] { return !posted.empty(); },
      [this](const plat::TimerTable::Tick& tick) {
        // Going through deliver() drops a tick whose window has ended in the meantime.
        deliver(tick.key.window, {plat::kMsgTimer, static_cast<uint64_t>(tick.key.id), 0});
      });
}

void HeadlessToolkit::Impl::sleepUntilDue() {
  // The largest value stands for nothing being due; otherwise this becomes the earliest time among
  // the timers and the channels.
  int64_t next = std::numeric_limits<int64_t>::max();
  if (const std::optional<int64_t> due = timers.nextDueUs()) next = *due;
  for (const Channel* c : channels) {
    if (const auto due = c->dueUs()) next = std::min(next, *due);
  }
  pollfd wake{wakeFd, POLLIN, 0};
  if (next == std::numeric_limits<int64_t>::max()) {
    // No time limit: a channel's wake ends the sleep. The result is not needed, because an
    // interrupted sleep just leads to another round.
    ppoll(&wake, 1, nullptr, nullptr);
    return;
  }
  // A time already past gives 0, so the call returns at once instead of receiving a negative wait.
  const int64_t waitUs = std::max<int64_t>(next - monotonicUs(), 0);
  // 2500000 us becomes 2 s and 500000000 ns.
  const timespec wait{static_cast<time_t>(waitUs / 1000000),
                      static_cast<long>(waitUs % 1000000) * 1000};
  ppoll(&wake, 1, &wait, nullptr);
}

HeadlessToolkit::HeadlessToolkit() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
HeadlessToolkit::~HeadlessToolkit() = default;

plat::Colour HeadlessToolkit::systemColour(plat::SystemColour which) const {
  return which == plat::SystemColour::WindowText ? plat::rgb(0, 0, 0)
         : which == plat::SystemColour::Window   ? plat::rgb(255, 255, 255)
                                                 : plat::rgb(240, 240, 240);
}

// The new window is hidden and has no callback until beginModal gives it one.
plat::WindowId HeadlessToolkit::createDialog(const plat::DialogSpec& spec) {
  const plat::WindowId id = impl_->nextWindow++;
  impl_->windows[id].spec = spec;
  return id;
}

void HeadlessToolkit::addControl(plat::WindowId window, const plat::ControlSpec& spec) {
  // Adding an id a second time replaces its spec but keeps its check mark, range and items.
  if (Window* w = impl_->live(window)) w->controls[spec.id].spec = spec;
}

// Only the enabled state of each command is kept. A further call adds to the map and enables again
// whatever it lists.
void HeadlessToolkit::setMenuBar(plat::WindowId window,
                                 const std::vector<plat::MenuPopup>& popups) {
  Window* w = impl_->live(window);
  if (w == nullptr) return;
  for (const plat::MenuPopup& popup : popups) {
    for (const plat::MenuItem& item : popup.items) w->menuEnabled[item.commandId] = true;
  }
}

void HeadlessToolkit::setIcon(plat::WindowId, const plat::IconImage&) {}
void HeadlessToolkit::setAccelerators(plat::WindowId, const std::vector<plat::Accelerator>&) {}
void HeadlessToolkit::bringToForeground(plat::WindowId) {}

bool HeadlessToolkit::isVisible(plat::WindowId window) const {
  const Window* w = impl_->find(window);
  return w != nullptr && w->visible;
}

// Stays true for an ended window until runModalLoop has erased it.
bool HeadlessToolkit::exists(plat::WindowId window) const {
  return impl_->find(window) != nullptr;
}

int HeadlessToolkit::runModal(plat::WindowId window, plat::WindowCallback callback) {
  beginModal(window, std::move(callback));
  return runModalLoop(window);
}

void HeadlessToolkit::beginModal(plat::WindowId window, plat::WindowCallback callback) {
  Window* w = impl_->live(window);
  if (w == nullptr) return;
  // Entered before the init message is sent, so that a dialog opened by the init handler counts as
  // nested inside this one. The function given here closes this window with code 0 when an outer
  // one ends.
  w->show = impl_->modals.enter(window, [this, window] { impl_->end(window, 0); });
  if (w->show == plat::ModalStack::kRefused) {
    // Marking it ended makes the following runModalLoop return 0 without a round.
    impl_->end(window, 0);  // the program is closing: never shown
    return;
  }
  // Messages sent to the window before it is shown (by its own start-up) reach no callback.
  const plat::WindowCallback initial = callback;
  initial(window, {plat::kMsgInitDialog, static_cast<uint64_t>(window), 0});
  // Looked up again because the init handler may have ended the window; it then stays hidden, and
  // runModalLoop returns the code it was ended with.
  w = impl_->live(window);
  if (w == nullptr) return;
  w->callback = std::move(callback);
  w->visible = true;
}

// Can be nested: a callback may open another dialog, whose rounds also serve the windows outside
// it. An unknown window returns 0 at once.
int HeadlessToolkit::runModalLoop(plat::WindowId window) {
  while (impl_->live(window) != nullptr) impl_->round();
  const Window* w = impl_->find(window);
  const int code = w != nullptr ? w->endCode : 0;
  // Leaving comes only after the loop, so the stack still counts this show while those inside it
  // unwind. A refused show has number 0, which matches no entry.
  if (w != nullptr) impl_->modals.leave(w->show);
  impl_->windows.erase(window);
  return code;
}

void HeadlessToolkit::endDialog(plat::WindowId window, int code) {
  impl_->end(window, code);
}

bool HeadlessToolkit::sendMessage(plat::WindowId window, const plat::Message& message) {
  return impl_->deliver(window, message);
}

// The window is not checked here; deliver() drops the message later if the window has ended or is
// unknown.
void HeadlessToolkit::postMessage(plat::WindowId window, const plat::Message& message) {
  impl_->posted.emplace_back(window, message);
}

// Changes the stored text only; the window's callback is not told.
void HeadlessToolkit::setText(plat::WindowId window, int id, const std::string& text) {
  if (Control* c = impl_->control(window, id)) c->spec.text = text;
}

std::string HeadlessToolkit::text(plat::WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c != nullptr ? c->spec.text : std::string();
}

void HeadlessToolkit::setChecked(plat::WindowId window, int id, bool checked) {
  if (Control* c = impl_->control(window, id)) c->checked = checked;
}

bool HeadlessToolkit::isChecked(plat::WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c != nullptr && c->checked;
}

void HeadlessToolkit::setEnabled(plat::WindowId window, int id, bool enabled) {
  if (Control* c = impl_->control(window, id)) c->enabled = enabled;
}

bool HeadlessToolkit::isEnabled(plat::WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c != nullptr && c->enabled;
}

void HeadlessToolkit::setColours(plat::WindowId, int, plat::Colour, plat::Colour) {}

void HeadlessToolkit::moveControl(plat::WindowId window, int id, plat::Point topLeft) {
  if (Control* c = impl_->control(window, id)) {
    c->spec.rect.x = topLeft.x;
    c->spec.rect.y = topLeft.y;
  }
}

plat::Rect HeadlessToolkit::controlRect(plat::WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c != nullptr ? c->spec.rect : plat::Rect{};
}

void HeadlessToolkit::setFocus(plat::WindowId, int) {}

void HeadlessToolkit::setRange(plat::WindowId window, int id, int minimum, int maximum) {
  if (Control* c = impl_->control(window, id)) {
    c->minimum = minimum;
    c->maximum = maximum;
    // The upper bound is raised to the minimum if need be, as std::clamp requires ordered bounds.
    // Position 80 with range 0 to 50 becomes 50; with range 10 to 5 it becomes 10.
    c->position = std::clamp(c->position, minimum, std::max(minimum, maximum));
  }
}

void HeadlessToolkit::setPosition(plat::WindowId window, int id, int position) {
  if (Control* c = impl_->control(window, id)) {
    c->position = std::clamp(position, c->minimum, std::max(c->minimum, c->maximum));
  }
}

int HeadlessToolkit::position(plat::WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c != nullptr ? c->position : 0;
}

void HeadlessToolkit::addItem(plat::WindowId window, int id, const std::string& item) {
  if (Control* c = impl_->control(window, id)) c->items.push_back(item);
}

int HeadlessToolkit::itemCount(plat::WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c != nullptr ? static_cast<int>(c->items.size()) : 0;
}

std::string HeadlessToolkit::itemText(plat::WindowId window, int id, int index) const {
  const Control* c = impl_->control(window, id);
  // The negative test comes before the cast, which would turn -1 into a huge index.
  if (c == nullptr || index < 0 || static_cast<size_t>(index) >= c->items.size()) return {};
  return c->items[static_cast<size_t>(index)];
}

void HeadlessToolkit::setItemHint(plat::WindowId, int, int, const std::string&) {}

void HeadlessToolkit::setCurrentItem(plat::WindowId window, int id, int index) {
  if (Control* c = impl_->control(window, id)) {
    // An index outside the list clears the choice, so an item must be added before it can be
    // chosen.
    c->currentItem = index >= 0 && static_cast<size_t>(index) < c->items.size() ? index : -1;
  }
}

int HeadlessToolkit::currentItem(plat::WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c != nullptr ? c->currentItem : -1;
}

void HeadlessToolkit::setMenuItemEnabled(plat::WindowId window, int commandId, bool enabled) {
  if (Window* w = impl_->live(window)) w->menuEnabled[commandId] = enabled;
}

// A command that was neither in the menu bar nor set explicitly counts as disabled.
bool HeadlessToolkit::isMenuItemEnabled(plat::WindowId window, int commandId) const {
  const Window* w = impl_->find(window);
  if (w == nullptr) return false;
  auto it = w->menuEnabled.find(commandId);
  return it != w->menuEnabled.end() && it->second;
}

void HeadlessToolkit::bindGraphic(plat::WindowId, int, plat::PixelSurface) {}
void HeadlessToolkit::repaintGraphic(plat::WindowId, int, const plat::Rect&) {}

int HeadlessToolkit::pixelsPerInchY() const {
  return 96;
}

plat::FontSpec HeadlessToolkit::dialogFont() const {
  return {"MS Sans Serif", kDialogFontPixels, 400};
}

plat::FontMetrics HeadlessToolkit::fontMetrics(const plat::FontSpec& font) const {
  // No font is rendered: proportions of a common sans-serif face.
  return {font.pixelHeight + font.pixelHeight / 4, 0, font.pixelHeight / 2};
}

void HeadlessToolkit::drawText(plat::PixelSurface, plat::Point, const std::string&,
                               const plat::FontSpec&, plat::Colour, plat::Colour) {}

void HeadlessToolkit::setTimer(plat::WindowId window, int timerId, int periodMs) {
  Window* w = impl_->live(window);
  if (w == nullptr) return;
  // The table works in microseconds. A period of 0 or less becomes 1 ms, and widening before the
  // multiplication keeps long periods from overflowing an int.
  impl_->timers.start({window, timerId}, static_cast<int64_t>(std::max(periodMs, 1)) * 1000,
                      monotonicUs());
}

void HeadlessToolkit::killTimer(plat::WindowId window, int timerId) {
  impl_->timers.stop({window, timerId});
}

plat::MessageAnswer HeadlessToolkit::messageBox(const plat::MessageBoxSpec& spec) {
  // One line per box: its line breaks become blanks.
  std::string text;
  for (char c : spec.text) {
    // Dropping the line feed makes a CR LF pair a single blank: "a\r\nb" prints as "a b".
    if (c == '\n') continue;
    text += c == '\r' ? ' ' : c;
  }
  std::fprintf(stderr, "%s: %s\n", spec.caption.c_str(), text.c_str());
  return spec.buttons == plat::MessageButtons::YesNoDefaultNo ? plat::MessageAnswer::No
                                                              : plat::MessageAnswer::Ok;
}

void HeadlessToolkit::beep(plat::MessageIcon) {}

std::string HeadlessToolkit::openFileDialog(plat::WindowId, const plat::FileDialogSpec&) {
  return {};
}

std::string HeadlessToolkit::saveFileDialog(plat::WindowId, const plat::FileDialogSpec&) {
  return {};
}

std::unique_ptr<plat::WakeChannel> HeadlessToolkit::createWakeChannel(
    std::function<void()> onUiThread) {
  return createTimedWakeChannel(std::move(onUiThread));
}

std::unique_ptr<plat::TimedWakeChannel> HeadlessToolkit::createTimedWakeChannel(
    std::function<void()> onUiThread) {
  // Without an event counter nothing could wake the loop, so callers must be ready for null.
  if (impl_->wakeFd < 0) return nullptr;
  return std::make_unique<Impl::Channel>(*impl_, std::move(onUiThread));
}

}  // namespace vt::headless
