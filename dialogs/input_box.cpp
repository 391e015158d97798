/*
 * Shows a modal prompt with an editable list and returns the text the operator accepted. The
 * window and its controls are built first, then the modal loop passes each message to the box's
 * handler, which sets the starting answer, follows edits and paints the buttons. The answer is
 * kept in a member as it changes, so nothing is read from the controls once the window ends.
 * Accept, Cancel and the system close command first record an end code and then post a close
 * message; handling that message ends the dialog, and the end code decides whether the answer or
 * empty text is returned.
 */
#include "dialogs/input_box.h"

#include <utility>

#include "common/control_ids.h"
#include "dialogs/dialog_units.h"

namespace vt {

namespace {

using plat::rgb;

constexpr plat::Colour kBoxBackground = rgb(139, 197, 197);
constexpr plat::Colour kPromptText = rgb(255, 255, 0);
constexpr plat::Colour kAnswerText = rgb(255, 0, 255);
constexpr plat::Colour kAnswerBackground = rgb(0, 255, 255);

// The box's layout in dialog units.
constexpr plat::Size kBoxSizeDu{200, 70};
constexpr plat::Rect kAnswerDu{10, 42, 100, 60};  // the height includes the dropped list
constexpr plat::Rect kPromptDu{10, 10, 130, 24};
// The buttons form one column: each is 14 units high and starts 16 below the one before, which
// leaves a gap of 2.
constexpr plat::Rect kAcceptDu{150, 10, 40, 14};
constexpr plat::Rect kCancelDu{150, 26, 40, 14};
constexpr plat::Rect kClearDu{150, 42, 40, 14};

struct ButtonLook {
  const char* label;
  plat::Colour text;
  plat::Colour face;
};

// An id that is none of the three gets the look of Clear.
ButtonLook buttonLook(int id) {
  switch (id) {
    case ids::kInputAccept:
      return {"Accept", rgb(0, 0, 0), rgb(255, 255, 0)};
    case ids::kInputCancel:
      return {"Cancel", rgb(255, 255, 0), rgb(255, 0, 0)};
    case ids::kInputClear:
    default:
      return {"Clear", rgb(0, 0, 0), rgb(0, 255, 255)};
  }
}

// The labels' font: 8 points, the height truncated to whole pixels (10 px at 96 dpi).
plat::FontSpec buttonFont(int pixelsPerInchY) {
  // Multiplying before dividing matters in integer arithmetic: 8 / 72 alone would be 0. At 120 dpi
  // the result is 960 / 72 = 13.
  return {"MS Sans Serif", pixelsPerInchY * 8 / 72};
}

// One open box: everything lives in the call that shows it.
class Box {
 public:
  Box(plat::Toolkit& toolkit, std::string initialText)
      : toolkit_(toolkit), initialText_(std::move(initialText)) {}

  // Must run before the modal loop, because initialise works on window_ and on the controls and
  // items added here.
  plat::WindowId create(const std::string& prompt, const std::vector<std::string>& items,
                        const std::string& caption, const std::vector<std::string>& itemHints) {
    // One base serves the frame and all controls, so the layout keeps its proportions when the
    // dialog font changes.
    const DialogBaseUnits base = dialogBaseUnits(toolkit_.fontMetrics(toolkit_.dialogFont()));
    plat::DialogSpec frame;
    frame.caption = caption;
    frame.clientSize = dialogUnitsToPixels(kBoxSizeDu, base);
    frame.placement = plat::Placement::CentredOnWorkArea;
    frame.background = kBoxBackground;
    window_ = toolkit_.createDialog(frame);

    toolkit_.addControl(
        window_,
        {plat::ControlKind::ComboBox, ids::kInputCombo, "", dialogUnitsToPixels(kAnswerDu, base),
         plat::kFlagAutoHScroll | plat::kFlagVScroll | plat::kFlagClientEdge});
    for (size_t i = 0; i < items.size() && !items[i].empty(); ++i) {  // ends at an empty item
      toolkit_.addItem(window_, ids::kInputCombo, items[i]);
      // itemHints may be shorter than items. No item is skipped before the loop ends, so i serves
      // as the list position too.
      if (i < itemHints.size() && !itemHints[i].empty()) {
        toolkit_.setItemHint(window_, ids::kInputCombo, static_cast<int>(i), itemHints[i]);
      }
    }
    toolkit_.addControl(window_, {plat::ControlKind::Label, ids::kInputPrompt, prompt,
                                  dialogUnitsToPixels(kPromptDu, base), plat::kFlagNoPrefix});
    const std::pair<int, plat::Rect> buttons[] = {{ids::kInputAccept, kAcceptDu},
                                                  {ids::kInputCancel, kCancelDu},
                                                  {ids::kInputClear, kClearDu}};
    for (const auto& [id, rect] : buttons) {
      // The window text stays empty: the labels exist only in the painting.
      toolkit_.addControl(window_, {plat::ControlKind::OwnerDrawButton, id, "",
                                    dialogUnitsToPixels(rect, base), plat::kFlagNone});
    }
    return window_;
  }

  // Accepting an empty field also gives empty text, so a caller cannot tell that from a cancel.
  std::string result(int endCode) const {
    // Only an accepted box answers; a cancelled one, or one the desktop ended for its own
    // reasons, gives no answer.
    return endCode == kAccepted ? currentText_ : std::string();
  }

