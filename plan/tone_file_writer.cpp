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

bool saveToneFile(plat::FileSystem& files, const std::string& target, const TonePlan& plan) {
  const std::string text = formatToneFile(plan);
  plat::NewFile temporary =
      files.createTemporary(folderOf(target), target.substr(fileNameStart(target)));
  if (!temporary.file) return false;
  const bool written = temporary.file->write(text) && temporary.file->finish();
  temporary.file.reset();
  if (written && files.replaceFile(temporary.path, target)) return true;
  files.removeFile(temporary.path);
  return false;
}

bool saveUnderChosenName(plat::FileSystem& files, const std::string& chosenPath,
                         const TonePlan& plan) {
  const size_t firstDot = chosenPath.find('.', fileNameStart(chosenPath));
  if (firstDot != std::string::npos) {
    return saveToneFile(files, chosenPath.substr(0, firstDot) + ".txt", plan);
  }
  if (!saveToneFile(files, chosenPath + ".txt", plan)) return false;
  files.removeFile(chosenPath);
  return true;
}

}  // namespace vt
