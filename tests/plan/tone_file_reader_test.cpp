// Which bytes load as which plan, how far the reader reads, and what happens when the data
// cannot be read or is no file at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "plan/tone_file.h"
#include "platform/posix/posix_file_system.h"
#include "tone_file_test_support.h"

namespace vt::testing {
namespace {

// A plan whose dot 0 and parameters differ from anything a case loads.
TonePlan startPlan() {
  TonePlan plan;
  plan.params = {
      .dotLengthMs = 11, .dotCount = 22, .freqSpacingHz = 33, .centreFreqHz = 44, .repeatDots = 55};
  plan.placeDot(0, 5, 16);
  return plan;
}

bool samePlan(const TonePlan& a, const TonePlan& b) {
  return a.tones == b.tones && a.levels == b.levels &&
         std::memcmp(&a.params, &b.params, sizeof a.params) == 0;
}

// `dots` lists tones[1], levels[1], tones[2], ...; every later number must have read as 0.
struct ReaderCase {
  const char* name;
  std::string data;
  PlanParams params;
  std::vector<float> dots;
};

void expectLoads(const ReaderCase& c, const TonePlan& plan) {
  SCOPED_TRACE(std::string(c.name) + ": " + visible(c.data));
  EXPECT_EQ(plan.params.dotLengthMs, c.params.dotLengthMs);
  EXPECT_EQ(plan.params.dotCount, c.params.dotCount);
  EXPECT_EQ(plan.params.freqSpacingHz, c.params.freqSpacingHz);
  EXPECT_EQ(plan.params.centreFreqHz, c.params.centreFreqHz);
  EXPECT_EQ(plan.params.repeatDots, c.params.repeatDots);
  EXPECT_EQ(plan.tones[0], 5);
  EXPECT_EQ(plan.levels[0], 16);
  for (int dot = 1; dot <= kMaxDot; ++dot) {
    const size_t index = 2 * (dot - 1);
    ASSERT_EQ(plan.tones[dot], index < c.dots.size() ? c.dots[index] : 0) << "tone of " << dot;
    ASSERT_EQ(plan.levels[dot], index + 1 < c.dots.size() ? c.dots[index + 1] : 0)
        << "level of " << dot;
  }
}

const PlanParams kExample{100, 3, 10, 1000, 600};

TEST(ToneFileReader, CasesTable) {
  const ReaderCase cases[] = {
      {"blanks and CR LF",
       " 100          3             10            1000          600 \r\n 8             1 \r\n"
       " 0             1 \r\n 3             4 \r\n",
       kExample,
       {8, 1, 0, 1, 3, 4}},
      {"commas instead of blanks",
       "100,3,10,1000,600\r\n8,1\r\n0,1\r\n3,4\r\n",
       kExample,
       {8, 1, 0, 1, 3, 4}},
      {"any number of numbers on a line",
       "100 3 10\r\n1000 600 8 1 0\r\n1 3 4",
       kExample,
       {8, 1, 0, 1, 3, 4}},
      {"blanks around a comma", "100 , 3 ,10,  1000 \t,600", kExample, {}},
      {"two commas hold an empty number", "100,,3", {100, 0, 3, 0, 0}, {}},
      {"an empty line reads as one 0",
       "100 3 10 1000 600\r\n8 1\r\n\r\n3 4\r\n",
       kExample,
       {8, 1, 0, 3, 4}},
      {"halves round to even", "2.5 3.5 2.5 -2.5 4.5", {2, 4, 2.5f, -2, 4}, {}},
      {"dot count above 600 is cut", "100 700 10 1000 600", {100, 600, 10, 1000, 600}, {}},
      {"based integers", "&H64 &b11 &O17 &q10 &777\r\n&HFF &B", {100, 3, 15, 8, 511}, {255, 0}},
      {"exponents", "1E2 3d0 1.5e-3 2D+3 6E+2", {100, 3, 0.0015f, 2000, 600}, {}},
      {"out of range",
       "3e9 -3e9 1e39 2147483646.5 2147483647.5",
       {INT32_MIN, INT32_MIN, std::numeric_limits<float>::infinity(), 2147483646, INT32_MIN},
       {}},
      {"missing numbers read 0", "100 3", {100, 3, 0, 0, 0}, {}},
      {"no data", "", {0, 0, 0, 0, 0}, {}},
      {"text that is no number", "abc 12abc -x +.5e1q 1.2.3", {0, 12, 0, 5, 1}, {}},
      {"Ctrl-Z ends the data", "100 3 10 1000 600\r\n8 1\x1A 3 4", kExample, {8, 1}},
      {"Ctrl-Z inside a number",
       "100 3 10 1000 6\x1A"
       "00 3 4",
       {100, 3, 10, 1000, 6},
       {}},
      {"a 300-character number is cut after 255",
       std::string(299, '0') + "7 5",
       {0, 7, 5, 0, 0},
       {}},
      {"a TAB inside a number is dropped", "1\t0\t\t0 3", {100, 3, 0, 0, 0}, {}},
      {"LF line ends", "100 3 10 1000 600\n8 1\n0 1\n3 4\n", kExample, {8, 1, 0, 1, 3, 4}},
      {"an LF ends a number", "100 3 10 1000 8\n8 1\n3 4\n", {100, 3, 10, 1000, 8}, {8, 1, 3, 4}},
      {"an empty LF line reads as one 0",
       "100 3 10 1000 600\n8 1\n\n3 4\n",
       kExample,
       {8, 1, 0, 3, 4}},
      {"blanks and TABs before an LF", "100 \t\n3\t \n10", {100, 3, 10, 0, 0}, {}},
      {"an LF after CR LF is an empty line", "1\r\n\n2", {1, 0, 2, 0, 0}, {}},
      {"a CR alone ends a line", "100\r3\r10\r1000\r600\r8\r1\r", kExample, {8, 1}},
      {"a CR alone is one separator", "1\r,2", {1, 0, 2, 0, 0}, {}},
      {"other control characters stay in the number",
       std::string("1\0"
                   "2 7\x07 -3\xFF",
                   10),
       {1, 7, -3, 0, 0},
       {}},
      {"after the 600th pair nothing is read",
       "1 600 1 1 1" +
           [] {
             std::string pairs;
             for (int dot = 1; dot <= kMaxDot + 2; ++dot) pairs += " 2 4";
             return pairs;
           }(),
       {1, 600, 1, 1, 1},
       [] {
         std::vector<float> dots;
         for (int dot = 1; dot <= kMaxDot; ++dot) dots.insert(dots.end(), {2, 4});
         return dots;
       }()},
  };
  for (const ReaderCase& c : cases) {
    TonePlan plan = startPlan();
    MemorySource source(c.data);
    ASSERT_TRUE(readToneFile(source, plan)) << c.name;
    expectLoads(c, plan);
  }
}

// Endless data: `head`, then a pattern over and over, counting what it hands out.
class EndlessSource final : public plat::ByteSource {
 public:
  explicit EndlessSource(std::string pattern, std::string head = "")
      : pattern_(std::move(pattern)), head_(std::move(head)) {}
  plat::ReadResult read(std::span<char> buffer) override {
    for (char& c : buffer) {
      c = handedOut_ < head_.size() ? head_[handedOut_]
                                    : pattern_[(handedOut_ - head_.size()) % pattern_.size()];
      ++handedOut_;
    }
    return {buffer.size(), false};
  }
  size_t handedOut() const { return handedOut_; }

