// The input box on the simulated desktop: what it shows, what each way of closing it returns,
// and how its buttons are painted.
#include "dialogs/input_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/control_ids.h"
#include "dialogs/dialog_units.h"
#include "platform/sim/sim_desktop.h"

namespace vt {
namespace {

using plat::Key;
using plat::rgb;
using plat::WindowId;

// The index of each item equals its port number because "none" holds place 0: choosing item 2
// gives "COM2", and item 4 gives "COM4".
const std::vector<std::string> kPorts = {"none", "COM1", "COM2", "COM3", "COM4",
                                         "COM5", "COM6", "COM7", "COM8", "COM9"};

// ask() registers the operator's actions, opens the box on the fixture's desktop and returns the
// answer. The callback stores the window id in `dialog` before it runs `act`, which is how combo()
// finds the open box from inside a test's lambda.
class InputBoxTest : public ::testing::Test {
 protected:
  // Shows the box; `act` plays the operator while it is open.
  std::string ask(const std::string& initialText, const std::function<void(WindowId)>& act,
                  const std::vector<std::string>& items = kPorts,
                  const std::string& prompt = "Select comport for PTT control") {
    // Registered before InputBox is called, since that call returns only once the box is closed.
    // The lambda captures `act` by reference, which holds because it runs while ask() is still on
    // the stack.
    ui().onNextModal([&](WindowId box) {
      dialog = box;
      act(box);
    });
    const std::string answer = InputBox(ui(), prompt, initialText, items, "PTT control");
    EXPECT_EQ(ui().unscriptedModals(), 0) << "the box did not close by itself";
    return answer;
  }

  sim::SimToolkit& ui() { return desk.toolkit(); }
  // Looks the combo up anew through `dialog` on each call, so it belongs inside an `act` callback,
  // after ask() has stored the id and while the box is open.
  const sim::SimToolkit::Control& combo() { return *ui().control(dialog, ids::kInputCombo); }

