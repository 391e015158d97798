// veltrane-render as an operator runs it: its files, its summary, its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "plan/tone_file.h"
#include "plan/tone_file_test_support.h"
#include "platform/posix/posix_file_system.h"
#include "render/render_support.h"
#include "support/emulator.h"
#include "tools/tone_analyzer/tone_analyzer.h"
#include "tx/transmission.h"

namespace vt {
namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

class RenderProgramTest : public ::testing::Test {
 protected:
  // veltrane-render of this build (through the tests' emulator, if any).
  Outcome run(const std::vector<std::string>& args) {
    return shell(testing::childCommand(VT_RENDER_PATH, args));
  }
  // Runs a command line of the machine's own, each word quoted for the shell.
  Outcome shell(const std::vector<std::string>& words) {
    std::string command;
    for (const std::string& w : words) command += "'" + w + "' ";
    command += " >'" + (dir / "stdout") + "' 2>'" + (dir / "stderr") + "'";
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = testing::readFile(dir / "stdout");
    // A render that runs longer than a second shows its progress there: how long depends on
    // the machine, so the progress line is no part of what is compared.
    r.err = std::regex_replace(testing::readFile(dir / "stderr"),
                               std::regex("(\rveltrane-render: +[0-9]+ % \\([^)]*\\))+\n?"), "");
    std::filesystem::remove(dir / "stdout");
    std::filesystem::remove(dir / "stderr");
    return r;
  }
  // A failure: status 2, one line on standard error that names `what`, nothing on stdout.
  void expectFailure(const Outcome& r, const std::string& what, const std::string& context) {
    EXPECT_EQ(r.status, 2) << context;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << context << ": " << r.err;
    EXPECT_NE(r.err.find(what), std::string::npos) << context << ": " << r.err;
    EXPECT_EQ(r.out, "") << context;
  }
  std::string writePlan(const std::string& name, const TonePlan& plan) {
    testing::writeFile(dir / name, formatToneFile(plan));
    return dir / name;
  }

