#include "platform/qt/qt_controls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QBackingStore>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/dialog_rules.h"
#include "platform/qt/qt_text.h"

namespace vt::qtb {

namespace {

using plat::ControlKind;
using plat::Message;

QString toQString(const std::string& text) {
  return QString::fromUtf8(text);
}

Qt::FocusPolicy focusPolicy(const plat::ControlSpec& spec) {
  return (spec.flags & plat::kFlagTabStop) ? Qt::StrongFocus : Qt::ClickFocus;
}

// A control's colours as palette roles: kSystemColour leaves a role to the style, a colour
// applies to the active and inactive states (disabled controls keep the style's look).
// `filled` paints the background role behind the control itself (labels, options).
void applyColours(QWidget* widget, QPalette::ColorRole textRole, QPalette::ColorRole backRole,
                  plat::Colour text, plat::Colour background, bool filled) {
  QPalette palette;  // the application's, with no role set explicitly
  const auto set = [&palette](QPalette::ColorRole role, plat::Colour colour) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      palette.setColor(group, role, toQColor(colour));
    }
  };
  if (text >= 0) set(textRole, text);
  const bool solid = background >= 0;
  if (solid) set(backRole, background);
  widget->setPalette(palette);
  widget->setAutoFillBackground(filled && solid);
}

// "&&" shows one '&'; a single '&' marks the next character as the mnemonic and is not shown.
QString withoutPrefix(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return toQString(shown);
}

// --- static text
class LabelControl final : public Control {
 public:
  LabelControl(QWidget* client, const plat::ControlSpec& spec)
      : Control(spec), label_(new QLabel(client)), noPrefix_(spec.flags & plat::kFlagNoPrefix) {
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setTextFormat(Qt::PlainText);
    label_->setMargin(0);
    label_->setIndent(0);
    if (spec.flags & plat::kFlagSunken) {
      label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label_->setLineWidth(1);
    }
    if (spec.flags & plat::kFlagCentreVertical) {
      label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
      // Plain static text breaks its lines at word boundaries.
      label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label_->setWordWrap(true);
    }
    show();
  }
  QWidget* widget() const override { return label_; }
  void setText(const std::string& text) override {
    text_ = text;
    show();
  }
  void setColours(plat::Colour text, plat::Colour background) override {
    applyColours(label_, QPalette::WindowText, QPalette::Window, text, background, true);
  }

 private:
  void show() { label_->setText(noPrefix_ ? toQString(text_) : withoutPrefix(text_)); }

  QLabel* label_;
  const bool noPrefix_;
};

// --- push buttons
class PushButtonControl final : public Control {
 public:
  PushButtonControl(QWidget* client, const plat::ControlSpec& spec, const Notify& notify)
      : Control(spec), button_(new QPushButton(toQString(spec.text), client)) {
    // Enter is the dialog rules' business, never a default button's.
    button_->setAutoDefault(false);
    button_->setDefault(false);
    button_->setFocusPolicy(focusPolicy(spec));
    QObject::connect(button_, &QPushButton::clicked, button_, [notify, id = spec.id] {
      notify(plat::commandMessage(id, plat::kNotifyClicked, id));
    });
  }
  QWidget* widget() const override { return button_; }
  void setText(const std::string& text) override {
    text_ = text;
    button_->setText(toQString(text));
  }
  void setColours(plat::Colour text, plat::Colour background) override {
    applyColours(button_, QPalette::ButtonText, QPalette::Button, text, background, false);
  }

 private:
  QPushButton* button_;
};

// Painted entirely by the program (kMsgDrawItem), the same whether pressed, focused or not.
class OwnerDrawnButton final : public QAbstractButton {
 public:
  OwnerDrawnButton(QWidget* parent, int id, Notify notify)
      : QAbstractButton(parent), id_(id), notify_(std::move(notify)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const std::unique_ptr<plat::ItemPainter> itemPainter =
        makeItemPainter(painter, palette(), screenPixelsPerInchY());
    plat::DrawItem item{
        id_, plat::DrawAction::DrawEntire, {0, 0, width(), height()}, itemPainter.get()};
    notify_({plat::kMsgDrawItem, static_cast<uint64_t>(id_), reinterpret_cast<intptr_t>(&item)});
  }

 private:
  const int id_;
  const Notify notify_;
};

