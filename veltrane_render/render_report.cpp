/*
 * Listens to the sound stream and turns what passed into picture marks and a text summary with
 * warnings. Dots and their sample counts are kept for the first cycle only, while the stream
 * position and the key changes run on through the whole render. Samples are credited to the latest
 * dot and key state, so dot() and keying() must come before the samples they govern, and
 * endCycle() after a cycle's last samples. summaryText() then sorts the recorded dots into the
 * lists that its warnings name.
 */
#include "veltrane_render/render_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "common/number_text.h"
#include "common/rounding.h"

namespace vt::render {

namespace {

constexpr double kNyquistHz = kSampleRateHz / 2.0;
constexpr int kBufferSamples = 64;

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string seconds(int64_t samples) {
  return fixed(static_cast<double>(samples) / kSampleRateHz, 3) + " s";
}

// "dot 3", "dots 3, 4 and 0", "dots 4 to 600 and 0": runs of three or more as ranges, in the
// order the cycle sends them.
std::string dotList(const std::vector<int32_t>& dots) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < dots.size();) {
    size_t j = i;
    while (j + 1 < dots.size() && dots[j + 1] == dots[j] + 1) ++j;
    // j is the last index of the run: {4, 5, 6, 0} gives i = 0, j = 2 and "4 to 6", while {3, 4,
    // 0} stops at j = 1 and stays single numbers. A repeated or falling dot ends the run.
    if (j >= i + 2) {
      parts.push_back(std::to_string(dots[i]) + " to " + std::to_string(dots[j]));
    } else {
      for (size_t k = i; k <= j; ++k) parts.push_back(std::to_string(dots[k]));
    }
    i = j + 1;
  }
  // The plural goes by the number of dots, not of parts: a lone range still reads "dots 4 to 6".
  std::string text = dots.size() == 1 ? "dot " : "dots ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

bool sounds(const DotSound& d) {
  // An infinite gain passes too; summaryText() tells it apart afterwards.
  return d.gain != 0;
}

// A dot that sounds a tone: its gain is neither 0 (past the pattern) nor infinite (level code
// 0, silence), and its frequency is not the held level of a dot without a tone.
bool sendsTone(const DotSound& d) {
  return sounds(d) && std::isfinite(d.gain) && d.freqHz != 0;
}

float toneOf(const TonePlan& plan, int32_t dot) {
  // A dot outside the table reads as 0, the same as one without a tone.
  return dot >= 0 && dot <= kMaxDot ? plan.tones[static_cast<size_t>(dot)] : 0;
}

}  // namespace

void RenderReport::dot(const DotSound& dot) {
  // The sample count stays 0 when the next dot arrives before any samples, which is how
  // summaryText() finds dots that are never heard.
  if (inFirstCycle()) firstCycle_.push_back({dot, 0});
}

void RenderReport::keying(const KeyingChange& change) {
  keyed_ = change.keyed;
  changes_.push_back(change);
}

void RenderReport::samples(std::span<const int16_t> samples) {
  const auto count = static_cast<int64_t>(samples.size());
  position_ += count;
  // The position above moves on in later cycles as well, because releasedSpans() ends an open span
  // there. Samples before the first dot count towards the position alone.
  if (!inFirstCycle() || firstCycle_.empty()) return;
  Dot& current = firstCycle_.back();
  current.samples += count;
  firstCycleSamples_ += count;
  // The whole block takes the key state that was set before it.
  if (keyed_) firstCycleKeyed_ += count;
}

void RenderReport::endCycle() {
  ++cycles_;
}

std::vector<TimeSpan> RenderReport::releasedSpans() const {
  std::vector<TimeSpan> spans;
  const auto at = [](int64_t sample) { return static_cast<double>(sample) / kSampleRateHz; };
  for (size_t i = 0; i < changes_.size(); ++i) {
    if (changes_[i].keyed) continue;
    // A release lasts until the next change, or to the end of what has been received: released at
    // sample 44100 and keyed at 66150 gives 1.0 to 1.5 s.
    const int64_t end = i + 1 < changes_.size() ? changes_[i + 1].sample : position_;
    spans.push_back({at(changes_[i].sample), at(end)});
  }
  return spans;
}

std::vector<RowMark> RenderReport::sentRows(const TonePlan& plan) const {
  std::map<float, float> rows;
  for (const Dot& d : firstCycle_) {
    // emplace keeps the first frequency met for a row, and the map sorts the rows. Rows 3 and 3.5
    // stay two entries, though both are shown as 3.
    if (sendsTone(d.sound)) rows.emplace(toneOf(plan, d.sound.dot), d.sound.freqHz);
  }
  std::vector<RowMark> marks;
  for (const auto& [row, hz] : rows) marks.push_back({static_cast<int>(row), hz});
  return marks;
}

std::vector<RowMark> toneRows(const TonePlan& plan, int64_t lastDot) {
  std::set<float> rows;
  // The clamp keeps the index inside the tables; a negative lastDot still looks at dot 0.
  const auto last = static_cast<int>(std::clamp<int64_t>(lastDot, 0, kMaxDot));
  for (int dot = 0; dot <= last; ++dot) {
    if (plan.tones[static_cast<size_t>(dot)] != 0 && plan.levels[static_cast<size_t>(dot)] != 0) {
      rows.insert(plan.tones[static_cast<size_t>(dot)]);
    }
  }
  std::vector<RowMark> marks;
  for (const float row : rows) {
    marks.push_back({static_cast<int>(row), static_cast<double>(toSingle(plan.rowFrequency(row)))});
  }
  return marks;
}

