#include <algorithm>
#include <initializer_list>

#include "common/number_text.h"
#include "plan/tone_file.h"

namespace vt {

namespace {

constexpr size_t kPrintZone = 14;  // characters

std::string integerText(int32_t value) {
  return numberToText(value, kIntegerDigits);
}
std::string singleText(float value) {
  return numberToText(value, kSingleDigits);
}

// One line: each number followed by its blank; every number but the first starts at the next
// print zone, a whole zone further on when the line already ends on a zone's edge.
void appendLine(std::string& out, std::initializer_list<std::string> numbers) {
  const size_t lineStart = out.size();
  bool first = true;
  for (const std::string& number : numbers) {
    if (!first) out.append(kPrintZone - (out.size() - lineStart) % kPrintZone, ' ');
    out += number;
    out += ' ';
    first = false;
  }
  out += "\r\n";
}

// Where the file-name part's first '.' is, or npos; a '.' in a folder name does not count.
size_t firstDotOfName(const std::string& path) {
  return path.find('.', fileNameStart(path));
}

}  // namespace

std::string formatToneFile(const TonePlan& plan) {
  const PlanParams& params = plan.params;
  std::string out;
  appendLine(out, {integerText(params.dotLengthMs), integerText(params.dotCount),
                   singleText(params.freqSpacingHz), integerText(params.centreFreqHz),
                   integerText(params.repeatDots)});
  // The plan keeps dotCount at most 600; the arrays end there even if something broke that.
  const int lastDot = std::min(params.dotCount, kMaxDot);
  for (int dot = 1; dot <= lastDot; ++dot) {
    appendLine(out, {singleText(plan.tones[dot]), singleText(plan.levels[dot])});
  }
  return out;
}

plat::FileResult saveToneFile(plat::FileSystem& files, const std::string& target,
                              const TonePlan& plan) {
  const plat::FileStatus old = files.status(target);
  // The counterpart of the read-only attribute, which stops even an administrator.
  if (old.readOnly) return plat::FileResult::failure("File is read-only");
  // A pipe or a device under that name is not the operator's file to replace.
  if (old.kind == plat::FileKind::Other) return plat::FileResult::failure("Not a regular file");

  plat::NewFile temporary =
      files.createTemporary(folderOf(target), target.substr(fileNameStart(target)));
  if (!temporary.file) return plat::FileResult::failure(temporary.reason);
  plat::FileResult written = temporary.file->write(formatToneFile(plan));
  const plat::FileResult finished = temporary.file->finish();
  if (written.ok) written = finished;
  temporary.file.reset();
  if (written.ok) written = files.replaceFile(temporary.path, target);
  if (!written.ok) files.removeFile(temporary.path);
  return written;
}

std::string saveTarget(const std::string& chosenPath) {
  return chosenPath.substr(0, firstDotOfName(chosenPath)) + ".txt";
}

plat::FileResult saveUnderChosenName(plat::FileSystem& files, const std::string& chosenPath,
                                     const TonePlan& plan) {
  const plat::FileResult saved = saveToneFile(files, saveTarget(chosenPath), plan);
  if (!saved.ok || firstDotOfName(chosenPath) != std::string::npos) return saved;
  // The chosen name without a '.' is the file the operator agreed to replace: it goes once the
  // pattern is safely in its place, if it is a file that may go (a read-only file stays, as
  // its attribute would keep it on the other system; a pipe, a device or a folder is no file to
  // replace). Whether it goes or not, the pattern is saved.
  const plat::FileStatus chosen = files.status(chosenPath);
  const bool removable = (chosen.kind == plat::FileKind::Regular && !chosen.readOnly) ||
                         chosen.kind == plat::FileKind::Link;
  if (removable) files.removeFile(chosenPath);
  return saved;
}

}  // namespace vt