class OwnerDrawControl final : public Control {
 public:
  OwnerDrawControl(QWidget* client, const plat::ControlSpec& spec, const Notify& notify)
      : Control(spec), button_(new OwnerDrawnButton(client, spec.id, notify)) {
    button_->setFocusPolicy(focusPolicy(spec));
    QObject::connect(button_, &QAbstractButton::clicked, button_, [notify, id = spec.id] {
      notify(plat::commandMessage(id, plat::kNotifyClicked, id));
    });
  }
  QWidget* widget() const override { return button_; }
  void setText(const std::string& text) override {
    text_ = text;
    button_->update();
  }

 private:
  OwnerDrawnButton* button_;
};

// --- option buttons
// A click checks the option and clears the others of its group, then the command follows; the
// program's own setChecked touches only the one option.
class OptionButton final : public QRadioButton {
 public:
  using Group = std::vector<OptionButton*>;
  OptionButton(QWidget* parent, std::shared_ptr<Group> group)
      : QRadioButton(parent), group_(std::move(group)) {
    setAutoExclusive(false);
    group_->push_back(this);
  }
  const std::shared_ptr<Group>& group() const { return group_; }

 protected:
  void nextCheckState() override {
    for (OptionButton* option : *group_) option->setChecked(option == this);
  }

 private:
  std::shared_ptr<Group> group_;
};

class RadioControl final : public Control {
 public:
  RadioControl(QWidget* client, const plat::ControlSpec& spec, const Notify& notify,
               std::shared_ptr<OptionButton::Group> group)
      : Control(spec), option_(new OptionButton(client, std::move(group))) {
    option_->setText(toQString(spec.text));
    option_->setFocusPolicy(focusPolicy(spec));
    QObject::connect(option_, &QAbstractButton::clicked, option_, [notify, id = spec.id] {
      notify(plat::commandMessage(id, plat::kNotifyClicked, id));
    });
  }
  QWidget* widget() const override { return option_; }
  const std::shared_ptr<OptionButton::Group>& group() const { return option_->group(); }
  void setText(const std::string& text) override {
    text_ = text;
    option_->setText(toQString(text));
  }
  void setChecked(bool checked) override { option_->setChecked(checked); }
  bool isChecked() const override { return option_->isChecked(); }
  // The background fills the whole control: a square of that colour around the check mark.
  void setColours(plat::Colour text, plat::Colour background) override {
    applyColours(option_, option_->foregroundRole(), option_->backgroundRole(), text, background,
                 true);
  }

 private:
  OptionButton* option_;
};

// --- text box
class EditControl final : public Control {
 public:
  EditControl(QWidget* client, const plat::ControlSpec& spec, const Notify& notify)
      : Control(spec), edit_(new QLineEdit(client)), readOnly_(spec.flags & plat::kFlagReadOnly) {
    edit_->setFrame(spec.flags & plat::kFlagClientEdge);
    edit_->setReadOnly(readOnly_);
    edit_->setFocusPolicy(focusPolicy(spec));
    setColours(plat::kSystemColour, plat::kSystemColour);
    setText(spec.text);
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [notify, id = spec.id] {
      notify(plat::commandMessage(id, plat::kNotifyTextChange, id));
    });
  }
  QWidget* widget() const override { return edit_; }
  void setText(const std::string& text) override {
    edit_->setText(toQString(text));
    edit_->setCursorPosition(0);  // show the beginning of a long text
  }
  std::string text() const override { return edit_->text().toStdString(); }
  // A read-only box shows the face colour of a button, not the white of a writable one.
  void setColours(plat::Colour text, plat::Colour background) override {
    if (readOnly_ && background < 0) {
      background = fromQColor(edit_->palette().color(QPalette::Window));
    }
    applyColours(edit_, QPalette::Text, QPalette::Base, text, background, false);
  }

 private:
  QLineEdit* edit_;
  const bool readOnly_;
};

// --- slider and scroll bar
// The thumb drag gives thumb-track, the release thumb-position and then end; steps (arrows,
// clicks in the channel, keys) give their line/page/edge codes and end when the button or key
// is released.
template <class Base>
class ScrollWidget final : public Base {
 public:
  ScrollWidget(QWidget* parent, int id, Notify notify, bool wheelSteps)
      : Base(Qt::Horizontal, parent), id_(id), notify_(std::move(notify)), wheelSteps_(wheelSteps) {
    QObject::connect(this, &QAbstractSlider::sliderMoved, this,
                     [this](int position) { send(plat::kScrollThumbTrack, position); });
    QObject::connect(this, &QAbstractSlider::sliderReleased, this,
                     [this] { send(plat::kScrollThumbPosition, this->sliderPosition()); });
    QObject::connect(this, &QAbstractSlider::actionTriggered, this,
                     [this](int action) { onAction(action); });
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    Base::mouseReleaseEvent(event);
    endSteps();
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    Base::keyReleaseEvent(event);
    if (!event->isAutoRepeat()) endSteps();
  }
  // A slider steps by lines under the wheel; a scroll bar leaves the wheel to its window.
  void wheelEvent(QWheelEvent* event) override {
    if (!wheelSteps_) {
      event->ignore();
      return;
    }
    wheeling_ = true;
    Base::wheelEvent(event);
    wheeling_ = false;
  }

