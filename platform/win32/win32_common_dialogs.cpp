// Message boxes, the warning beep and the file dialogs.
#include "platform/win32/win32_toolkit_impl.h"

#include <commdlg.h>

#include <algorithm>

namespace vt::win32 {

namespace {

// Translates the program's message box and file dialog requests into the system's modal calls and
// turns their results into plain answers or paths. Message boxes and both file dialogs call
// paintPending() first, since the caller is held until the user answers and drawing already
// requested would otherwise not show. The two file dialogs differ only in the last argument to
// runFileDialog(), which fills one OPENFILENAMEA for both.
UINT iconFlag(plat::MessageIcon icon) {
  switch (icon) {
    case plat::MessageIcon::Information:
      return MB_ICONINFORMATION;
    case plat::MessageIcon::Exclamation:
      return MB_ICONEXCLAMATION;
    case plat::MessageIcon::Stop:
      return MB_ICONHAND;
    case plat::MessageIcon::None:
      break;
  }
  return 0;
}

// "description" NUL "pattern" NUL NUL.
std::string filterText(const plat::FileDialogSpec& spec) {
  // The NULs are appended as single characters because a std::string counts them in its length;
  // inside a C string they would end the text early. The last one closes the list of pairs.
  std::string filter = spec.filterDescription;
  filter += '\0';
  filter += spec.filterPattern;
  filter += '\0';
  filter += '\0';
  return filter;
}

std::string runFileDialog(HWND owner, const plat::FileDialogSpec& spec, bool save) {
  const std::string filter = filterText(spec);
  // Zero-filled, so the dialog opens with no file name proposed and the first NUL marks the end of
  // the returned path.
  std::string file(kFileNameChars, '\0');
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = spec.initialDirectory.empty() ? nullptr : spec.initialDirectory.c_str();
  dialog.lpstrTitle = spec.title.c_str();
  dialog.lpstrDefExt = spec.defaultExtension.empty() ? nullptr : spec.defaultExtension.c_str();
  dialog.Flags = OFN_LONGNAMES;
  if (spec.mustExist) dialog.Flags |= OFN_FILEMUSTEXIST;
  if (spec.overwritePrompt) dialog.Flags |= OFN_OVERWRITEPROMPT;
  if (!save) dialog.Flags |= OFN_HIDEREADONLY;
  const BOOL chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  // Cancel and an error both give an empty string, so the caller can't tell them apart.
  if (!chosen) return {};
  file.resize(file.find('\0'));
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

}  // namespace

plat::MessageAnswer Win32Toolkit::messageBox(const plat::MessageBoxSpec& spec) {
  impl_->paintPending();  // what the handler drew shows while the box waits
  const UINT modality = spec.systemModal ? MB_TASKMODAL | MB_TOPMOST : MB_APPLMODAL;
  const bool question = spec.buttons == plat::MessageButtons::YesNoDefaultNo;
  const UINT buttons = question ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
  const int answer = MessageBoxA(nullptr, spec.text.c_str(), spec.caption.c_str(),
                                 buttons | iconFlag(spec.icon) | modality);
  if (!question) return plat::MessageAnswer::Ok;
  // Anything but IDYES, a failed call included, counts as No, which is also the default button.
  return answer == IDYES ? plat::MessageAnswer::Yes : plat::MessageAnswer::No;
}

void Win32Toolkit::beep(plat::MessageIcon kind) {
  MessageBeep(kind == plat::MessageIcon::None ? MB_OK : iconFlag(kind));
}

std::string Win32Toolkit::openFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  impl_->paintPending();
  const Window* w = impl_->find(owner);
  return runFileDialog(w ? w->hwnd : nullptr, spec, false);
}

std::string Win32Toolkit::saveFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  impl_->paintPending();
  const Window* w = impl_->find(owner);
  return runFileDialog(w ? w->hwnd : nullptr, spec, true);
}

}  // namespace vt::win32
