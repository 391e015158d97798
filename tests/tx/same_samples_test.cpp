// The transmitted samples, bit for bit, over a scripted timeline of everything that changes the
// sound: ticks, the output-level control, a tone file loaded mid-transmission, Reset, a stop and
// restarts. The synthesizer and the refill path may be made cheaper, but never different: every
// sample the device plays, and the virtual time at which it plays, must stay what it was.
//
// How the reference was made: the timeline below was run on the program as it stood before its
// transmission path was first optimised (commit d974bcd, the long-double sine, one refill per
// returned buffer), and the count and hash of the samples played during each step were printed
// by this very test (run it with VT_PRINT_SAMPLE_REFERENCE=1) and pasted into kReference. A
// mismatch names the first step whose sound differs. Only a deliberate change of the sound may
// renew the table, and the commit that does so says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "plan/tone_file_test_support.h"
#include "transmit_fixture.h"

namespace vt::testing {
namespace {

// FNV-1a over each played sample's time (us) and value.
uint64_t hashPlayed(const std::vector<sim::SimWave::Played>& played, size_t from, size_t to) {
  uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  for (size_t i = from; i < to; ++i) {
    mix(static_cast<uint64_t>(played[i].timeUs), 8);
    mix(static_cast<uint16_t>(played[i].value), 2);
  }
  return h;
}

struct StepSound {
  const char* step;
  size_t samples;
  uint64_t hash;
};

// Printed by the program before optimisation (see the top of this file).
constexpr StepSound kReference[] = {
    {"turn on, 7 ticks", 30870, 0xd5a2d2eb2b63e6cdull},
    {"level: drag to 100, page left", 4410, 0x1bc38746f92902f8ull},
    {"key-up ticks and the cycle's turn", 26460, 0xded97fcfa5162427ull},
    {"level: line right twice, drag to 37", 4410, 0xc8058a9557949776ull},
    {"file loaded mid-dot, 12 ticks of it", 52920, 0x7d72ce984e8fc47eull},
    // Renewed when a level code below 1 came to play as 1: the file's ".5" dot is heard here.
    {"reset mid-dot stops, the queue drains", 1323, 0xa981ee6b958d5752ull},
    {"restart with the reset plan and new dots, 5 ticks", 22050, 0xcaee0447e7ed131bull},
    {"turn off, restart at once, 4 ticks", 20331, 0x65184b7c13510615ull},
    {"turn off, wait, restart, 3 ticks, turn off", 14112, 0xdea411ff97b57289ull},
};

class SameSamplesTest : public TransmitTest {
 protected:
  // A tone file of 6 dots at 80 ms, other rows, a level code of 0.5 (played as 1) and an empty
  // dot; repeat 9.
  std::string writeToneFile() {
    const std::string path = dir_ / "loaded.txt";
    std::ofstream(path, std::ios::binary) << " 80 6 12.5 1210 9\r\n"
                                             " 3 1\r\n 11 2\r\n 0 1\r\n 7 .5\r\n 14 4\r\n 1 16\r\n";
    return path;
  }

  void tick(int count = 1) { desk.advance(count * program.plan().params.dotLengthMs); }

  TempDir dir_;
};

TEST_F(SameSamplesTest, ScriptedTimelinePlaysTheReferenceSamples) {
  ASSERT_FALSE(dir_.path().empty());
  PlanParams& p = program.plan().params;
  p.dotLengthMs = 100;
  p.dotCount = 8;
  p.repeatDots = 10;
  // Rows and levels of every kind: all five level codes, an empty dot (a constant value), high
  // and low rows.
  const float tones[] = {5, 1, 15, 8, 0, 12, 3, 9, 6, 2, 14};
  const float levels[] = {1, 2, 4, 8, 16, 1, 2, 16, 4, 1, 8};
  for (int d = 0; d <= 10; ++d) program.plan().placeDot(d, tones[d], levels[d]);

  const struct {
    const char* step;
    std::function<void()> act;
  } timeline[] = {
      {"turn on, 7 ticks",
       [&] {
         clickTurnOn();
         tick(7);
       }},
      // Part-way into a dot, so a level change lands between two ticks.
      {"level: drag to 100, page left",
       [&] {
         desk.advance(37);
         ui().dragThumb(window(), ids::kLevelScroll, 100);
         desk.advance(21);
         ui().scroll(window(), ids::kLevelScroll, plat::kScrollPageLeft);
         desk.advance(42);
       }},
      {"key-up ticks and the cycle's turn", [&] { tick(6); }},
      {"level: line right twice, drag to 37",
       [&] {
         desk.advance(13);
         ui().scroll(window(), ids::kLevelScroll, plat::kScrollLineRight);
         ui().scroll(window(), ids::kLevelScroll, plat::kScrollLineRight);
         desk.advance(50);
         ui().dragThumb(window(), ids::kLevelScroll, 37);
         desk.advance(37);
         ui().dragThumb(window(), ids::kLevelScroll, 90);
       }},
      {"file loaded mid-dot, 12 ticks of it",
       [&] {
         desk.advance(55);
         ui().answerNextFileDialog(writeToneFile());
         ui().chooseMenu(window(), ids::kMenuOpen);
         ASSERT_EQ(p.centreFreqHz, 1210) << "the file did not load";
         desk.advance(12 * 100 - 55);  // the timer keeps its 100 ms period
       }},
      {"reset mid-dot stops, the queue drains",
       [&] {
         desk.advance(30);
         ui().click(window(), ids::kReset);
         desk.advance(400);
       }},
      {"restart with the reset plan and new dots, 5 ticks",
       [&] {
         ASSERT_FALSE(program.streamer().isOpen()) << "Reset did not stop";
         for (int d = 1; d <= 3; ++d) program.plan().placeDot(d, 4.0f * d, 1);
         clickTurnOn();
         tick(5);
       }},
      {"turn off, restart at once, 4 ticks",
       [&] {
         desk.advance(61);
         clickTurnOn();
         clickTurnOn();
         tick(4);
       }},
      {"turn off, wait, restart, 3 ticks, turn off",
       [&] {
         clickTurnOn();
         desk.advance(300);
         clickTurnOn();
         tick(3);
         desk.advance(20);
         clickTurnOn();
         desk.advance(300);
       }},
  };

  const auto& played = desk.wave().played();
  std::vector<StepSound> measured;
  size_t from = 0;
  for (const auto& t : timeline) {
    t.act();
    measured.push_back({t.step, played.size() - from, hashPlayed(played, from, played.size())});
    from = played.size();
  }
  EXPECT_FALSE(program.streamer().isOpen());

  if (std::getenv("VT_PRINT_SAMPLE_REFERENCE") != nullptr) {
    for (const StepSound& s : measured) {
      std::printf("    {\"%s\", %zu, 0x%016llxull},\n", s.step, s.samples,
                  static_cast<unsigned long long>(s.hash));
    }
  }
  ASSERT_EQ(measured.size(), std::size(kReference));
  for (size_t i = 0; i < measured.size(); ++i) {
    ASSERT_EQ(measured[i].samples, kReference[i].samples) << "step " << measured[i].step;
    ASSERT_EQ(measured[i].hash, kReference[i].hash) << "step " << measured[i].step;
  }
}

}  // namespace
}  // namespace vt::testing