 private:
  void onAction(int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub:
        return send(plat::kScrollLineLeft, 0);
      case QAbstractSlider::SliderSingleStepAdd:
        return send(plat::kScrollLineRight, 0);
      case QAbstractSlider::SliderPageStepSub:
        return send(plat::kScrollPageLeft, 0);
      case QAbstractSlider::SliderPageStepAdd:
        return send(plat::kScrollPageRight, 0);
      case QAbstractSlider::SliderToMinimum:
        return send(plat::kScrollLeft, 0);
      case QAbstractSlider::SliderToMaximum:
        return send(plat::kScrollRight, 0);
      case QAbstractSlider::SliderMove:
        // The thumb drag reports through sliderMoved; here only the wheel's moves arrive, with
        // the new position already set and the value not yet.
        if (wheeling_) {
          send(this->sliderPosition() < this->value() ? plat::kScrollLineLeft
                                                      : plat::kScrollLineRight,
               0);
          stepping_ = false;  // the wheel has no release
        }
        return;
      default:
        return;
    }
  }
  void send(uint32_t code, int position) {
    stepping_ = true;
    notify_(plat::hscrollMessage(id_, code, position));
  }
  void endSteps() {
    if (!stepping_) return;
    stepping_ = false;
    notify_(plat::hscrollMessage(id_, plat::kScrollEnd, 0));
  }

  const int id_;
  const Notify notify_;
  const bool wheelSteps_;
  bool wheeling_ = false;
  bool stepping_ = false;
};

// The position the program sets wins: Qt applies the value of an action after its notification,
// and that value is the program's if the program set one.
template <class Widget>
class ScrollControl final : public Control {
 public:
  ScrollControl(QWidget* client, const plat::ControlSpec& spec, const Notify& notify)
      : Control(spec),
        widget_(new Widget(client, spec.id, notify, spec.kind == ControlKind::Slider)) {
    if (spec.kind == ControlKind::Slider) {
      widget_->setFocusPolicy(focusPolicy(spec));
    } else {
      widget_->setFocusPolicy(Qt::NoFocus);
    }
  }
  QWidget* widget() const override { return widget_; }
  void setRange(int minimum, int maximum) override {
    widget_->setRange(minimum, maximum);
    if (kind_ == ControlKind::Slider) {
      widget_->setPageStep(plat::sliderPageStep(minimum, maximum));
    }
  }
  void setPosition(int position) override { widget_->setValue(position); }
  int position() const override { return widget_->sliderPosition(); }
  void setColours(plat::Colour text, plat::Colour background) override {
    applyColours(widget_, widget_->foregroundRole(), widget_->backgroundRole(), text, background,
                 true);
  }

 private:
  Widget* widget_;
};

// --- combobox
// Shows an item's hint after its text in the dropped list; the item's own text (what the edit
// field shows and the program reads) stays as it is.
class HintDelegate final : public QStyledItemDelegate {
 public:
  static constexpr int kHintRole = Qt::UserRole + 1;
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString hint = index.data(kHintRole).toString();
    if (!hint.isEmpty()) option->text += QStringLiteral("   ") + hint;
  }
};

