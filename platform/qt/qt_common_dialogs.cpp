#include "platform/qt/qt_common_dialogs.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace vt::qtb {

namespace {

QMessageBox::Icon toQIcon(plat::MessageIcon icon) {
  switch (icon) {
    case plat::MessageIcon::Information:
      return QMessageBox::Information;
    case plat::MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case plat::MessageIcon::Stop:
      return QMessageBox::Critical;
    case plat::MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// QFileDialog filters on the patterns in the last pair of parentheses of a filter. A description
// that ends with its pattern in parentheses ("text-Files (*.txt)") is given as it is and shown
// whole; any other gets the pattern appended, and the dialog is told to show the text before it
// only, so that the operator sees the description exactly as given ("Text file(.txt)").
struct NameFilter {
  QString text;
  bool hideAppendedPattern = false;
};

NameFilter nameFilter(const plat::FileDialogSpec& spec) {
  const QString description = QString::fromStdString(spec.filterDescription);
  const QString pattern = QString::fromStdString(spec.filterPattern);
  if (pattern.isEmpty() || description.endsWith("(" + pattern + ")")) return {description};
  return {description + " (" + pattern + ")", true};
}

}  // namespace

plat::MessageAnswer runMessageBox(const plat::MessageBoxSpec& spec, plat::ModalStack& modals) {
  const bool yesNo = spec.buttons == plat::MessageButtons::YesNoDefaultNo;
  const plat::MessageAnswer closed = yesNo ? plat::MessageAnswer::No : plat::MessageAnswer::Ok;
  QMessageBox box(toQIcon(spec.icon), QString::fromStdString(spec.caption),
                  QString::fromStdString(spec.text).replace("\r\n", "\n"),
                  yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  if (yesNo) {
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
  }
  // Ended from outside as its close box would end it: no button clicked.
  const plat::ModalStack::Show show = modals.enter(plat::kNoWindow, [&box] { box.reject(); });
  if (show == plat::ModalStack::kRefused) return closed;
  if (spec.systemModal) {
    box.exec();
  } else {
    // exec() would make the box application-modal; a box without an owner blocks no window.
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
  }
  modals.leave(show);
  if (!yesNo) return closed;
  return box.clickedButton() == box.button(QMessageBox::Yes) ? plat::MessageAnswer::Yes
                                                             : plat::MessageAnswer::No;
}

std::string runFileDialog(QWidget* owner, const plat::FileDialogSpec& spec, bool save,
                          plat::ModalStack& modals) {
  const NameFilter filter = nameFilter(spec);
  QFileDialog dialog(owner, QString::fromStdString(spec.title),
                     QString::fromStdString(spec.initialDirectory), filter.text);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails, filter.hideAppendedPattern);
  dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(spec.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !spec.overwritePrompt);
  std::string suffix = spec.defaultExtension;
  if (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
  dialog.setDefaultSuffix(QString::fromStdString(suffix));
  dialog.selectFile(QString());
  const plat::ModalStack::Show show = modals.enter(plat::kNoWindow, [&dialog] { dialog.reject(); });
  if (show == plat::ModalStack::kRefused) return {};
  const int result = dialog.exec();
  modals.leave(show);
  if (result != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
  return QFileInfo(chosen.front()).absoluteFilePath().toStdString();
}

}  // namespace vt::qtb