  testing::TempDir dir;
};

uint32_t bigEndian32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

uint32_t littleEndian(const std::string& bytes, size_t at, size_t size) {
  uint32_t v = 0;
  for (size_t i = size; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST_F(RenderProgramTest, SevenDotsSoundAtTheirRowsAndLevelsAndTheReleasedDotsAreSilent) {
  const std::string tones = writePlan("seven.txt", testing::sevenDots());
  const Outcome r = run({"--wav", dir / "seven.wav", "--png", dir / "seven.png", tones});
  ASSERT_EQ(r.status, 0) << r.err;
  // A render that runs for over a second (a busy machine, an emulator) shows its progress line.
  EXPECT_EQ(
      std::regex_replace(r.err, std::regex(R"((\rveltrane-render: +\d+ % \([^)]*\))+\n)"), ""), "");
  EXPECT_NE(r.out.find("cycle:        11 dots, 1.650 s"), std::string::npos) << r.out;

  const tone::WavResult wav = tone::readWav(dir / "seven.wav");
  ASSERT_TRUE(wav.ok()) << wav.error;
  EXPECT_EQ(wav.recording.sampleRateHz, 44100);
  const std::vector<int16_t>& sound = wav.recording.samples;
  EXPECT_NEAR(static_cast<double>(sound.size()), 11 * 6615, 64);

  // Exactly what the window program's transmission plays (checked against it in test_render).
  posix::PosixFileSystem files;
  TonePlan loaded;
  ASSERT_TRUE(loadToneFile(files, tones, loaded));
  testing::CollectedStream rendered;
  Transmission transmission(loaded, -10);
  readCycle(transmission, rendered);
  EXPECT_TRUE(rendered.sound == sound);

  // Dots 1..6 at their rows and levels (-10 dB output, then 0 .. -24 dB); dot 7 lies past the
  // pattern, which the sequencer sends as dots 0 to dotCount - 1.
  const tone::Analysis analysis = tone::analyze(wav.recording);
  const std::vector<tone::ExpectedDot> expected = {{1780, -10}, {1660, -16}, {1500, -22},
                                                   {1220, -28}, {1340, -34}, {1500, -10}};
  const std::vector<tone::DotMatch> matches = tone::matchExpected(analysis, expected);
  ASSERT_EQ(matches.size(), expected.size());
  for (const tone::DotMatch& m : matches) {
    EXPECT_LT(std::abs(m.freqErrorHz), 0.5) << "dot " << m.expected + 1;
    EXPECT_LT(std::abs(m.levelErrorDb), 0.5) << "dot " << m.expected + 1;
  }
  EXPECT_EQ(analysis.count(tone::FaultKind::Click) + analysis.count(tone::FaultKind::PhaseJump),
            0u);
  // Dots 7 and 8, released, are silent to the sample.
  const size_t dot7 = 6 * 6615 + 64, dot9 = 8 * 6615 - 64;
  for (size_t i = dot7; i < dot9; ++i) ASSERT_EQ(sound[i], 0) << "sample " << i;

  const std::string png = testing::readFile(dir / "seven.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_GE(bigEndian32(png, 16), 1000u);
  EXPECT_GE(bigEndian32(png, 20), 500u);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"seven.txt", "seven.wav", "seven.png"}));
}

TEST_F(RenderProgramTest, SummaryWarnsOfWhatShouldNotGoOnAir) {
  TonePlan plan;
  plan.params = {.dotLengthMs = 1,
                 .dotCount = 5,
                 .freqSpacingHz = 10000,
                 .centreFreqHz = 1000,
                 .repeatDots = 8};
  plan.placeDot(1, 8, 0.5f);  // a gain of 2, never played
  plan.eraseDot(2);
  plan.placeDot(2, 0, 1);  // no tone inside the pattern
  plan.placeDot(3, 1, 1);  // 71000 Hz
  plan.placeDot(4, 8, 1);
  const Outcome r = run({"--level", "0", writePlan("bad.txt", plan)});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* warning :
       {"warning: dot 1: level code .5 asks for more than the output level; it plays as level "
        "code 1",
        "no tone while keyed: a held constant level", "frequency outside 0 to 22050 Hz",
        "warning: dot length 1 ms is below one buffer (1.45 ms)"}) {
    EXPECT_NE(r.out.find(warning), std::string::npos) << warning << "\n" << r.out;
  }
}

TEST_F(RenderProgramTest, AMissingFileFailsWithOneLineNamingIt) {
  const Outcome r = run({"--wav", dir / "out.wav", dir / "no-such.txt"});
  expectFailure(r, dir / "no-such.txt", "missing file");
  EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
  expectFailure(run({dir.path()}), "not a regular file", "a folder");
  EXPECT_TRUE(dir.names().empty());
}

TEST_F(RenderProgramTest, BadOptionsFailWithOneLine) {
  const std::string tones = writePlan("seven.txt", testing::sevenDots());
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--cycles", "0", tones}, "--cycles takes a whole number"},
      {{"--cycles=two", tones}, "--cycles takes a whole number"},
      {{"--level", "5", tones}, "--level takes a whole number of dB"},
      {{"--level", "-10.5", tones}, "--level takes a whole number of dB"},
      {{"--volume", "3", tones}, "unknown option --volume"},
      {{"--wav"}, "--wav needs a value"},
      {{"--level", "-10"}, "no tone file given"},
      {{tones, tones}, "more than one tone file"},
      {{"--frame", "10", tones}, "--frame needs --png"},
      {{"--png", dir / "x.png", "--frame", "0", tones}, "--frame takes a whole number"},
  };
  for (const auto& c : cases) expectFailure(run(c.args), c.says, c.says);
  EXPECT_EQ(dir.names(), std::set<std::string>{"seven.txt"});
}

