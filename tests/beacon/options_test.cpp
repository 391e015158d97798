// The beacon's command line and the plan checks it makes before the first key-up.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "beacon/beacon_options.h"
#include "beacon/plan_checks.h"

namespace vt::beacon {
namespace {

// The two spellings, a value as the next argument and a value after an equals sign, are mixed in
// one command line, with the bare t.txt last as the tone file. The align value 1440 is the top of
// its range, and the offset of 30.5 s fits well inside that frame.
TEST(BeaconOptions, ReadsEveryOptionInBothForms) {
  const ParseResult r = parseOptions({"--port", "COM3", "--device=pulse", "--align", "1440",
                                      "--offset=30.5", "--cycles", "7", "--max-keyed", "90",
                                      "--level=-20", "--log", "b.log", "--exit-on-fault", "t.txt"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.port, "COM3");
  EXPECT_EQ(r.options.device, "pulse");
  EXPECT_EQ(r.options.alignMinutes, 1440);
  // 30.5 has an exact binary form, so comparing for equality needs no tolerance.
  EXPECT_EQ(r.options.offsetSeconds, 30.5);
  EXPECT_EQ(r.options.cycles, 7);
  EXPECT_EQ(r.options.maxKeyedSeconds, 90.0);
  EXPECT_EQ(r.options.levelDb, -20);
  EXPECT_EQ(r.options.logPath, "b.log");
  EXPECT_EQ(r.options.toneFile, "t.txt");
  EXPECT_TRUE(r.options.exitOnFault);
  EXPECT_EQ(r.options.action, Options::Action::Run);
}

TEST(BeaconOptions, PttMethodLeadAndTail) {
  const ParseResult r = parseOptions(
      {"--ptt", "rigctld:127.0.0.1:4533", "--ptt-lead=250", "--ptt-tail", "120", "t.txt"});
  ASSERT_EQ(r.error, "");
  // Must stop the test when empty: the next check dereferences the optional.
  ASSERT_TRUE(r.options.ptt.has_value());
  EXPECT_EQ(r.options.ptt->text(), "rigctld:127.0.0.1:4533");
  EXPECT_EQ(r.options.pttLeadMs, 250);
  EXPECT_EQ(r.options.pttTailMs, 120);
  const ParseResult defaults = parseOptions({"t.txt"});
  EXPECT_FALSE(defaults.options.ptt.has_value());
  // The lead is an optional, so a lead not given stays distinct from a given 0; the tail has no
  // such state and is plainly 0.
  EXPECT_FALSE(defaults.options.pttLeadMs.has_value());
  EXPECT_EQ(defaults.options.pttTailMs, 0);
  EXPECT_EQ(parseOptions({"--list-rigs"}).options.action, Options::Action::ListRigs);

  // The order of the arguments matters: --port after --ptt is refused under both names, while
  // --ptt after --port is refused as naming the PTT twice.
  const struct {
    std::vector<std::string> args;
    // Only a fragment of the message, looked up with find, so text around it may change without
    // failing the row.
    const char* says;
  } bad[] = {
      {{"--ptt", "rigctl:host", "t.txt"}, "--ptt \"rigctl:host\" names no PTT method"},
      {{"--ptt", "cm108:/dev/hidraw0,9", "t.txt"}, "--ptt cm108: the GPIO \"9\" is not 1..8"},
      {{"--ptt", "none", "--port", "COM1", "t.txt"}, "--port and --ptt both name the PTT"},
      {{"--port", "COM1", "--ptt", "none", "t.txt"}, "--ptt: the PTT is named twice"},
      {{"--ptt-lead", "-1", "t.txt"}, "--ptt-lead -1: give whole milliseconds from 0 to 60000"},
      {{"--ptt-tail", "60001", "t.txt"}, "--ptt-tail 60001: give whole milliseconds"},
  };
  for (const auto& b : bad) {
    const std::string error = parseOptions(b.args).error;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
}

TEST(BeaconOptions, HelpVersionAndListNeedNoToneFile) {
  EXPECT_EQ(parseOptions({"--help"}).options.action, Options::Action::Help);
  EXPECT_EQ(parseOptions({"--version"}).options.action, Options::Action::Version);
  EXPECT_EQ(parseOptions({"--list-devices"}).options.action, Options::Action::ListDevices);
  EXPECT_EQ(parseOptions({"--list-devices"}).error, "");
  // Only the default is read here, not the error: the options must hold their defaults even when
  // no argument was given.
  EXPECT_EQ(parseOptions({}).options.levelDb, -10);
  EXPECT_FALSE(parseOptions({"t"}).options.exitOnFault);
}

// Rows sit just past the limits where they can: 1441 is refused where 1440 is accepted above, and
// an offset of 60 fails because a 1-minute frame is 60 s and the offset must be below it.
TEST(BeaconOptions, RefusesBadValuesWithOneLineEach) {
  const struct {
    std::vector<std::string> args;
    // The whole message, compared for equality, unlike the fragments in the PTT test.
    std::string error;
  } cases[] = {
      {{"--align", "0", "t"}, "--align 0: give whole minutes from 1 to 1440"},
      {{"--align", "1441", "t"}, "--align 1441: give whole minutes from 1 to 1440"},
      {{"--align", "1.5", "t"}, "--align 1.5: give whole minutes from 1 to 1440"},
      {{"--exit-on-fault=1", "t"}, "option --exit-on-fault takes no value"},
      {{"--align", "1", "--offset", "-1", "t"}, "--offset -1: give seconds from 0"},
      {{"--align", "1", "--offset", "60", "t"},
       "--offset 60: must be below the 1-minute frame (60 s)"},
      {{"--offset", "5", "t"}, "--offset needs --align"},
      {{"--cycles", "0", "t"}, "--cycles 0: give a whole number from 1"},
      {{"--max-keyed", "0", "t"}, "--max-keyed 0: give seconds from 0.001 to 2000000"},
      {{"--level", "3", "t"}, "--level 3: give whole dB from -100 to 0"},
      {{"--level", "-6.5", "t"}, "--level -6.5: give whole dB from -100 to 0"},
      {{"--cycles"}, "option --cycles needs a value"},
      {{"--frobnicate", "t"}, "unknown option --frobnicate (see --help)"},
      {{"a.txt", "b.txt"}, "one tone file only: b.txt"},
      {{"--cycles", "2"}, "no tone file given (see --help)"},
  };
  for (const auto& c : cases) {
    const ParseResult r = parseOptions(c.args);
    // Every row needs at least one argument, since front() on an empty vector is undefined.
    EXPECT_EQ(r.error, c.error) << c.args.front();
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}

// An empty string means the plan may be sent; otherwise the text gives the reason. Most plans
// start as a copy of the good one, so that only the values set afterwards can cause the refusal.
TEST(BeaconPlanChecks, NameTheValueThatKeepsAPlanOffTheAir) {
  TonePlan good;
  good.params.dotCount = 3;
  // Row 8 plays at the centre frequency itself, and lower row numbers lie higher.
  good.placeDot(2, 8, 1);
  EXPECT_EQ(checkPlan(good), "");

  TonePlan shortDots = good;
  shortDots.params.dotLengthMs = 0;
  EXPECT_EQ(checkPlan(shortDots), "the dot length of 0 ms is below 1 ms");

  TonePlan high = good;
  high.params.centreFreqHz = 22000;
  high.placeDot(3, 1, 1);  // 7 rows of 10 Hz above the centre: 22070 Hz
  EXPECT_EQ(checkPlan(high), "dot 3: tone row 1 is at 22070 Hz, outside 0 to 22050 Hz");
  high.params.dotCount = 2;  // dot 3 is past the pattern: never sent
  // Dot 2 is still sent, at 22000 Hz, so the shortened pattern keeps a tone within range.
  EXPECT_EQ(checkPlan(high), "");

  TonePlan low = good;
  // Row 15 is 7 rows of 10 Hz below the centre: 50 - 70 = -20 Hz. Dot 2 stays at 50 Hz, so dot 1
  // is the one named.
  low.params.centreFreqHz = 50;
  low.placeDot(1, 15, 1);
  EXPECT_EQ(checkPlan(low), "dot 1: tone row 15 is at -20 Hz, outside 0 to 22050 Hz");

  // No dot is placed at all, which gives a different message from tones that are placed but have
  // no gain.
  TonePlan silent;
  silent.params.dotCount = 5;
  EXPECT_EQ(checkPlan(silent), "the pattern has no tone (dot count 5)");

  // Tones, but each at a level that plays silence; one sounding dot is enough.
  TonePlan mute = good;
  mute.placeDot(1, 3, 0);
  // Replaces the level 1 copied from the good plan, which would otherwise still sound.
  mute.placeDot(2, 8, 0);
  mute.placeDot(3, 5, std::numeric_limits<float>::infinity());
  const std::string noSound =
      "no dot sounds: every dot with a tone has level code 0 (or another that gives no gain)";
  EXPECT_EQ(checkPlan(mute), noSound);
  // Dots 1 and 2 keep level 0; only dot 3 goes from infinity to a level with gain.
  mute.placeDot(3, 5, 16);
  EXPECT_EQ(checkPlan(mute), "");
}

}  // namespace
}  // namespace vt::beacon
