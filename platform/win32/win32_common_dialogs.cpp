// Message boxes, the warning beep and the file dialogs.
#include "platform/win32/win32_toolkit_impl.h"

#include <commdlg.h>

#include <algorithm>

namespace vt::win32 {

namespace {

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
  std::string filter = spec.filterDescription;
  filter += '\0';
  filter += spec.filterPattern;
  filter += '\0';
  filter += '\0';
  return filter;
}

// A dialog box of this thread that the system made (a message box, a file dialog) with that
// caption, the innermost first; nullptr when none is shown.
struct SystemDialogSearch {
  const std::string* caption;
  const Win32Toolkit::Impl* impl;
  HWND found = nullptr;
};

BOOL CALLBACK findSystemDialog(HWND hwnd, LPARAM context) {
  auto* search = reinterpret_cast<SystemDialogSearch*>(context);
  char className[16] = {};
  char caption[256] = {};
  GetClassNameA(hwnd, className, sizeof className);
  GetWindowTextA(hwnd, caption, sizeof caption);
  if (std::string(className) == "#32770" && *search->caption == caption &&
      search->impl->findByHwnd(hwnd) == nullptr) {
    search->found = hwnd;  // the last one found was made last
  }
  return TRUE;
}

HWND systemDialog(const Win32Toolkit::Impl& impl, const std::string& caption) {
  SystemDialogSearch search{&caption, &impl};
  EnumThreadWindows(GetCurrentThreadId(), findSystemDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string runFileDialog(HWND owner, const plat::FileDialogSpec& spec, bool save) {
  const std::string filter = filterText(spec);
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
  if (!chosen) return {};
  file.resize(file.find('\0'));
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

}  // namespace

plat::MessageAnswer Win32Toolkit::messageBox(const plat::MessageBoxSpec& spec) {
  const bool question = spec.buttons == plat::MessageButtons::YesNoDefaultNo;
  // Ended from outside as its close box (or Escape) would end it.
  const plat::ModalStack::Show show = impl_->modals.enter(plat::kNoWindow, [this, spec, question] {
    if (HWND box = systemDialog(*impl_, spec.caption)) EndDialog(box, question ? IDNO : IDOK);
  });
  if (show == plat::ModalStack::kRefused) {
    return question ? plat::MessageAnswer::No : plat::MessageAnswer::Ok;
  }
  impl_->paintPending();  // what the handler drew shows while the box waits
  const UINT modality = spec.systemModal ? MB_TASKMODAL | MB_TOPMOST : MB_APPLMODAL;
  const UINT buttons = question ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
  const int answer = MessageBoxA(nullptr, spec.text.c_str(), spec.caption.c_str(),
                                 buttons | iconFlag(spec.icon) | modality);
  impl_->modals.leave(show);
  if (!question) return plat::MessageAnswer::Ok;
  return answer == IDYES ? plat::MessageAnswer::Yes : plat::MessageAnswer::No;
}

void Win32Toolkit::beep(plat::MessageIcon kind) {
  MessageBeep(kind == plat::MessageIcon::None ? MB_OK : iconFlag(kind));
}

std::string Win32Toolkit::openFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  return fileDialog(owner, spec, false);
}

std::string Win32Toolkit::saveFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  return fileDialog(owner, spec, true);
}

std::string Win32Toolkit::fileDialog(WindowId owner, const plat::FileDialogSpec& spec, bool save) {
  // Ended from outside as its Cancel button would end it.
  const plat::ModalStack::Show show = impl_->modals.enter(plat::kNoWindow, [this, spec] {
    if (HWND dialog = systemDialog(*impl_, spec.title))
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  if (show == plat::ModalStack::kRefused) return {};
  impl_->paintPending();
  const Window* w = impl_->find(owner);
  std::string chosen = runFileDialog(w ? w->hwnd : nullptr, spec, save);
  impl_->modals.leave(show);
  return chosen;
}

}  // namespace vt::win32