  sim::SimDesktop desk;
  // Overwritten by each ask(), so a test that opens two boxes in turn reads the newer one.
  WindowId dialog = plat::kNoWindow;
};

TEST_F(InputBoxTest, EachWayOfClosingReturnsTheAnswerOrNothing) {
  // The lambdas take the toolkit as a parameter and capture nothing, because each row runs on a
  // desktop of its own that does not exist yet when the table is built.
  const struct {
    const char* name;
    const char* initialText;
    std::function<void(sim::SimToolkit&, WindowId)> act;
    const char* answer;
  } cases[] = {
      {"empty initial text, Accept: the first item", "",
       [](sim::SimToolkit& ui, WindowId w) { ui.click(w, ids::kInputAccept); }, "none"},
      {"initial text, Accept", "COM 0",
       [](sim::SimToolkit& ui, WindowId w) { ui.click(w, ids::kInputAccept); }, "COM 0"},
      {"initial text, Enter", "COM 3",
       [](sim::SimToolkit& ui, WindowId w) { ui.pressKey(w, Key::Enter); }, "COM 3"},
      {"list item, Accept", "COM 0",
       [](sim::SimToolkit& ui, WindowId w) {
         ui.chooseItem(w, ids::kInputCombo, 2);
         ui.click(w, ids::kInputAccept);
       },
       "COM2"},
      {"typing, Enter", "COM 0",
       [](sim::SimToolkit& ui, WindowId w) {
         // "COM12" is not in kPorts, so this row also shows that free text is accepted and not
         // only list items.
         ui.typeText(w, ids::kInputCombo, "COM12");
         ui.pressKey(w, Key::Enter);
       },
       "COM12"},
      {"typing after a list choice wins", "",
       [](sim::SimToolkit& ui, WindowId w) {
         // This row and the next use the same two steps in opposite order: the later one decides
         // the answer, "x" here and "COM4" there.
         ui.chooseItem(w, ids::kInputCombo, 4);
         ui.typeText(w, ids::kInputCombo, "x");
         ui.click(w, ids::kInputAccept);
       },
       "x"},
      {"a list choice after typing wins", "",
       [](sim::SimToolkit& ui, WindowId w) {
         ui.typeText(w, ids::kInputCombo, "x");
         ui.chooseItem(w, ids::kInputCombo, 4);
         ui.pressKey(w, Key::Enter);
       },
       "COM4"},
      {"Clear, Accept", "COM 0",
       [](sim::SimToolkit& ui, WindowId w) {
         ui.click(w, ids::kInputClear);
         ui.click(w, ids::kInputAccept);
       },
       ""},
      {"Escape after a choice", "COM 0",
       [](sim::SimToolkit& ui, WindowId w) {
         ui.chooseItem(w, ids::kInputCombo, 3);
         ui.pressKey(w, Key::Escape);
       },
       ""},
      {"Cancel after typing", "COM 0",
       [](sim::SimToolkit& ui, WindowId w) {
         // "COM5" is also a list item, yet cancelling returns neither it nor the initial "COM 0":
         // the result is the empty string.
         ui.typeText(w, ids::kInputCombo, "COM5");
         ui.click(w, ids::kInputCancel);
       },
       ""},
      {"close box after a choice", "",
       [](sim::SimToolkit& ui, WindowId w) {
         ui.chooseItem(w, ids::kInputCombo, 1);
         ui.closeBox(w);
       },
       ""},
      // With the list dropped one key ends the box, Enter taking the highlighted item first.
      {"Enter with the list dropped", "",
       [](sim::SimToolkit& ui, WindowId w) {
         ui.dropList(w, ids::kInputCombo);
         // Highlighting is not yet choosing. Enter has to take over item 2 and close the box with
         // the same key press, giving "COM2".
         ui.highlightItem(w, ids::kInputCombo, 2);
         ui.pressKey(w, Key::Enter);
       },
       "COM2"},
      {"Enter with the list dropped over the initial text", "COM 0",
       [](sim::SimToolkit& ui, WindowId w) {
         // No item is highlighted by the script and "COM 0" matches none in the list, so Enter has
         // nothing to take over and the field's text stays.
         ui.dropList(w, ids::kInputCombo);
         ui.pressKey(w, Key::Enter);
       },
       "COM 0"},
      {"Escape with the list dropped", "",
       [](sim::SimToolkit& ui, WindowId w) {
         ui.dropList(w, ids::kInputCombo);
         // The counterpart of the Enter row: the highlighted item 5 must not leak into the answer
         // when Escape ends the box.
         ui.highlightItem(w, ids::kInputCombo, 5);
         ui.pressKey(w, Key::Escape);
       },
       ""},
      {"Alt+F4 after typing", "",
       [](sim::SimToolkit& ui, WindowId w) {
         ui.typeText(w, ids::kInputCombo, "COM7");
         ui.pressKey(w, Key::AltF4);
       },
       ""},
  };
  for (const auto& c : cases) {
    // A new desktop for each row keeps selections, text and modal counts of one row out of the
    // next; the fixture's own desktop is not used here.
    sim::SimDesktop fresh;
    fresh.toolkit().onNextModal([&](WindowId w) { c.act(fresh.toolkit(), w); });
    EXPECT_EQ(InputBox(fresh.toolkit(), "prompt", c.initialText, kPorts, "caption"), c.answer)
        << c.name;
    EXPECT_EQ(fresh.toolkit().unscriptedModals(), 0) << c.name << ": the box stayed open";
  }
}

TEST_F(InputBoxTest, OpensWithTheFirstItemOrTheInitialTextAndNoItemSelected) {
  ask("", [&](WindowId) {
    // Checked inside the callback because the controls are looked up in the open box; Cancel then
    // ends it so that ask() can return.
    EXPECT_EQ(combo().currentItem, 0);
    EXPECT_EQ(combo().text, "none");
    ui().click(dialog, ids::kInputCancel);
  });
  ask("COM 0", [&](WindowId) {
    // "COM 0", with a blank, equals no item of kPorts, so the text is shown while the selection
    // stays at -1.
    EXPECT_EQ(combo().currentItem, -1);
    EXPECT_EQ(combo().text, "COM 0");
    ui().click(dialog, ids::kInputCancel);
  });
}

TEST_F(InputBoxTest, ClearEmptiesTheFieldAndTheSelectionAndKeepsTheBoxOpen) {
  const std::string answer = ask("", [&](WindowId w) {
    // The box opened with item 0 selected, so the -1 below proves that Clear removed a real
    // selection and not only the text.
    ui().click(w, ids::kInputClear);
    EXPECT_TRUE(ui().exists(w));
    EXPECT_EQ(combo().currentItem, -1);
    EXPECT_EQ(combo().text, "");
    ui().typeText(w, ids::kInputCombo, "COM6");
    ui().click(w, ids::kInputAccept);
  });
  EXPECT_EQ(answer, "COM6");
}

TEST_F(InputBoxTest, TheListEndsAtTheFirstEmptyItem) {
  ask("",
      [&](WindowId w) {
        // "COM3" stands behind the empty item and must be missing. A failed ASSERT leaves only
        // this lambda, before the Cancel click.
        ASSERT_EQ(combo().items, (std::vector<std::string>{"COM1", "COM2"}));
        ui().click(w, ids::kInputCancel);
      },
      {"COM1", "COM2", "", "COM3"});
}

TEST_F(InputBoxTest, WithNoItemsAndNoInitialTextTheAnswerStartsEmpty) {
  EXPECT_EQ(ask("", [&](WindowId w) { ui().click(w, ids::kInputAccept); }, {}), "");
}

TEST_F(InputBoxTest, AnAmpersandInThePromptIsAPlainCharacter) {
  ask(
      "",
      [&](WindowId w) {
        const sim::SimToolkit::Control* prompt = ui().control(w, ids::kInputPrompt);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->text, "R&D port");
        // The text alone would not show how the ampersand is drawn, so the flag that turns off
        // prefix handling is checked as well.
        EXPECT_NE(prompt->spec.flags & plat::kFlagNoPrefix, 0u);
        ui().click(w, ids::kInputCancel);
      },
      kPorts, "R&D port");
}

TEST_F(InputBoxTest, LayoutFollowsTheDialogFontAndColoursAreApplied) {
  // The simulated dialog font has 6 x 13 base units: 1 du is 1.5 px across and 1.625 px down.
  ask("", [&](WindowId w) {
    const sim::SimToolkit::Window* box = ui().window(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->spec.caption, "PTT control");
    // With the units above, 300 x 114 px matches 200 x 70 du: 200 * 1.5 = 300 and 70 * 1.625 =
    // 113.75, rounded to 114.
    EXPECT_EQ(box->spec.clientSize, (plat::Size{300, 114}));
    EXPECT_EQ(box->spec.placement, plat::Placement::CentredOnWorkArea);
    EXPECT_EQ(box->spec.owner, plat::kNoWindow);
    EXPECT_EQ(box->spec.background, rgb(139, 197, 197));
    EXPECT_EQ(box->focusId, ids::kInputCombo);

    const struct {
      int id;
      plat::ControlKind kind;
      plat::Rect rect;
    } controls[] = {
        {ids::kInputCombo, plat::ControlKind::ComboBox, {15, 68, 150, 98}},  // 97.5 px rounds up
        {ids::kInputPrompt, plat::ControlKind::Label, {15, 16, 195, 39}},
        {ids::kInputAccept, plat::ControlKind::OwnerDrawButton, {225, 16, 60, 23}},
        {ids::kInputCancel, plat::ControlKind::OwnerDrawButton, {225, 42, 60, 23}},
        {ids::kInputClear, plat::ControlKind::OwnerDrawButton, {225, 68, 60, 23}},
    };
    // Must hold before the loop, which pairs the box's controls with the table by index; the
    // table's order is thus the required creation order.
    ASSERT_EQ(box->controls.size(), std::size(controls));
    for (size_t i = 0; i < std::size(controls); ++i) {
      const sim::SimToolkit::Control& c = box->controls[i];
      EXPECT_EQ(c.spec.id, controls[i].id) << "creation order";
      EXPECT_EQ(c.spec.kind, controls[i].kind) << c.spec.id;
      EXPECT_EQ(c.rect, controls[i].rect) << c.spec.id;
      EXPECT_EQ(c.spec.flags & plat::kFlagTabStop, 0u) << c.spec.id;
      if (c.spec.kind == plat::ControlKind::OwnerDrawButton) {
        // The button's own text stays empty: its label appears only through the painting done for
        // kMsgDrawItem.
        EXPECT_EQ(c.text, "") << c.spec.id;
      }
    }
    const sim::SimToolkit::Control* prompt = ui().control(w, ids::kInputPrompt);
    EXPECT_EQ(prompt->textColour, rgb(255, 255, 0));
    EXPECT_EQ(prompt->backgroundColour, rgb(139, 197, 197));
    EXPECT_EQ(combo().textColour, rgb(255, 0, 255));
    EXPECT_EQ(combo().backgroundColour, rgb(0, 255, 255));
    ui().click(w, ids::kInputCancel);
  });
}

// Across, pixels are du * width / 4; down, du * height / 8. With base 6 x 13, 10 du across give 15
// and 42 du down give 68.25, so 68. The 2.5 -> 3 and 262.5 -> 263 cases tell halves going up from
// halves going to the even number.
TEST(DialogUnits, RoundToTheNearestPixelWithHalvesGoingUp) {
  const struct {
    DialogBaseUnits base;
    plat::Rect du;
    plat::Rect px;
  } cases[] = {
      {{6, 13}, {10, 42, 100, 60}, {15, 68, 150, 98}},  // 68.25 -> 68, 97.5 -> 98
      {{5, 13}, {2, 1, 10, 4}, {3, 2, 13, 7}},          // 2.5 -> 3, 1.625 -> 2, 12.5 -> 13
      {{7, 16}, {150, 26, 40, 14}, {263, 52, 70, 28}},  // 262.5 -> 263
      {{8, 16}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialogUnitsToPixels(c.du, c.base), c.px)
        << c.base.widthPx << "x" << c.base.heightPx << " at " << c.du.x << "," << c.du.y;
  }
}

// Records what the box paints for one kMsgDrawItem.
class RecordingPainter final : public plat::ItemPainter {
 public:
  explicit RecordingPainter(int ppi) : ppi_(ppi) {}
  void fillRect(const plat::Rect& r, plat::Colour colour) override {
    // Only size and colour are recorded, not the position, so the expected strings stay
    // independent of where the rectangle lies.
    calls.push_back("fill " + std::to_string(r.width) + "x" + std::to_string(r.height) + " " +
                    std::to_string(colour));
  }
  void drawCentredText(const plat::Rect&, const std::string& text, const plat::FontSpec& f,
                       plat::Colour colour) override {
    calls.push_back("text " + text + " " + std::to_string(colour));
    // Kept apart from `calls` so that the font can be compared by value, field by field, at each
    // resolution.
    font = f;
  }
  void drawBumpEdge(const plat::Rect&) override { calls.push_back("edge"); }
  int pixelsPerInchY() const override { return ppi_; }