 private:
  std::string pattern_, head_;
  size_t handedOut_ = 0;
};

// Five parameters and 600 pairs are 1205 numbers, each at most 255 characters; the reader stops
// there, asking for at most one chunk more than it uses, even when the data never ends.
TEST(ToneFileReader, ReadsNoFurtherThanTheNumbersNeed) {
  constexpr size_t kNumbers = 5 + 2 * kMaxDot;
  constexpr size_t kChunkAllowance = 64 * 1024;
  const struct {
    std::string pattern;
    size_t bytesUsed;
  } cases[] = {
      {"7", kNumbers * 255},
      {"1,", kNumbers * 2},
      {"3\r\n", kNumbers * 3},
  };
  for (const auto& c : cases) {
    EndlessSource source(c.pattern);
    TonePlan plan = startPlan();
    ASSERT_TRUE(readToneFile(source, plan)) << visible(c.pattern);
    EXPECT_GE(source.handedOut(), c.bytesUsed) << visible(c.pattern);
    EXPECT_LE(source.handedOut(), c.bytesUsed + kChunkAllowance) << visible(c.pattern);
    EXPECT_EQ(plan.levels[kMaxDot], plan.tones[1]) << visible(c.pattern);
  }
}

// No real tone file comes near 1 MiB: the data ends there, whatever follows, and what was read
// up to it loads as a short file does.
TEST(ToneFileReader, ReadsNoFurtherThanOneMebibyte) {
  constexpr size_t kLimit = 1 << 20;
  for (const std::string padding : {" ", "\t", " \t"}) {
    EndlessSource source(padding, "100 3 10 1000 600\r\n8 1\r\n");
    TonePlan plan = startPlan();
    ASSERT_TRUE(readToneFile(source, plan)) << visible(padding);
    EXPECT_LE(source.handedOut(), kLimit) << visible(padding);
    expectLoads({"padding after dot 1", "", kExample, {8, 1}}, plan);
  }
  // A file whose dots begin at its second MiB: only line 1 comes before it.
  const std::string head = " 100 3 10 1000 600\r\n";
  const std::string data = head + std::string(kLimit - head.size(), ' ') + "8 1\r\n";
  MemorySource source(data);
  TonePlan plan = startPlan();
  ASSERT_TRUE(readToneFile(source, plan));
  expectLoads({"dots past the limit", "", kExample, {}}, plan);
}

// Good data, then a read error: the plan stays as it was rather than half loaded.
class FailingSource final : public plat::ByteSource {
 public:
  FailingSource(std::string good) : good_(std::move(good)), memory_(good_) {}
  plat::ReadResult read(std::span<char> buffer) override {
    const plat::ReadResult got = memory_.read(buffer.first(std::min<size_t>(buffer.size(), 7)));
    return got.bytes > 0 ? got : plat::ReadResult{0, true};
  }

