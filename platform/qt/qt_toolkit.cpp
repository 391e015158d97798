#include "platform/qt/qt_toolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "platform/dialog_rules.h"
#include "platform/modal_stack.h"
#include "platform/qt/qt_common_dialogs.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_wake_channel.h"
#include "platform/timer_table.h"

namespace vt::qtb {

namespace {

using plat::Message;
using plat::WindowId;

using Deliver = std::function<void(const Message&)>;

// A message posted to a window, delivered from the event loop in posting order.
class PostedMessage final : public QEvent {
 public:
  PostedMessage(WindowId window, const Message& message)
      : QEvent(type()), window_(window), message_(message) {}
  static QEvent::Type type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
  }
  WindowId window() const { return window_; }
  const Message& message() const { return message_; }

 private:
  WindowId window_;
  Message message_;
};

// The client area: parent of the controls, and the receiver of the mouse over the bare area and
// over the controls that let it through (labels, graphics). Moves come with no button pressed.
// While a button is held Qt keeps sending the mouse to the widget it was pressed on, wherever it
// goes; the program never captures the mouse, so what happens outside the client area, or over a
// control that takes the mouse itself, is not the window's and is not delivered.
class ClientArea final : public QWidget {
 public:
  ClientArea(QWidget* parent, Deliver deliver) : QWidget(parent), deliver_(std::move(deliver)) {
    setMouseTracking(true);
    setAutoFillBackground(true);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    if (isOurs(event)) send(plat::kMsgMouseMove, event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) send(plat::kMsgLButtonDown, event);
    if (event->button() == Qt::RightButton) send(plat::kMsgRButtonDown, event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!isOurs(event)) return;
    if (event->button() == Qt::LeftButton) send(plat::kMsgLButtonUp, event);
    if (event->button() == Qt::RightButton) send(plat::kMsgRButtonUp, event);
  }

 private:
  // childAt passes over the children that let the mouse through.
  bool isOurs(const QMouseEvent* event) const {
    const QPoint at = event->position().toPoint();
    return rect().contains(at) && childAt(at) == nullptr;
  }
  void send(uint32_t id, const QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    deliver_({id, 0, plat::makeMouseLParam(at.x(), at.y())});
  }

  const Deliver deliver_;
};

// The top-level window: its size is the client size given; the menu bar, when there is one,
// takes its height from the top of it.
class DialogWidget final : public QWidget {
 public:
  DialogWidget(QWidget* owner, Qt::WindowFlags flags, const void* toolkit, WindowId id,
               Deliver deliver)
      : QWidget(owner, flags),
        toolkit_(toolkit),
        id_(id),
        deliver_(deliver),
        client_(new ClientArea(this, std::move(deliver))) {}

  const void* toolkit() const { return toolkit_; }
  WindowId id() const { return id_; }
  ClientArea* client() const { return client_; }
  QMenuBar* menuBar() const { return menuBar_; }

  void setMenuBar(QMenuBar* bar) {
    delete menuBar_;
    menuBar_ = bar;
    layoutChildren();
  }
  // Re-places the window once when the window system tells its frame only after it is shown.
  void placeAgainWhenFramed(std::function<void()> place) { placeAgain_ = std::move(place); }

 protected:
  // The close box, the window menu's Close and the window manager's Alt+F4 become the system
  // close command; the program ends the window through endDialog, never Qt by itself.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    deliver_({plat::kMsgSysCommand, plat::kSysCommandClose, 0});
  }
  void resizeEvent(QResizeEvent*) override { layoutChildren(); }
  void moveEvent(QMoveEvent*) override {
    if (placeAgain_ && frameGeometry().size() != size()) {
      const std::function<void()> place = std::move(placeAgain_);
      placeAgain_ = nullptr;
      place();
    }
  }

 private:
  void layoutChildren() {
    const int barHeight = menuBar_ ? menuBar_->sizeHint().height() : 0;
    if (menuBar_) menuBar_->setGeometry(0, 0, width(), barHeight);
    client_->setGeometry(0, barHeight, width(), height() - barHeight);
  }