std::string summaryText(const TonePlan& plan, const RenderReport& report,
                        const RenderFacts& facts) {
  const PlanParams& p = plan.params;
  std::string out;
  const auto line = [&out](const std::string& label, const std::string& text) {
    out += label;
    // Texts line up at column 14; a longer label still gets one space.
    out.append(label.size() < 14 ? 14 - label.size() : 1, ' ');
    out += text + "\n";
  };
  line("tone file:", facts.toneFile);
  line("dots:", std::to_string(p.dotCount) + " of " + std::to_string(p.dotLengthMs) + " ms");
  line("cycle:", std::to_string(facts.cycleDots) + " dots, " + seconds(report.firstCycleSamples()) +
                     " (repeat " + std::to_string(p.repeatDots) + ")");

  std::vector<int32_t> heldLevel, outOfRange, unsent, silentKeyed;
  std::map<float, std::vector<int32_t>> capped;  // by level code
  int emptyDots = 0;
  // The order of the tests picks the list: gain 0, then infinite gain, then frequency 0, each
  // ending the dot's turn. The last two tests are independent, so one dot can be named both as out
  // of range and as capped.
  for (const RenderReport::Dot& d : report.firstCycle()) {
    const DotSound& s = d.sound;
    const bool inPlan = s.dot >= 0 && s.dot <= kMaxDot;
    const float tone = toneOf(plan, s.dot);
    const float code = inPlan ? plan.levels[static_cast<size_t>(s.dot)] : 0;
    // Counted ahead of the tests, so that silent dots are included.
    if (d.samples == 0) ++emptyDots;
    if (!sounds(s)) {
      if (tone != 0 && code != 0) unsent.push_back(s.dot);
      continue;
    }
    if (!std::isfinite(s.gain)) {
      silentKeyed.push_back(s.dot);
      continue;
    }
    if (s.freqHz == 0) {
      heldLevel.push_back(s.dot);
      continue;
    }
    // NaN would slip through both comparisons, hence the isfinite test; exactly half the sample
    // rate still passes.
    if (!std::isfinite(s.freqHz) || s.freqHz < 0 || s.freqHz > kNyquistHz) {
      outOfRange.push_back(s.dot);
    }
    if (std::abs(code) < 1) capped[code].push_back(s.dot);
  }
  std::string rowText;
  for (const RowMark& row : report.sentRows(plan)) {
    if (!rowText.empty()) rowText += ", ";
    rowText += std::to_string(row.row) + " at " + trimmedNumberText(row.hz, kSingleDigits) + " Hz";
  }
  line("rows:", rowText.empty() ? "none sounds" : rowText);
  line("keyed:", seconds(report.firstCycleKeyedSamples()) + " per cycle");
  line("rendered:", std::to_string(facts.cycles) + (facts.cycles == 1 ? " cycle, " : " cycles, ") +
                        seconds(report.totalSamples()) + ", output level " +
                        std::to_string(facts.levelDb) + " dB");

  const auto warn = [&out](const std::string& text) { out += "warning: " + text + "\n"; };
  if (!heldLevel.empty()) {
    warn(dotList(heldLevel) + (heldLevel.size() == 1 ? " has" : " have") +
         " no tone while keyed: a held constant level at full gain instead of a tone");
  }
  if (!silentKeyed.empty()) {
    warn(dotList(silentKeyed) + ": level code 0 with a tone sends silence while keyed");
  }
  for (const auto& [code, dots] : capped) {
    warn(dotList(dots) + ": level code " + trimmedNumberText(code, kSingleDigits) +
         " asks for more than the output level; it plays as level code 1");
  }
  if (!outOfRange.empty()) {
    warn(dotList(outOfRange) + ": frequency outside 0 to 22050 Hz");
  }
  // Compares the dot with one buffer without dividing: 1 ms gives 44100 against 64000 and warns, 2
  // ms gives 88200 and does not.
  if (p.dotLengthMs * kSampleRateHz < kBufferSamples * 1000) {
    warn("dot length " + std::to_string(p.dotLengthMs) + " ms" +
         (facts.dotPeriodMs != p.dotLengthMs
              ? " (runs at " + std::to_string(facts.dotPeriodMs) + " ms)"
              : std::string()) +
         " is below one buffer (1.45 ms): dots change only at buffer boundaries" +
         (emptyDots > 0 ? ", and " + std::to_string(emptyDots) + " per cycle are never heard"
                        : std::string()));
  }
  if (!unsent.empty()) {
    // A count of 0 or less leaves no range of dots to name.
    const std::string pattern =
        p.dotCount > 0 ? "the sequencer sends dots 0 to " + std::to_string(p.dotCount - 1)
                       : "the dot count is " + std::to_string(p.dotCount);
    warn(dotList(unsent) + (unsent.size() == 1 ? " has a tone but lies" : " have a tone but lie") +
         " past the pattern (" + pattern + "): silent and released");
  }
  return out;
}

}  // namespace vt::render