 private:
  std::string good_;
  MemorySource memory_;
};

TEST(ToneFileReader, ReadErrorLeavesThePlanAsItWas) {
  for (const std::string good : {"", "100 3 10 1000 600\r\n8 1\r\n"}) {
    FailingSource source(good);
    TonePlan plan = startPlan();
    EXPECT_FALSE(readToneFile(source, plan)) << visible(good);
    EXPECT_TRUE(samePlan(plan, startPlan())) << visible(good);
  }
}

// What the machine's own files give: only a readable regular file loads; everything else leaves
// the plan as it was, and nothing waits (a pipe with no writer would block a plain open).
TEST(ToneFileReader, OnlyRegularFilesLoad) {
  TempDir dir;
  writeFile(dir / "plan.txt", "100 3 10 1000 600\r\n8 1\r\n");
  std::filesystem::create_directory(dir / "folder.txt");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  posix::PosixFileSystem disk;

  TonePlan plan = startPlan();
  EXPECT_TRUE(loadToneFile(disk, dir / "plan.txt", plan));
  EXPECT_EQ(plan.params.dotCount, 3);
  EXPECT_EQ(plan.tones[1], 8);

  for (const std::string& path : {dir / "folder.txt", dir / "pipe.txt", dir / "missing.txt",
                                  std::string("/dev/zero"), std::string()}) {
    TonePlan untouched = startPlan();
    EXPECT_FALSE(loadToneFile(disk, path, untouched)) << path;
    EXPECT_TRUE(samePlan(untouched, startPlan())) << path;
  }
}

// Inputs the fuzzer kept: each loads, the same way when it arrives one byte at a time.
class OneByteSource final : public plat::ByteSource {
 public:
  explicit OneByteSource(std::string_view data) : memory_(data) {}
  plat::ReadResult read(std::span<char> buffer) override { return memory_.read(buffer.first(1)); }

 private:
  MemorySource memory_;
};

// The example installed with the program is a file the program itself would write.
TEST(ToneFileReader, InstalledExampleLoadsAndSavesToTheSameBytes) {
  const std::string path = VT_TEST_DATA_DIR "/../../packaging/examples/staircase.txt";
  posix::PosixFileSystem disk;
  TonePlan plan = startPlan();
  ASSERT_TRUE(loadToneFile(disk, path, plan)) << path;
  EXPECT_EQ(plan.params.dotCount, 35);
  EXPECT_EQ(plan.params.repeatDots, 240);
  EXPECT_EQ(visible(formatToneFile(plan)), visible(readFile(path)));
}

TEST(ToneFileReader, FuzzCorpusLoads) {
  const std::filesystem::path corpus = VT_TEST_DATA_DIR "/fuzz/tone_file";
  posix::PosixFileSystem disk;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    ++files;
    const std::string path = entry.path().string();
    TonePlan plan = startPlan();
    ASSERT_TRUE(loadToneFile(disk, path, plan)) << path;
    EXPECT_LE(plan.params.dotCount, kMaxDot) << path;
    EXPECT_EQ(plan.tones[0], 5) << path;
    EXPECT_EQ(plan.levels[0], 16) << path;

    const std::string bytes = readFile(path);
    OneByteSource slow(bytes);
    TonePlan slowPlan = startPlan();
    ASSERT_TRUE(readToneFile(slow, slowPlan)) << path;
    EXPECT_TRUE(samePlan(plan, slowPlan)) << path;
  }
  EXPECT_GT(files, 0) << "no corpus in " << corpus;
}

}  // namespace
}  // namespace vt::testing