  const void* const toolkit_;
  const WindowId id_;
  const Deliver deliver_;
  ClientArea* const client_;
  QMenuBar* menuBar_ = nullptr;
  std::function<void()> placeAgain_;
};

int floorHalf(int value) {
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

std::optional<plat::Key> dialogKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (modifiers == Qt::NoModifier) return plat::Key::Enter;
      break;
    case Qt::Key_Escape:
      if (modifiers == Qt::NoModifier) return plat::Key::Escape;
      break;
    case Qt::Key_Tab:
      if (modifiers == Qt::NoModifier) return plat::Key::Tab;
      if (modifiers == Qt::ShiftModifier) return plat::Key::BackTab;
      break;
    case Qt::Key_Backtab:
      return plat::Key::BackTab;
    case Qt::Key_F4:
      if (modifiers == Qt::AltModifier) return plat::Key::AltF4;
      break;
    case Qt::Key_Left:
      if (modifiers == Qt::NoModifier) return plat::Key::Left;
      break;
    case Qt::Key_Right:
      if (modifiers == Qt::NoModifier) return plat::Key::Right;
      break;
    case Qt::Key_Up:
      if (modifiers == Qt::NoModifier) return plat::Key::Up;
      break;
    case Qt::Key_Down:
      if (modifiers == Qt::NoModifier) return plat::Key::Down;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool isArrow(plat::Key key) {
  return key == plat::Key::Left || key == plat::Key::Right || key == plat::Key::Up ||
         key == plat::Key::Down;
}

// The combobox whose dropped list `widget` belongs to (the list is a popup window of its own,
// whose keys never pass the combobox), or nullptr.
QComboBox* droppedListOwner(const QWidget* widget) {
  const QWidget* popup = widget->window();
  if (popup->windowType() != Qt::Popup) return nullptr;
  return qobject_cast<QComboBox*>(popup->parentWidget());
}

QImage iconImage(const plat::IconImage& icon) {
  const int side = plat::IconImage::kSide;
  QImage image(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      image.setPixel(x, y, toQColor(static_cast<plat::Colour>(icon.pixels[y * side + x])).rgb());
    }
  }
  return image;
}

}  // namespace

struct QtToolkit::Impl : QObject {
  struct Window {
    WindowId id = plat::kNoWindow;
    plat::DialogSpec spec;
    QPointer<DialogWidget> widget;
    std::vector<std::unique_ptr<Control>> controls;  // creation order
    std::map<int, QAction*> menuItems;
    std::map<int, QTimer*> timers;
    std::vector<plat::Accelerator> accelerators;
    plat::WindowCallback callback;
    bool initialising = false;
    bool modalBegun = false;
    bool ended = false;
    int endCode = 0;
    QEventLoop* loop = nullptr;
    plat::ModalStack::Show show = plat::ModalStack::kRefused;  // its modal show, while it runs

    ~Window() {
      // The widgets first: their signals reach into the controls.
      delete widget.data();
    }
    Control* control(int controlId) const {
      for (const std::unique_ptr<Control>& c : controls) {
        if (c->id() == controlId) return c.get();
      }
      return nullptr;
    }
  };

  explicit Impl(QtToolkit& owner) : toolkit(owner) {
    installFontSubstitutes();
    qApp->installEventFilter(this);
  }

  void post(WindowId window, const Message& message) {
    ++waitingPosted;
    QCoreApplication::postEvent(this, new PostedMessage(window, message));
  }

  bool event(QEvent* event) override {
    if (event->type() != PostedMessage::type()) return QObject::event(event);
    const auto* posted = static_cast<const PostedMessage*>(event);
    --waitingPosted;
    deliver(posted->window(), posted->message());
    deliverDueTicks();
    return true;
  }

  // A timer fell due. Its tick waits until no posted message is waiting, and the wake channels
  // run first: they post what the sound device has handed back, which belongs to the dot still
  // playing. Ticks that fall due while one waits merge into it.
  void timerDue(WindowId window, int timerId) {
    wakes.runAll();
    timerTable.markDue({window, timerId});
    deliverDueTicks();
  }