  bool handle(plat::WindowId window, const plat::Message& m) {
    switch (m.id) {
      case plat::kMsgInitDialog:
        initialise();
        return true;
      case plat::kMsgCommand:
        command(plat::lowWord(m.wParam), plat::highWord(m.wParam));
        return false;
      case plat::kMsgSysCommand:
        if (m.wParam != plat::kSysCommandClose) return false;
        // endCode_ starts as accepted, so it has to be changed before the close message is
        // handled; otherwise closing by the system command would return the current text.
        endCode_ = ids::kInputCancelCode;
        toolkit_.postMessage(window, {plat::kMsgClose, 0, 0});
        return true;
      case plat::kMsgClose:
        // Several close messages can be queued, for instance after two quick commands. Only the
        // first one ends the dialog, with the end code held at that moment.
        if (!closing_) {
          closing_ = true;
          toolkit_.endDialog(window, endCode_);
        }
        return true;
      case plat::kMsgDrawItem:
        paintButton(reinterpret_cast<const plat::DrawItem*>(m.lParam));
        return true;
      default:
        return false;
    }
  }

 private:
  static constexpr int kAccepted = 0;

  void initialise() {
    toolkit_.setColours(window_, ids::kInputPrompt, kPromptText, kBoxBackground);
    toolkit_.setColours(window_, ids::kInputCombo, kAnswerText, kAnswerBackground);
    toolkit_.bringToForeground(window_);
    endCode_ = kAccepted;
    closing_ = false;
    // A given initial text takes precedence over the list, whose first item is the fallback.
    // Either way currentText_ is set here as well, so accepting without touching the field returns
    // what it shows. With neither, the answer stays empty.
    if (!initialText_.empty()) {
      toolkit_.setText(window_, ids::kInputCombo, initialText_);  // no list item is selected
      currentText_ = initialText_;
    } else if (toolkit_.itemCount(window_, ids::kInputCombo) > 0) {
      toolkit_.setCurrentItem(window_, ids::kInputCombo, 0);
      currentText_ = toolkit_.itemText(window_, ids::kInputCombo, 0);
    }
    toolkit_.setFocus(window_, ids::kInputCombo);
    // Enter always accepts and Escape always cancels, also while the answer field has the focus.
    toolkit_.setAccelerators(
        window_, {{plat::Key::Enter, ids::kInputAccept}, {plat::Key::Escape, ids::kInputCancel}});
  }

  void command(uint32_t id, uint32_t notification) {
    switch (id) {
      case ids::kInputAccept:
      case ids::kInputCancel:
        // Only the outcome is recorded here; the dialog ends later, when the posted close message
        // reaches handle.
        endCode_ = id == ids::kInputCancel ? ids::kInputCancelCode : kAccepted;
        toolkit_.postMessage(window_, {plat::kMsgClose, 0, 0});
        break;
      case ids::kInputClear:
        toolkit_.setCurrentItem(window_, ids::kInputCombo, -1);  // also empties the edit field
        // The stored answer is what gets returned, so it is emptied along with the field. The box
        // stays open.
        currentText_.clear();
        break;
      case ids::kInputCombo:
        // The answer follows only a confirmed list choice or typing.
        if (notification == plat::kNotifySelEndOk) {
          // A list choice is read from the list by its index, while typing is read from the
          // control's text.
          currentText_ = toolkit_.itemText(window_, ids::kInputCombo,
                                           toolkit_.currentItem(window_, ids::kInputCombo));
        } else if (notification == plat::kNotifyEditChange) {
          currentText_ = toolkit_.text(window_, ids::kInputCombo);
        }
        break;
      default:
        break;
    }
  }

  // The same picture whether pressed or not, and no focus mark: only a full repaint draws.
  static void paintButton(const plat::DrawItem* item) {
    if (item == nullptr || item->painter == nullptr) return;
    if (item->action != plat::DrawAction::DrawEntire) return;
    const ButtonLook look = buttonLook(item->controlId);
    plat::ItemPainter& painter = *item->painter;
    // The face fills the whole rectangle, so it has to come before the label and the edge.
    painter.fillRect(item->rect, look.face);
    painter.drawCentredText(item->rect, look.label, buttonFont(painter.pixelsPerInchY()),
                            look.text);
    painter.drawBumpEdge(item->rect);
  }

  plat::Toolkit& toolkit_;
  const std::string initialText_;
  plat::WindowId window_ = plat::kNoWindow;
  // The answer so far, kept in step by initialise and command; result reads it after the modal
  // loop.
  std::string currentText_;
  int endCode_ = kAccepted;
  bool closing_ = false;
};

}  // namespace

std::string InputBox(plat::Toolkit& toolkit, const std::string& prompt,
                     const std::string& initialText, const std::vector<std::string>& items,
                     const std::string& caption, const std::vector<std::string>& itemHints) {
  // The box is a local that the handler captures by reference, so it has to outlive the modal
  // loop. Its answer is taken only after runModal has delivered the end code.
  Box box(toolkit, initialText);
  const plat::WindowId window = box.create(prompt, items, caption, itemHints);
  const int endCode = toolkit.runModal(
      window, [&box](plat::WindowId w, const plat::Message& m) { return box.handle(w, m); });
  return box.result(endCode);
}

}  // namespace vt
