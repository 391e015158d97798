// The sound card dialog on the simulated desktop: the list of output devices, the preselection,
// and what OK and the close box store.
#include "dialogs/soundcard_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/control_ids.h"
#include "platform/sim/sim_desktop.h"

namespace vt {
namespace {

using plat::WindowId;

// Drives the sound card dialog from test code and checks what it shows and what it leaves in
// outputDeviceIndex. Each test sets up the simulated devices and the stored index, then calls
// choose() with a function that inspects and operates the open dialog. The dialog writes its
// result into the fixture's index, so the outcome is checked after choose() returns. A test can
// open the dialog more than once, and the index carries over from one opening to the next.
class SoundcardDialogTest : public ::testing::Test {
 protected:
  SoundcardDialogTest() {
    plat::DialogSpec mainWindow;
    mainWindow.caption = "main";
    mainWindow.clientSize = {800, 600};
    owner = ui().createDialog(mainWindow);
    ui().beginModal(owner, [](WindowId, const plat::Message&) { return false; });
    desk.wave().setOutputDevices({"A", "B", "C"});
  }

  // Opens the dialog; `act` plays the operator while it is open.
  void choose(const std::function<void(WindowId)>& act) {
    // Registered before the dialog is constructed, because the constructor returns only when the
    // dialog has closed. That also keeps the references captured here valid while the function
    // runs.
    ui().onNextModal([&](WindowId w) {
      // Set before act runs, since list() looks the control up through this id.
      dialog = w;
      act(w);
    });
    SoundcardDialog(ui(), desk.wave(), owner, outputDeviceIndex);
    EXPECT_EQ(ui().unscriptedModals(), 0) << "the dialog did not close by itself";
  }
  // Meant for use inside act: the control is dereferenced unchecked, and dialog names a window
  // only once choose() has set it.
  const sim::SimToolkit::Control& list() { return *ui().control(dialog, ids::kSoundcardList); }
  sim::SimToolkit& ui() { return desk.toolkit(); }

  sim::SimDesktop desk;
  WindowId owner = plat::kNoWindow;
  WindowId dialog = plat::kNoWindow;
  int32_t outputDeviceIndex = 0;
};

TEST_F(SoundcardDialogTest, ListsTheOutputDevicesInOrderAndStoresTheChosenPosition) {
  choose([&](WindowId w) {
    EXPECT_EQ(list().items, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(list().currentItem, 0) << "first opening preselects position 0";
    EXPECT_FALSE(ui().window(owner)->enabled) << "the main window is disabled meanwhile";
    ui().chooseItem(w, ids::kSoundcardList, 2);
    ui().click(w, ids::kSoundcardOk);
  });
  EXPECT_EQ(outputDeviceIndex, 2);
  EXPECT_TRUE(ui().window(owner)->enabled);
  EXPECT_TRUE(ui().messageBoxes().empty());

  // Reopening preselects the stored position, and reads the list afresh.
  desk.wave().setOutputDevices({"A", "B", "C", "D"});
  choose([&](WindowId w) {
    EXPECT_EQ(list().items.size(), 4u);
    EXPECT_EQ(list().currentItem, 2);
    ui().closeBox(w);
  });
  EXPECT_EQ(outputDeviceIndex, 2);
}

TEST_F(SoundcardDialogTest, OkWithNothingSelectedStoresThePreferredDevice) {
  // With three devices the valid positions are 0 to 2, so 3 is the first one past the end.
  for (int32_t stored : {-1, 3, 7}) {  // none, and positions beyond the list
    outputDeviceIndex = stored;
    choose([&](WindowId w) {
      EXPECT_EQ(list().currentItem, -1) << stored;
      ui().click(w, ids::kSoundcardOk);
    });
    // 3 and 7 turning into -1 show that OK writes the list's own selection, not the index passed
    // in.
    EXPECT_EQ(outputDeviceIndex, -1) << stored;
  }
}

TEST_F(SoundcardDialogTest, TheCloseBoxKeepsThePreviousChoice) {
  outputDeviceIndex = 1;
  choose([&](WindowId w) {
    // Moves the selection off the stored 1 first, so a dialog that stored on selection would leave
    // 2 here.
    ui().chooseItem(w, ids::kSoundcardList, 2);
    ui().closeBox(w);
  });
  EXPECT_EQ(outputDeviceIndex, 1);
}

TEST_F(SoundcardDialogTest, WithNoOutputDevicesItWarnsAndStaysOpenWithAnEmptyList) {
  desk.wave().setOutputDevices({});
  choose([&](WindowId w) {
    // The warning is already recorded when act starts, so it comes before the operator can do
    // anything. ASSERT also guards the [0] below.
    ASSERT_EQ(ui().messageBoxes().size(), 1u);
    const plat::MessageBoxSpec& box = ui().messageBoxes()[0].spec;
    EXPECT_EQ(box.text, "You have no audio output devices!");
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.icon, plat::MessageIcon::Exclamation);
    EXPECT_TRUE(ui().exists(w));
    EXPECT_TRUE(list().items.empty());
    ui().click(w, ids::kSoundcardOk);
  });
  // The index started at 0, so OK on an empty list does overwrite it.
  EXPECT_EQ(outputDeviceIndex, -1);
}

TEST_F(SoundcardDialogTest, Layout) {
  choose([&](WindowId w) {
    const sim::SimToolkit::Window* d = ui().window(w);
    EXPECT_EQ(d->spec.caption, "Select soundcard");
    EXPECT_EQ(d->spec.clientSize, (plat::Size{237, 60}));
    EXPECT_EQ(d->spec.placement, plat::Placement::OwnerClientOffset);
    EXPECT_EQ(d->spec.offset, (plat::Point{100, 100}));
    EXPECT_EQ(d->spec.owner, owner);
    EXPECT_TRUE(d->spec.toolWindow);
    EXPECT_TRUE(d->spec.systemMenu);
    EXPECT_EQ(d->spec.background, plat::rgb(224, 255, 255));
    // ASSERT, because the checks below index both controls.
    ASSERT_EQ(d->controls.size(), 2u);
    EXPECT_EQ(d->controls[0].spec.id, ids::kSoundcardList);
    EXPECT_EQ(d->controls[0].spec.kind, plat::ControlKind::ComboBox);
    // Reaches down to y = 142, well past the 60-high client area, while the button ends at 49.
    EXPECT_EQ(d->controls[0].rect, (plat::Rect{1, 2, 180, 140}));
    EXPECT_EQ(d->controls[1].spec.id, ids::kSoundcardOk);
    EXPECT_EQ(d->controls[1].spec.kind, plat::ControlKind::PushButton);
    EXPECT_EQ(d->controls[1].text, "OK");
    EXPECT_EQ(d->controls[1].rect, (plat::Rect{10, 26, 70, 23}));
    for (const sim::SimToolkit::Control& c : d->controls) {
      EXPECT_NE(c.spec.flags & plat::kFlagTabStop, 0u) << c.spec.id;
      EXPECT_EQ(c.textColour, plat::kSystemColour) << c.spec.id;
    }
    ui().closeBox(w);
  });
}

}  // namespace
}  // namespace vt