  void deliverDueTicks() {
    plat::deliverWaitingTicks(
        timerTable, plat::steadyNowUs, [this] { return waitingPosted > 0; },
        [this](const plat::TimerTable::Tick& tick) {
          // The system timer keeps its own schedule; a tick late by a stall restarts it too.
          Window* w = find(tick.key.window);
          if (tick.restarted && w && w->timers.contains(tick.key.id))
            w->timers[tick.key.id]->start();
          deliver(tick.key.window, {plat::kMsgTimer, static_cast<uint64_t>(tick.key.id), 0});
        });
  }

  Window* find(WindowId id) const {
    const auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
  }
  Control* control(WindowId window, int id) const {
    const Window* w = find(window);
    return w ? w->control(id) : nullptr;
  }

  bool deliver(WindowId id, const Message& message) {
    Window* w = find(id);
    if (!w || w->ended) return false;
    handlerLoopLevels.push_back(QThread::currentThread()->loopLevel());
    const bool handled = plat::deliverToDialog(toolkit, id, w->callback, w->initialising, message);
    handlerLoopLevels.pop_back();
    return handled;
  }

  // Input of the user comes from an event loop, not from inside a handler (Qt sends some events
  // on its own while a handler changes the widgets): a loop deeper than the innermost handler's,
  // a modal one that the handler runs, delivers as the main loop does.
  bool fromEventLoop() const {
    return handlerLoopLevels.empty() ||
           QThread::currentThread()->loopLevel() > handlerLoopLevels.back();
  }