  std::vector<std::string> calls;
  plat::FontSpec font;

 private:
  // Fixed by the test, which lets it ask for the font size at a resolution of its choice.
  int ppi_;
};

TEST_F(InputBoxTest, ButtonsArePaintedOnlyWholeWithTheirFaceLabelAndEdge) {
  const struct {
    int id;
    const char* label;
    plat::Colour text, face;
  } buttons[] = {{ids::kInputAccept, "Accept", rgb(0, 0, 0), rgb(255, 255, 0)},
                 {ids::kInputCancel, "Cancel", rgb(255, 255, 0), rgb(255, 0, 0)},
                 {ids::kInputClear, "Clear", rgb(0, 0, 0), rgb(0, 255, 255)}};
  ask("", [&](WindowId w) {
    for (const auto& b : buttons) {
      // On screen: the face colour inside the edge, and the label's strokes in its colour.
      const sim::SimToolkit::Control* c = ui().control(w, b.id);
      // One value per pixel, 60 * 23 = 1380 in all; the size is asserted first because the checks
      // below index into the buffer.
      ASSERT_EQ(c->shown.size(), static_cast<size_t>(60 * 23)) << b.label;
      // Rows follow one another, so 3 * 60 + 3 = 183 is the pixel at x 3, y 3: inside the edge and
      // clear of the centred label. Index 0 is the corner, which the edge must have covered.
      EXPECT_EQ(c->shown[static_cast<size_t>(3 * 60 + 3)], static_cast<uint32_t>(b.face))
          << b.label;
      EXPECT_NE(c->shown[0], static_cast<uint32_t>(b.face)) << b.label << ": no edge";
      EXPECT_NE(std::count(c->shown.begin(), c->shown.end(), static_cast<uint32_t>(b.text)), 0)
          << b.label << ": no label";

      // The font height has to follow the painter's resolution: 10 pixels at 96 per inch, 13 at
      // 120.
      for (const auto& [ppi, pixels] : {std::pair{96, 10}, std::pair{120, 13}}) {
        RecordingPainter painter(ppi);
        plat::DrawItem item{b.id, plat::DrawAction::DrawEntire, {0, 0, 60, 23}, &painter};
        // The message carries the address of `item` as an integer, so `item` and `painter` must
        // outlive the call; the painter's record is read right after it returns.
        EXPECT_TRUE(ui().sendMessage(w, {plat::kMsgDrawItem, static_cast<uint64_t>(b.id),
                                         reinterpret_cast<int64_t>(&item)}));
        // Comparing the whole list also fixes the order: the fill comes first, since it would
        // cover a label or edge painted before it.
        EXPECT_EQ(painter.calls,
                  (std::vector<std::string>{
                      "fill 60x23 " + std::to_string(b.face),
                      std::string("text ") + b.label + " " + std::to_string(b.text), "edge"}));
        EXPECT_EQ(painter.font, (plat::FontSpec{"MS Sans Serif", pixels, 400})) << ppi << " dpi";
      }
      for (plat::DrawAction action : {plat::DrawAction::Focus, plat::DrawAction::Select}) {
        RecordingPainter painter(96);
        plat::DrawItem item{b.id, action, {0, 0, 60, 23}, &painter};
        // The message must still be reported as handled even though nothing is painted for it.
        EXPECT_TRUE(ui().sendMessage(w, {plat::kMsgDrawItem, static_cast<uint64_t>(b.id),
                                         reinterpret_cast<int64_t>(&item)}));
        EXPECT_TRUE(painter.calls.empty()) << b.label << ": a focus or press must not repaint";
      }
    }
    // Last, because the messages above need the window to be open.
    ui().click(w, ids::kInputCancel);
  });
}

}  // namespace
}  // namespace vt