class ComboControl final : public Control {
 public:
  ComboControl(QWidget* client, const plat::ControlSpec& spec, const Notify& notify)
      : Control(spec), box_(new QComboBox(client)) {
    box_->setEditable(true);
    box_->setInsertPolicy(QComboBox::NoInsert);
    box_->setCompleter(nullptr);  // the edit field shows what is typed, nothing more
    box_->setDuplicatesEnabled(true);
    box_->setFocusPolicy(focusPolicy(spec));
    // The rectangle's height includes the dropped list.
    const int fieldHeight = std::min(spec.rect.height, box_->sizeHint().height());
    const int itemHeight = std::max(1, QFontMetrics(box_->font()).height());
    box_->setMaxVisibleItems(std::max(1, (spec.rect.height - fieldHeight) / itemHeight));
    box_->setFixedHeight(fieldHeight);
    box_->setEditText(toQString(spec.text));
    box_->setItemDelegate(new HintDelegate(box_));
    QObject::connect(box_, &QComboBox::activated, box_, [notify, id = spec.id] {
      notify(plat::commandMessage(id, plat::kNotifySelEndOk, id));
    });
    QObject::connect(box_->lineEdit(), &QLineEdit::textEdited, box_, [this, notify, id = spec.id] {
      deselectKeepingText();
      notify(plat::commandMessage(id, plat::kNotifyEditChange, id));
    });
  }
  QWidget* widget() const override { return box_; }
  void setText(const std::string& text) override { box_->setEditText(toQString(text)); }
  std::string text() const override { return box_->currentText().toStdString(); }
  void setColours(plat::Colour text, plat::Colour background) override {
    applyColours(box_, QPalette::Text, QPalette::Base, text, background, false);
    applyColours(box_->view(), QPalette::Text, QPalette::Base, text, background, false);
  }
  // Adding an item selects nothing and leaves the edit field as it is.
  void addItem(const std::string& item) override {
    const QSignalBlocker blocker(box_);
    const int selected = box_->currentIndex();
    const QString field = box_->currentText();
    box_->addItem(toQString(item));
    if (selected < 0) {
      box_->setCurrentIndex(-1);
      box_->setEditText(field);
    }
  }
  void setItemHint(int index, const std::string& hint) override {
    if (index < 0 || index >= box_->count()) return;
    const QString note = toQString(hint);
    box_->setItemData(index, note, HintDelegate::kHintRole);
    box_->setItemData(index, note, Qt::ToolTipRole);
    // The dropped list grows wide enough for the longest text with its hint.
    const QFontMetrics metrics(box_->view()->font());
    const int wanted = metrics.horizontalAdvance(box_->itemText(index) + "   " + note) +
                       4 * metrics.averageCharWidth();
    box_->view()->setMinimumWidth(std::max(box_->view()->minimumWidth(), wanted));
  }
  int itemCount() const override { return box_->count(); }
  std::string itemText(int index) const override {
    return index >= 0 && index < box_->count() ? box_->itemText(index).toStdString()
                                               : std::string();
  }
  void setCurrentItem(int index) override {
    const QSignalBlocker blocker(box_);
    const bool valid = index >= 0 && index < box_->count();
    box_->setCurrentIndex(valid ? index : -1);
    box_->setEditText(valid ? box_->itemText(index) : QString());
  }
  int currentItem() const override { return box_->currentIndex(); }

 private:
  // Typing leaves no list item selected.
  void deselectKeepingText() {
    if (box_->currentIndex() < 0) return;
    const QSignalBlocker blocker(box_);
    QLineEdit* field = box_->lineEdit();
    const QString typed = field->text();
    const int cursor = field->cursorPosition();
    box_->setCurrentIndex(-1);
    field->setText(typed);
    field->setCursorPosition(cursor);
  }

  QComboBox* box_;
};

