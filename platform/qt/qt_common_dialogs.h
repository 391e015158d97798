// Message boxes and file dialogs of the Qt desktop. Each runs its own event loop, so every
// window's timers and posted messages go on being delivered while it is open.
#pragma once

#include <string>

#include "platform/modal_stack.h"
#include "platform/toolkit.h"

class QWidget;

namespace vt::qtb {

// No owner: with systemModal it blocks every window of the program, otherwise none. Each is a
// show of `modals`, so that the end of a window it runs inside closes it.
plat::MessageAnswer runMessageBox(const plat::MessageBoxSpec& spec, plat::ModalStack& modals);

// Qt's own file dialog (the same on every desktop and under Xvfb), modal to `owner` when given.
// Returns the chosen file's absolute path, or empty text for cancel.
std::string runFileDialog(QWidget* owner, const plat::FileDialogSpec& spec, bool save,
                          plat::ModalStack& modals);

}  // namespace vt::qtb
