// The controls of a Qt dialog, one class per ControlKind behind one interface, so that the
// toolkit addresses every control alike. A call that means nothing for a kind does nothing or
// gives an empty answer, as platform/toolkit.h asks for controls of another kind.
//
// Notifications reach `Notify` as the messages of platform/messages.h, built here and delivered
// by the toolkit (which applies the dialog rules); a control never decides what its message
// does.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/toolkit.h"

class QWidget;

namespace vt::qtb {

using Notify = std::function<void(const plat::Message&)>;

class Control {
 public:
  explicit Control(const plat::ControlSpec& spec)
      : kind_(spec.kind), id_(spec.id), flags_(spec.flags), rect_(spec.rect), text_(spec.text) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Owned by the dialog's client area (Qt parent): it goes with the window.
  virtual QWidget* widget() const = 0;
  plat::ControlKind kind() const { return kind_; }
  int id() const { return id_; }
  uint32_t flags() const { return flags_; }
  // The rectangle the program gave, at the control's current position.
  plat::Rect rect() const { return rect_; }
  void move(plat::Point topLeft);

  virtual void setText(const std::string& text) { text_ = text; }
  virtual std::string text() const { return text_; }
  virtual void setChecked(bool) {}
  virtual bool isChecked() const { return false; }
  virtual void setColours(plat::Colour, plat::Colour) {}
  virtual void setRange(int, int) {}
  virtual void setPosition(int) {}
  virtual int position() const { return 0; }
  virtual void addItem(const std::string&) {}
  virtual void setItemHint(int, const std::string&) {}
  virtual int itemCount() const { return 0; }
  virtual std::string itemText(int) const { return {}; }
  virtual void setCurrentItem(int) {}
  virtual int currentItem() const { return -1; }
  virtual void bindGraphic(plat::PixelSurface) {}
  virtual void repaintGraphic(const plat::Rect&) {}

 protected:
  const plat::ControlKind kind_;
  const int id_;
  const uint32_t flags_;
  plat::Rect rect_;
  std::string text_;
};

// Makes the control as a child of `client` at spec.rect. `previous` is the control created just
// before it in the same window (nullptr for the first): an option button joins the group of an
// option created right before it unless it has kFlagGroupStart.
std::unique_ptr<Control> createControl(QWidget* client, const plat::ControlSpec& spec,
                                       Notify notify, Control* previous);

}  // namespace vt::qtb
