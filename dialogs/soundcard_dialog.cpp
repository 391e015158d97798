#include "dialogs/soundcard_dialog.h"

#include <string>
#include <vector>

#include "common/control_ids.h"

namespace vt {

namespace {

constexpr plat::Size kClientSize{237, 60};
constexpr plat::Point kOffsetFromOwner{100, 100};
constexpr plat::Rect kListRect{1, 2, 180, 140};  // the height includes the dropped list
constexpr plat::Rect kOkRect{10, 26, 70, 23};
constexpr int kOkEndCode = 1;

}  // namespace

void SoundcardDialog(plat::Toolkit& toolkit, plat::WaveOutput& wave, plat::WindowId owner,
                     int32_t& outputDeviceIndex) {
  plat::DialogSpec dialog;
  dialog.caption = "Select soundcard";
  dialog.clientSize = kClientSize;
  dialog.placement = plat::Placement::OwnerClientOffset;
  dialog.offset = kOffsetFromOwner;
  dialog.owner = owner;
  dialog.background = plat::rgb(224, 255, 255);
  dialog.toolWindow = true;
  const plat::WindowId window = toolkit.createDialog(dialog);
  toolkit.addControl(window, {plat::ControlKind::ComboBox, ids::kSoundcardList, "", kListRect,
                              plat::kFlagTabStop});
  toolkit.addControl(window, {plat::ControlKind::PushButton, ids::kSoundcardOk, "OK", kOkRect,
                              plat::kFlagTabStop});

  toolkit.runModal(window, [&](plat::WindowId w, const plat::Message& m) {
    if (m.id == plat::kMsgInitDialog) {
      // The list is read afresh at each opening, so devices plugged in since show up. It lists
      // the output devices in the numbering the stream opens them by: position i is device i.
      const std::vector<std::string> names = wave.outputDeviceNames();
      for (const std::string& name : names) toolkit.addItem(w, ids::kSoundcardList, name);
      const int count = toolkit.itemCount(w, ids::kSoundcardList);
      if (count == 0) {
        toolkit.messageBox({"You have no audio output devices!", "Warning",
                            plat::MessageIcon::Exclamation, false});
      } else if (outputDeviceIndex >= 0 && outputDeviceIndex < count) {
        toolkit.setCurrentItem(w, ids::kSoundcardList, outputDeviceIndex);
      }
      return true;
    }
    if (m.id == plat::kMsgCommand && plat::lowWord(m.wParam) == ids::kSoundcardOk) {
      // -1 (nothing selected) is the system's preferred output device.
      outputDeviceIndex = toolkit.currentItem(w, ids::kSoundcardList);
      toolkit.endDialog(w, kOkEndCode);
      return true;
    }
    // Everything else, the close box among it, is the toolkit's default: closing stores nothing.
    return false;
  });
}

}  // namespace vt
