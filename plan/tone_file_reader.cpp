#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "common/number_text.h"
#include "common/rounding.h"
#include "plan/tone_file.h"

namespace vt {

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr int kEnd = -1;
constexpr size_t kMaxNumberChars = 255;
// Bytes asked of the source at a time. A file of 600 dots written by the program is about
// 10 KiB, so it is read in one chunk.
constexpr size_t kChunkBytes = 16384;
// The data ends here whatever follows: a hundred times the largest file the program writes, and
// read in a few milliseconds, so that a huge file (or one that grows while it is read) cannot
// hold the window while a transmission runs.
constexpr size_t kMaxDataBytes = size_t{1} << 20;

// The bytes at which a number's text stops (a tab is dropped from it, the others end it).
constexpr std::array<bool, 256> kEndsText = [] {
  std::array<bool, 256> ends{};
  for (const unsigned char c : {' ', ',', '\r', '\n', '\t'}) ends[c] = true;
  ends[kCtrlZ] = true;
  return ends;
}();

// Splits the data into number texts and converts them.
class NumberReader {
 public:
  explicit NumberReader(plat::ByteSource& source) : source_(source) {}

  Extended next() {
    // Past the end every number is an empty text, which reads as 0. A short file leaves most of
    // the 1205 numbers to this path.
    if (ended_) return 0;
    skipWhile([](char c) { return c == ' '; });
    // The number's bytes, a chunk at a time, up to a blank, a separator, a Ctrl-Z or the end;
    // tabs inside it are dropped.
    size_t length = 0;
    while (length < text_.size() && peek() != kEnd) {
      while (position_ < size_ && length < text_.size() &&
             !kEndsText[static_cast<unsigned char>(buffer_[position_])]) {
        text_[length++] = buffer_[position_++];
      }
      if (position_ == size_) continue;
      if (buffer_[position_] != '\t') break;
      ++position_;
    }
    skipWhile([](char c) { return c == ' ' || c == '\t'; });
    // One separator: a comma, a CR with the LF after it, or an LF alone (a line end as other
    // systems write it).
    if (peek() == ',' || peek() == '\n') {
      advance();
    } else if (peek() == '\r') {
      advance();
      if (peek() == '\n') advance();
    }
    return textToNumber(std::string_view(text_.data(), length));
  }

  bool failed() const { return failed_; }

 private:
  // The next byte (0..255), or kEnd once the data has ended, failed or reached a Ctrl-Z; the end
  // is final: nothing after it is ever read.
  int peek() {
    if (position_ == size_ && !ended_) refill();
    if (ended_) return kEnd;
    const int c = static_cast<unsigned char>(buffer_[position_]);
    if (c == kCtrlZ) ended_ = true;
    return ended_ ? kEnd : c;
  }
  void advance() { ++position_; }

  // Skips a run of bytes chunk by chunk: a file can hold any amount of blanks or line feeds.
  template <typename Skipped>
  void skipWhile(Skipped skipped) {
    while (peek() != kEnd) {
      while (position_ < size_ && skipped(buffer_[position_])) ++position_;
      if (position_ < size_) return;
    }
  }

  void refill() {
    const size_t room = std::min(buffer_.size(), kMaxDataBytes - taken_);
    const plat::ReadResult got =
        room == 0 ? plat::ReadResult{0, false} : source_.read(std::span(buffer_).first(room));
    position_ = 0;
    size_ = got.failed ? 0 : std::min(got.bytes, room);
    taken_ += size_;
    failed_ = got.failed;
    ended_ = size_ == 0;
  }

  plat::ByteSource& source_;
  // On the stack, not on the heap: filled by every read, only bytes below size_ are looked at.
  std::array<char, kChunkBytes> buffer_;
  std::array<char, kMaxNumberChars> text_;
  size_t position_ = 0;
  size_t size_ = 0;
  size_t taken_ = 0;  // bytes read from the source so far
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace

bool readToneFile(plat::ByteSource& source, TonePlan& plan) {
  // Read into a copy: a failing source must leave the plan as it was.
  TonePlan loaded = plan;
  NumberReader in(source);
  PlanParams& params = loaded.params;
  params.dotLengthMs = roundToInt32(in.next());
  params.dotCount = roundToInt32(in.next());
  params.freqSpacingHz = toSingle(in.next());
  params.centreFreqHz = roundToInt32(in.next());
  params.repeatDots = roundToInt32(in.next());
  for (int dot = 1; dot <= kMaxDot; ++dot) {
    loaded.tones[dot] = toSingle(in.next());
    loaded.levels[dot] = toSingle(in.next());
  }
  if (in.failed()) return false;
  if (params.dotCount > kMaxDot) params.dotCount = kMaxDot;
  plan = loaded;
  return true;
}

bool loadToneFile(plat::FileSystem& files, const std::string& path, TonePlan& plan) {
  const std::unique_ptr<plat::ByteSource> source = files.openForReading(path);
  return source && readToneFile(*source, plan);
}

}  // namespace vt