  static bool isUserInput(QEvent::Type type) {
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
        return true;
      default:
        return false;
    }
  }

  void place(Window& w) {
    DialogWidget* top = w.widget;
    QPoint at;
    if (w.spec.placement == plat::Placement::OwnerClientOffset) {
      const Window* owner = find(w.spec.owner);
      const QPoint origin =
          owner && owner->widget ? owner->widget->client()->mapToGlobal(QPoint(0, 0)) : QPoint();
      at = origin + QPoint(w.spec.offset.x, w.spec.offset.y);
    } else {
      const QScreen* screen = QGuiApplication::primaryScreen();
      const QRect work = screen ? screen->availableGeometry() : QRect();
      const QSize outer = top->frameGeometry().size();
      at = QPoint(floorHalf(2 * work.x() + work.width() - outer.width()),
                  floorHalf(2 * work.y() + work.height() - outer.height()));
    }
    top->move(at);  // a window's position is that of its frame
  }

  plat::FocusInfo focusInfo(const Window& w) const {
    const QWidget* focused = QApplication::focusWidget();
    for (const QWidget* at = focused; at && at != w.widget; at = at->parentWidget()) {
      for (const std::unique_ptr<Control>& c : w.controls) {
        if (c->widget() == at) return {c->kind(), c->id()};
      }
    }
    return {};
  }

  std::vector<plat::ControlState> controlStates(const Window& w) const {
    std::vector<plat::ControlState> states;
    for (const std::unique_ptr<Control>& c : w.controls) {
      states.push_back({c->kind(), c->id(), c->flags(),
                        c->widget()->isEnabledTo(c->widget()->parentWidget()), c->isChecked()});
    }
    return states;
  }

  // Every key of a dialog passes the dialog rules first, whichever of its widgets has the focus,
  // and so does every key of a combobox's dropped list.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The wake channels first (toolkit.h): a device's buffers handed back by now are refilled
    // before the input can change what goes into them.
    if (isUserInput(event->type()) && fromEventLoop()) wakes.runAll();
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || forwardingKey) {
      return false;
    }
    const auto* widget = static_cast<QWidget*>(watched);
    QComboBox* const list = droppedListOwner(widget);
    const auto* dialog =
        dynamic_cast<const DialogWidget*>(list ? list->window() : widget->window());
    if (!dialog || dialog->toolkit() != this) return false;
    const std::optional<plat::Key> key = dialogKey(*static_cast<QKeyEvent*>(event));
    Window* w = key ? find(dialog->id()) : nullptr;
    if (!w) return false;
    if (list) return keyOnDroppedList(*w, *key, *list, watched, event);
    if (isArrow(*key)) return arrowKey(*w, *key);
    const std::optional<Message> message = plat::translateKey(*key, w->accelerators, focusInfo(*w));
    if (!message) return false;  // Tab and Shift+Tab: Qt moves the focus along the creation order
    deliver(w->id, *message);
    return true;
  }

  // The list's own handling takes the highlighted item (and notifies, as a click on it does)
  // when the rules say so; it is run here, before the command, by handing the key on.
  bool keyOnDroppedList(const Window& w, plat::Key key, QComboBox& list, QObject* watched,
                        QEvent* event) {
    const std::optional<plat::DroppedListKey> rule = plat::keyOnDroppedList(key, w.accelerators);
    if (!rule) return false;
    const WindowId id = w.id;
    if (rule->takeHighlighted) {
      forwardingKey = true;
      QCoreApplication::sendEvent(watched, event);
      forwardingKey = false;
    }
    list.hidePopup();
    deliver(id, rule->command);
    return true;
  }

  // Options move the focus within their group and click as the rules say; every other control
  // keeps its own arrow keys (text cursor, slider).
  bool arrowKey(const Window& w, plat::Key key) {
    const std::optional<plat::OptionStep> step =
        plat::arrowOnOption(key, controlStates(w), focusInfo(w).id);
    if (!step) return false;
    auto* option = qobject_cast<QAbstractButton*>(w.control(step->id)->widget());
    option->setFocus(Qt::TabFocusReason);
    if (step->click) option->click();
    return true;
  }

  bool forwardingKey = false;

  void destroy(WindowId id) { plat::destroyWithOwned(windows, id); }

  QtToolkit& toolkit;
  std::map<WindowId, std::unique_ptr<Window>> windows;
  plat::ModalStack modals;
  WindowId nextId = 1;
  WakeChannels wakes;
  std::vector<int> handlerLoopLevels;  // event-loop level at each handler now running
  int waitingPosted = 0;               // posted messages not yet delivered
  plat::TimerTable timerTable;  // the schedule of every timer, and the ticks waiting for delivery
};

QtToolkit::QtToolkit() : impl_(std::make_unique<Impl>(*this)) {}

QtToolkit::~QtToolkit() = default;

QWidget* QtToolkit::clientWidget(WindowId window) const {
  const Impl::Window* w = impl_->find(window);
  return w && w->widget ? w->widget->client() : nullptr;
}

QWidget* QtToolkit::controlWidget(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? c->widget() : nullptr;
}

plat::Colour QtToolkit::systemColour(plat::SystemColour which) const {
  const QPalette palette = QApplication::palette();
  switch (which) {
    case plat::SystemColour::ButtonFace:
      return fromQColor(palette.color(QPalette::Button));
    case plat::SystemColour::WindowText:
      return fromQColor(palette.color(QPalette::WindowText));
    case plat::SystemColour::Window:
      return fromQColor(palette.color(QPalette::Base));
  }
  return 0;
}