TEST_F(RenderProgramTest, AnOutputThatCannotBeWrittenLeavesNothingBehind) {
  const std::string tones = writePlan("seven.txt", testing::sevenDots());
  const std::string nowhere = dir / "missing-folder/out.png";
  expectFailure(run({"--wav", dir / "out.wav", "--png", nowhere, tones}), nowhere,
                "picture in a missing folder");
  expectFailure(run({"--wav", dir.path() + "/", tones}), dir.path() + "/", "a folder as the file");
  EXPECT_EQ(dir.names(), std::set<std::string>{"seven.txt"});

  // A target that exists is replaced whole.
  testing::writeFile(dir / "out.wav", "old");
  ASSERT_EQ(run({"--wav", dir / "out.wav", tones}).status, 0);
  EXPECT_TRUE(tone::readWav(dir / "out.wav").ok());
  EXPECT_EQ(dir.names(), (std::set<std::string>{"seven.txt", "out.wav"}));
}

// With --frame, one picture per frame as a grabber draws them: time across the frame, about
// 0.3 Hz a pixel row (the seven dots' band is wide: its rows are as many as a picture has).
TEST_F(RenderProgramTest, FramesAreOnePictureEach) {
  const std::string tones = writePlan("seven.txt", testing::sevenDots());  // 1.5-s cycles
  const Outcome r = run({"--cycles", "50", "--png", dir / "grab.png", "--frame", "1", tones});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.names(), (std::set<std::string>{"seven.txt", "grab-01.png", "grab-02.png"}));
  for (const char* name : {"grab-01.png", "grab-02.png"}) {
    const std::string png = testing::readFile(dir / name);
    ASSERT_GT(png.size(), 24u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    EXPECT_EQ(bigEndian32(png, 16), 1280u) << name;
    EXPECT_EQ(bigEndian32(png, 20), 2000u + 120) << name;
  }
}

// The header read byte by byte, and by readers other than the one that wrote it: a WAV that
// only libsndfile opens is no use to an operator's other tools.
TEST_F(RenderProgramTest, TheWavIsPlainPcmThatOtherReadersOpen) {
  const std::string tones = writePlan("seven.txt", testing::sevenDots());
  const std::string wavPath = dir / "seven.wav";
  ASSERT_EQ(run({"--wav", wavPath, tones}).status, 0);

  const std::string wav = testing::readFile(wavPath);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(littleEndian(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(littleEndian(wav, 16, 4), 16u) << "a fmt chunk of plain PCM";
  EXPECT_EQ(littleEndian(wav, 20, 2), 1u) << "format tag";
  EXPECT_EQ(littleEndian(wav, 22, 2), 1u) << "channels";
  EXPECT_EQ(littleEndian(wav, 24, 4), 44100u) << "sample rate";
  EXPECT_EQ(littleEndian(wav, 28, 4), 88200u) << "bytes per second";
  EXPECT_EQ(littleEndian(wav, 32, 2), 2u) << "block align";
  EXPECT_EQ(littleEndian(wav, 34, 2), 16u) << "bits per sample";
  EXPECT_EQ(wav.substr(36, 4), "data") << "no further chunk before the sound";
  const uint32_t soundBytes = littleEndian(wav, 40, 4);
  EXPECT_EQ(soundBytes, wav.size() - 44);
  const std::string frames = std::to_string(soundBytes / 2);

  // Python's wave module takes format tag 1 only; sox has a reader of its own.
  const Outcome python = shell({"python3", "-c",
                                "import sys, wave\n"
                                "w = wave.open(sys.argv[1])\n"
                                "print(w.getframerate(), w.getnchannels(), "
                                "w.getsampwidth(), w.getnframes())",
                                wavPath});
  EXPECT_EQ(python.status, 0) << python.err;
  EXPECT_EQ(python.out, "44100 1 2 " + frames + "\n");
  const Outcome sox = shell({"soxi", wavPath});
  EXPECT_EQ(sox.status, 0) << sox.err;
  for (const char* line : {"Channels       : 1", "Sample Rate    : 44100",
                           "Precision      : 16-bit", "Sample Encoding: 16-bit Signed"}) {
    EXPECT_NE(sox.out.find(line), std::string::npos) << sox.out;
  }
  EXPECT_NE(sox.out.find(" = " + frames + " samples"), std::string::npos) << sox.out;
}

}  // namespace
}  // namespace vt