// --- graphic control
// Shows the program's pixels 1:1. They are 0x00BBGGRR words; the screen wants 0xFFRRGGBB
// (Format_RGB32), so each painted rectangle is converted on its way out.
class GraphicWidget final : public QWidget {
 public:
  explicit GraphicWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: nothing behind to draw
  }
  void bind(plat::PixelSurface surface) {
    surface_ = surface;
    update();
  }

  // Puts `area` of the pixels on screen before returning. A full redraw of the grid shows some
  // 1,800 small boxes one at a time; through repaint() each one also pays for the repaint
  // manager's bookkeeping of the whole window. The pixels go straight into the window's backing
  // store instead, clipped to what of this widget is visible, and just that rectangle is
  // flushed to the window system. Where a control stacked above covers part of the area,
  // repaint() paints both in their order. A window not shown yet (or not exposed) paints
  // everything from the pixels when it appears.
  void showNow(const QRect& area) {
    QWidget* top = window();
    QBackingStore* store = top->backingStore();
    QWindow* handle = top->windowHandle();
    if (!store || !handle || !isVisible() || !handle->isExposed()) return;
    const QRegion visible = QRegion(area & bitmapRect()) & visibleRegion();
    if (visible.isEmpty()) return;
    if (coveredAbove(visible)) {
      repaint(visible);
      return;
    }
    const QPoint offset = mapTo(top, QPoint());
    const QRegion region = visible.translated(offset);
    store->beginPaint(region);
    {
      QPainter painter(store->paintDevice());
      painter.setClipRegion(region);
      painter.translate(offset);
      for (const QRect& part : region.translated(-offset)) paintPixels(painter, part);
    }
    store->endPaint();
    store->flush(region, handle);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    for (const QRect& area : event->region()) {
      const QRect shown = area & bitmapRect();
      if (shown != area) painter.fillRect(area, palette().color(QPalette::Button));
      if (!shown.isEmpty()) paintPixels(painter, shown);
    }
  }

 private:
  // Whether a visible sibling created (or raised) after this widget overlaps `region`.
  bool coveredAbove(const QRegion& region) const {
    const QRegion inParent = region.translated(pos());
    const QObjectList& siblings = parentWidget()->children();
    for (qsizetype i = siblings.indexOf(this) + 1; i < siblings.size(); ++i) {
      const QWidget* sibling = qobject_cast<const QWidget*>(siblings[i]);
      if (sibling && sibling->isVisible() && !sibling->isWindow() &&
          inParent.intersects(sibling->geometry())) {
        return true;
      }
    }
    return false;
  }
  QRect bitmapRect() const {
    return surface_.pixels ? QRect(0, 0, surface_.width, surface_.height) : QRect();
  }
  void paintPixels(QPainter& painter, const QRect& area) {
    const int w = area.width();
    scratch_.resize(static_cast<size_t>(w) * area.height());
    uint32_t* out = scratch_.data();
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const uint32_t* in = surface_.pixels + static_cast<ptrdiff_t>(y) * surface_.width + area.x();
      for (int x = 0; x < w; ++x) {
        const uint32_t p = in[x];
        *out++ = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
      }
    }
    const QImage image(reinterpret_cast<const uchar*>(scratch_.data()), w, area.height(),
                       static_cast<qsizetype>(w) * 4, QImage::Format_RGB32);
    painter.drawImage(area.topLeft(), image);
  }

  plat::PixelSurface surface_;
  std::vector<uint32_t> scratch_;
};

class GraphicControl final : public Control {
 public:
  GraphicControl(QWidget* client, const plat::ControlSpec& spec)
      : Control(spec), graphic_(new GraphicWidget(client)) {
    graphic_->setFocusPolicy(Qt::NoFocus);
  }
  QWidget* widget() const override { return graphic_; }
  void bindGraphic(plat::PixelSurface surface) override { graphic_->bind(surface); }
  void repaintGraphic(const plat::Rect& area) override {
    graphic_->showNow(QRect(area.x, area.y, area.width, area.height));
  }

 private:
  GraphicWidget* graphic_;
};

std::unique_ptr<Control> makeControl(QWidget* client, const plat::ControlSpec& spec,
                                     const Notify& notify, Control* previous) {
  switch (spec.kind) {
    case ControlKind::Label:
      return std::make_unique<LabelControl>(client, spec);
    case ControlKind::PushButton:
      return std::make_unique<PushButtonControl>(client, spec, notify);
    case ControlKind::OwnerDrawButton:
      return std::make_unique<OwnerDrawControl>(client, spec, notify);
    case ControlKind::RadioButton: {
      auto* before = dynamic_cast<RadioControl*>(previous);
      std::shared_ptr<OptionButton::Group> group = before && !(spec.flags & plat::kFlagGroupStart)
                                                       ? before->group()
                                                       : std::make_shared<OptionButton::Group>();
      return std::make_unique<RadioControl>(client, spec, notify, std::move(group));
    }
    case ControlKind::Edit:
      return std::make_unique<EditControl>(client, spec, notify);
    case ControlKind::Slider:
      return std::make_unique<ScrollControl<ScrollWidget<QSlider>>>(client, spec, notify);
    case ControlKind::ScrollBar:
      return std::make_unique<ScrollControl<ScrollWidget<QScrollBar>>>(client, spec, notify);
    case ControlKind::ComboBox:
      return std::make_unique<ComboControl>(client, spec, notify);
    case ControlKind::Graphic:
      return std::make_unique<GraphicControl>(client, spec);
  }
  return nullptr;
}

}  // namespace

void Control::move(plat::Point topLeft) {
  rect_.x = topLeft.x;
  rect_.y = topLeft.y;
  widget()->move(topLeft.x, topLeft.y);
}

std::unique_ptr<Control> createControl(QWidget* client, const plat::ControlSpec& spec,
                                       Notify notify, Control* previous) {
  std::unique_ptr<Control> control = makeControl(client, spec, notify, previous);
  if (!control) return nullptr;
  QWidget* widget = control->widget();
  // A combobox keeps its field height (fixed above): the rest of its rectangle is the list's.
  widget->setGeometry(spec.rect.x, spec.rect.y, spec.rect.width, spec.rect.height);
  widget->show();
  return control;
}

}  // namespace vt::qtb
