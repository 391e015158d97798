/*
 * Puts the file dialogs and message boxes around loading and saving the shared tone plan. Opening
 * changes the plan first and then brings the views and the parameter boxes into line with it;
 * saving leaves both alone. An empty path from either dialog ends the command before a file is
 * touched. The constructor's arguments are held as references, so they must outlive this object.
 */
#include "app/tone_file_commands.h"

#include <filesystem>
#include <system_error>

#include "plan/parameter_boxes.h"

namespace vt {

namespace {

const char* const kSaveCaption = "Save to file";

// The process's current directory now (it can change between commands); empty when unknown.
std::string currentDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

}  // namespace

ToneFileCommands::ToneFileCommands(plat::Toolkit& toolkit, const plat::WindowId& window,
                                   TonePlan& plan, PlanViews& views, plat::FileSystem& files)
    : toolkit_(toolkit), window_(window), plan_(plan), views_(views), files_(files) {}

void ToneFileCommands::onOpen() {
  plat::FileDialogSpec spec;
  spec.title = "Choose tone file";
  spec.filterDescription = "text-Files (*.txt)";
  spec.filterPattern = "*.txt";
  spec.defaultExtension = "txt";
  spec.mustExist = true;
  spec.initialDirectory = currentDirectory();
  const std::string path = toolkit_.openFileDialog(window_, spec);
  // The order of the tests matters: an empty path never reaches loadToneFile, and a failed load
  // leaves before anything is redrawn.
  if (path.empty() || !loadToneFile(files_, path, plan_)) return;
  views_.fullRedraw();
  writeParameterBoxes(toolkit_, window_, plan_.params);
}

void ToneFileCommands::onSave() {
  plat::FileDialogSpec spec;
  spec.title = "Save file as:";
  spec.filterDescription = "Text file(.txt)";
  spec.filterPattern = "*.txt";
  spec.overwritePrompt = true;
  spec.initialDirectory = currentDirectory();
  const std::string path = toolkit_.saveFileDialog(window_, spec);
  if (path.empty()) return;
  // Used for the existence check and the messages; the save below is still handed the path as
  // chosen.
  const std::string target = saveTarget(path);
  plat::MessageBoxSpec box;
  box.caption = kSaveCaption;
  box.systemModal = true;
  if (target != path && files_.status(target).kind != plat::FileKind::None) {
    // The dialog asked only about the name it was given.
    box.text = target + " already exists. Replace it?";
    box.icon = plat::MessageIcon::Exclamation;
    box.buttons = plat::MessageButtons::YesNoDefaultNo;
    if (toolkit_.messageBox(box) != plat::MessageAnswer::Yes) return;
  }
  const plat::FileResult saved = saveUnderChosenName(files_, path, plan_);
  if (saved.ok) return;
  // After a Yes the box still holds the question, so text, icon and buttons are all set anew.
  box.text = "Could not save " + target + ": " + saved.reason;
  box.icon = plat::MessageIcon::Stop;
  box.buttons = plat::MessageButtons::Ok;
  toolkit_.messageBox(box);
}

}  // namespace vt
