// The command line: no arguments opens the window; --help and --version answer and end.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/command_line.h"

namespace vt::testing {
namespace {

// Holds what one run of the command line gave back: an empty status means the program goes on to
// open its window, a number is the exit status to end with. The two strings are everything written
// to each stream.
struct Answer {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// The tests pass only what follows the program name, which is inserted here as argv[0]. The array
// has no null pointer at its end, unlike the argv of a real main, so the parser has to stop at the
// count.
Answer answer(std::vector<const char*> args) {
  args.insert(args.begin(), "veltrane");
  std::ostringstream out;
  std::ostringstream err;
  const std::optional<int> status =
      answerCommandLine(static_cast<int>(args.size()), args.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, WithoutArgumentsTheWindowOpensAndNothingIsWritten) {
  const Answer a = answer({});
  EXPECT_FALSE(a.status.has_value());
  EXPECT_EQ(a.out, "");
  EXPECT_EQ(a.err, "");
}

TEST(CommandLine, VersionIsTheProjectVersion) {
  EXPECT_EQ(versionText(), "veltrane 1.0");
  for (const char* arg : {"--version", "-V"}) {
    const Answer a = answer({arg});
    // An optional equals 0 only if it holds a value, so a run that wrote the version and still
    // opened the window fails here too.
    EXPECT_EQ(a.status, 0) << arg;
    EXPECT_EQ(a.out, "veltrane 1.0\n") << arg;
    EXPECT_EQ(a.err, "") << arg;
  }
}

TEST(CommandLine, HelpGoesToStandardOutputAndNamesWhatTheProgramReads) {
  for (const char* arg : {"--help", "-h"}) {
    const Answer a = answer({arg});
    EXPECT_EQ(a.status, 0) << arg;
    EXPECT_EQ(a.out, usageText()) << arg;
    EXPECT_EQ(a.err, "") << arg;
  }
  for (const char* word : {"Usage: veltrane", "VT_SERIAL_PORT_n", "/dev/ttyUSB*", "dialout",
                           "PortAudio", "\"pulse\"", "DISPLAY", "PATH"}) {
    EXPECT_NE(usageText().find(word), std::string::npos) << word;
  }
}

TEST(CommandLine, AnythingElseIsAUsageErrorOnStandardError) {
  // Two options that are valid alone are still refused together, and so is an extra word after a
  // valid option.
  const std::vector<std::vector<const char*>> cases = {
      {"--bogus"}, {"-x"}, {"file.txt"}, {"--help", "--version"}, {"--version", "extra"}, {""}};
  for (const auto& args : cases) {
    const Answer a = answer(args);
    EXPECT_EQ(a.status, 2) << args[0];
    EXPECT_EQ(a.out, "") << args[0];
    // The message names the first argument even when that one is valid alone: "--version extra"
    // has to report "unknown argument: --version".
    EXPECT_NE(a.err.find(std::string("unknown argument: ") + args[0]), std::string::npos) << a.err;
    EXPECT_NE(a.err.find(usageText()), std::string::npos) << args[0];
  }
}

}  // namespace
}  // namespace vt::testing

namespace vt::testing {
namespace {

TEST(CommandLine, PttMethodOpensTheWindowWithItAndListRigsAsksForTheModels) {
  const struct {
    std::vector<const char*> args;
    std::optional<std::string> ptt;
    bool listRigs;
  } cases[] = {
      {{"--ptt", "rigctld:localhost"}, "rigctld:localhost", false},
      {{"--ptt=serial:/dev/ttyUSB0,dtr,invert"}, "serial:/dev/ttyUSB0,dtr,invert", false},
      {{"--ptt", "nonsense"}, "nonsense", false},  // the window says what is wrong with it
      {{"--list-rigs"}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "veltrane");
    std::ostringstream out, err;
    // A fresh object for each case, so a method or flag left by the case before cannot make this
    // one pass.
    WindowOptions options;
    EXPECT_FALSE(answerCommandLine(static_cast<int>(args.size()), args.data(), out, err, &options)
                     .has_value())
        << c.args[0];
    // For --list-rigs this compares two empty optionals: no method given stays distinct from an
    // empty text.
    EXPECT_EQ(options.ptt, c.ptt) << c.args[0];
    EXPECT_EQ(options.listRigs, c.listRigs) << c.args[0];
    EXPECT_EQ(out.str() + err.str(), "") << c.args[0];
  }
  // In turn: a method option without its value, the same option twice, and two options that
  // exclude each other.
  for (const std::vector<const char*>& bad : std::vector<std::vector<const char*>>{
           {"--ptt"}, {"--ptt", "none", "--ptt", "none"}, {"--list-rigs", "--ptt", "none"}}) {
    std::vector<const char*> args = bad;
    args.insert(args.begin(), "veltrane");
    std::ostringstream out, err;
    WindowOptions options;
    EXPECT_EQ(answerCommandLine(static_cast<int>(args.size()), args.data(), out, err, &options), 2)
        << bad.size();
    EXPECT_NE(err.str().find("unknown argument"), std::string::npos);
  }
  EXPECT_NE(usageText().find("--ptt METHOD"), std::string::npos);
  EXPECT_NE(usageText().find("rigctld:HOST[:PORT]"), std::string::npos);
}

}  // namespace
}  // namespace vt::testing