WindowId QtToolkit::createDialog(const plat::DialogSpec& spec) {
  auto w = std::make_unique<Impl::Window>();
  w->id = impl_->nextId++;
  w->spec = spec;
  Qt::WindowFlags flags =
      (spec.toolWindow ? Qt::Tool : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (spec.systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (spec.sizable) flags |= Qt::WindowMinMaxButtonsHint;
  const Impl::Window* owner = impl_->find(spec.owner);
  const WindowId id = w->id;
  Impl* impl = impl_.get();
  auto* top = new DialogWidget(owner ? owner->widget.data() : nullptr, flags, impl, id,
                               [impl, id](const Message& m) { impl->deliver(id, m); });
  w->widget = top;
  top->setWindowTitle(QString::fromStdString(spec.caption));
  top->setFont(toQFont(dialogFont()));
  // An owner takes no input while its dialog runs, but is not greyed out.
  if (owner) top->setWindowModality(Qt::WindowModal);
  if (spec.background >= 0) {
    QPalette palette;
    palette.setColor(QPalette::Window, toQColor(spec.background));
    top->client()->setPalette(palette);
  }
  const QSize size(spec.clientSize.width, spec.clientSize.height);
  if (spec.sizable) {
    top->resize(size);
  } else {
    top->setFixedSize(size);
  }
  impl_->windows.emplace(id, std::move(w));
  return id;
}

void QtToolkit::addControl(WindowId window, const plat::ControlSpec& spec) {
  Impl::Window* w = impl_->find(window);
  if (!w || !w->widget) return;
  Control* previous = w->controls.empty() ? nullptr : w->controls.back().get();
  Impl* impl = impl_.get();
  std::unique_ptr<Control> c = createControl(
      w->widget->client(), spec, [impl, window](const Message& m) { impl->deliver(window, m); },
      previous);
  if (c) w->controls.push_back(std::move(c));
}

void QtToolkit::setMenuBar(WindowId window, const std::vector<plat::MenuPopup>& popups) {
  Impl::Window* w = impl_->find(window);
  if (!w || !w->widget) return;
  auto* bar = new QMenuBar(w->widget);
  bar->setNativeMenuBar(false);
  bar->setFont(QApplication::font(bar));  // the desktop's menu font, not the dialog font
  w->menuItems.clear();
  Impl* impl = impl_.get();
  for (const plat::MenuPopup& popup : popups) {
    QMenu* menu = bar->addMenu(QString::fromStdString(popup.title));
    for (const plat::MenuItem& item : popup.items) {
      QAction* action = menu->addAction(QString::fromStdString(item.text));
      QObject::connect(action, &QAction::triggered, action, [impl, window, id = item.commandId] {
        impl->deliver(window, plat::commandMessage(id, plat::kNotifyClicked, 0));
      });
      w->menuItems[item.commandId] = action;
    }
  }
  w->widget->setMenuBar(bar);
  bar->show();
}

void QtToolkit::setIcon(WindowId window, const plat::IconImage& icon) {
  Impl::Window* w = impl_->find(window);
  const size_t side = plat::IconImage::kSide;
  if (!w || !w->widget || icon.pixels.size() < side * side) return;
  w->widget->setWindowIcon(QIcon(QPixmap::fromImage(iconImage(icon))));
}

void QtToolkit::setAccelerators(WindowId window, const std::vector<plat::Accelerator>& table) {
  if (Impl::Window* w = impl_->find(window)) w->accelerators = table;
}

void QtToolkit::bringToForeground(WindowId window) {
  Impl::Window* w = impl_->find(window);
  if (!w || !w->widget) return;
  w->widget->raise();
  w->widget->activateWindow();
}

bool QtToolkit::isVisible(WindowId window) const {
  const Impl::Window* w = impl_->find(window);
  return w && w->widget && w->widget->isVisible();
}

bool QtToolkit::exists(WindowId window) const {
  return impl_->find(window) != nullptr;
}

int QtToolkit::runModal(WindowId window, plat::WindowCallback callback) {
  beginModal(window, std::move(callback));
  return runModalLoop(window);
}

void QtToolkit::beginModal(WindowId window, plat::WindowCallback callback) {
  Impl::Window* w = impl_->find(window);
  if (!w || w->modalBegun) return;
  w->modalBegun = true;
  w->show = impl_->modals.enter(window, [this, window] { endDialog(window, 0); });
  if (w->show == plat::ModalStack::kRefused) {
    endDialog(window, 0);  // the program is closing: never shown
    return;
  }
  w->callback = std::move(callback);
  w->initialising = true;
  impl_->deliver(window, {plat::kMsgInitDialog, static_cast<uint64_t>(window), 0});
  w->initialising = false;
  if (w->ended || !w->widget) return;
  impl_->place(*w);
  if (w->spec.placement == plat::Placement::CentredOnWorkArea) {
    Impl* impl = impl_.get();
    w->widget->placeAgainWhenFramed([impl, window] {
      if (Impl::Window* again = impl->find(window)) impl->place(*again);
    });
  }
  w->widget->show();
}

int QtToolkit::runModalLoop(WindowId window) {
  Impl::Window* w = impl_->find(window);
  if (!w) return -1;
  if (!w->ended) {
    QEventLoop loop;
    w->loop = &loop;
    loop.exec();
    w->loop = nullptr;
  }
  const int code = w->endCode;
  impl_->modals.leave(w->show);
  impl_->destroy(window);
  return code;
}

void QtToolkit::endDialog(WindowId window, int code) {
  Impl::Window* w = impl_->find(window);
  if (!w || w->ended) return;
  w->ended = true;
  w->endCode = code;
  for (const auto& [id, timer] : w->timers) timer->stop();
  impl_->timerTable.stopAll(window);
  if (w->widget) w->widget->hide();
  if (w->loop) {
    w->loop->exit();
  } else if (!w->modalBegun) {
    // No modal show will destroy it; the caller may be inside this window's own handling.
    Impl* impl = impl_.get();
    QTimer::singleShot(0, impl, [impl, window] { impl->destroy(window); });
  }
  impl_->modals.ended(window);
}

bool QtToolkit::sendMessage(WindowId window, const Message& message) {
  return impl_->deliver(window, message);
}

void QtToolkit::postMessage(WindowId window, const Message& message) {
  const Impl::Window* w = impl_->find(window);
  if (w && w->widget) impl_->post(window, message);
}

void QtToolkit::setText(WindowId window, int id, const std::string& text) {
  if (Control* c = impl_->control(window, id)) c->setText(text);
}

std::string QtToolkit::text(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? c->text() : std::string();
}

void QtToolkit::setChecked(WindowId window, int id, bool checked) {
  if (Control* c = impl_->control(window, id)) c->setChecked(checked);
}

bool QtToolkit::isChecked(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c && c->isChecked();
}

void QtToolkit::setEnabled(WindowId window, int id, bool enabled) {
  if (Control* c = impl_->control(window, id)) c->widget()->setEnabled(enabled);
}

bool QtToolkit::isEnabled(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c && c->widget()->isEnabledTo(c->widget()->parentWidget());
}

void QtToolkit::setColours(WindowId window, int id, plat::Colour text, plat::Colour background) {
  if (Control* c = impl_->control(window, id)) c->setColours(text, background);
}

void QtToolkit::moveControl(WindowId window, int id, plat::Point topLeft) {
  if (Control* c = impl_->control(window, id)) c->move(topLeft);
}

plat::Rect QtToolkit::controlRect(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? c->rect() : plat::Rect{};
}

void QtToolkit::setFocus(WindowId window, int id) {
  if (Control* c = impl_->control(window, id)) c->widget()->setFocus(Qt::OtherFocusReason);
}

void QtToolkit::setRange(WindowId window, int id, int minimum, int maximum) {
  if (Control* c = impl_->control(window, id)) c->setRange(minimum, maximum);
}

void QtToolkit::setPosition(WindowId window, int id, int position) {
  if (Control* c = impl_->control(window, id)) c->setPosition(position);
}

int QtToolkit::position(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? c->position() : 0;
}

void QtToolkit::addItem(WindowId window, int id, const std::string& item) {
  if (Control* c = impl_->control(window, id)) c->addItem(item);
}

void QtToolkit::setItemHint(WindowId window, int id, int index, const std::string& hint) {
  if (Control* c = impl_->control(window, id)) c->setItemHint(index, hint);
}

int QtToolkit::itemCount(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? c->itemCount() : 0;
}

std::string QtToolkit::itemText(WindowId window, int id, int index) const {
  const Control* c = impl_->control(window, id);
  return c ? c->itemText(index) : std::string();
}

void QtToolkit::setCurrentItem(WindowId window, int id, int index) {
  if (Control* c = impl_->control(window, id)) c->setCurrentItem(index);
}

int QtToolkit::currentItem(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? c->currentItem() : -1;
}

void QtToolkit::setMenuItemEnabled(WindowId window, int commandId, bool enabled) {
  const Impl::Window* w = impl_->find(window);
  if (!w) return;
  const auto it = w->menuItems.find(commandId);
  if (it != w->menuItems.end()) it->second->setEnabled(enabled);
}

bool QtToolkit::isMenuItemEnabled(WindowId window, int commandId) const {
  const Impl::Window* w = impl_->find(window);
  if (!w) return false;
  const auto it = w->menuItems.find(commandId);
  return it != w->menuItems.end() && it->second->isEnabled();
}

void QtToolkit::bindGraphic(WindowId window, int id, plat::PixelSurface surface) {
  if (Control* c = impl_->control(window, id)) c->bindGraphic(surface);
}

void QtToolkit::repaintGraphic(WindowId window, int id, const plat::Rect& area) {
  if (Control* c = impl_->control(window, id)) c->repaintGraphic(area);
}

int QtToolkit::pixelsPerInchY() const {
  return screenPixelsPerInchY();
}

plat::FontSpec QtToolkit::dialogFont() const {
  return {kDialogFace, kDialogFontPixels, 400};
}

plat::FontMetrics QtToolkit::fontMetrics(const plat::FontSpec& font) const {
  return measureFont(font);
}

void QtToolkit::drawText(plat::PixelSurface surface, plat::Point at, const std::string& text,
                         const plat::FontSpec& font, plat::Colour foreground,
                         plat::Colour background) {
  if (foreground < 0) foreground = systemColour(plat::SystemColour::WindowText);
  if (background == plat::kSystemColour) background = systemColour(plat::SystemColour::Window);
  drawTextInto(surface, at, text, font, foreground, background);
}

void QtToolkit::setTimer(WindowId window, int timerId, int periodMs) {
  Impl::Window* w = impl_->find(window);
  if (!w || !w->widget) return;
  QTimer*& timer = w->timers[timerId];
  if (!timer) {
    timer = new QTimer(w->widget);
    timer->setTimerType(Qt::PreciseTimer);
    Impl* impl = impl_.get();
    QObject::connect(timer, &QTimer::timeout, timer,
                     [impl, window, timerId] { impl->timerDue(window, timerId); });
  }
  timer->start(std::max(periodMs, 1));  // a restarted timer ticks a whole period from now
  impl_->timerTable.start({window, timerId}, int64_t{timer->interval()} * 1000,
                          plat::steadyNowUs());
}

void QtToolkit::killTimer(WindowId window, int timerId) {
  const Impl::Window* w = impl_->find(window);
  if (!w) return;
  const auto it = w->timers.find(timerId);
  if (it != w->timers.end()) it->second->stop();
  impl_->timerTable.stop({window, timerId});
}

plat::MessageAnswer QtToolkit::messageBox(const plat::MessageBoxSpec& spec) {
  return runMessageBox(spec, impl_->modals);
}

void QtToolkit::beep(plat::MessageIcon) {
  QApplication::beep();
}

std::string QtToolkit::openFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  const Impl::Window* w = impl_->find(owner);
  return runFileDialog(w ? w->widget.data() : nullptr, spec, false, impl_->modals);
}

std::string QtToolkit::saveFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  const Impl::Window* w = impl_->find(owner);
  return runFileDialog(w ? w->widget.data() : nullptr, spec, true, impl_->modals);
}

std::unique_ptr<plat::WakeChannel> QtToolkit::createWakeChannel(std::function<void()> onUiThread) {
  return impl_->wakes.create(std::move(onUiThread));
}

std::unique_ptr<plat::TimedWakeChannel> QtToolkit::createTimedWakeChannel(
    std::function<void()> onUiThread) {
  return impl_->wakes.createTimed(std::move(onUiThread));
}

}  // namespace vt::qtb
