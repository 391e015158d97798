// The --ptt text: every method with its defaults written out, and the texts that name none.
#include <gtest/gtest.h>

#include <string>

#include "tx/ptt_choice.h"

namespace vt::testing {
namespace {

// A text that must parse, paired with what text() must return for it. The two differ where a
// default is filled in ("cm108:/dev/hidraw2" gains ",3") or where options get a fixed order
// ("invert,both" becomes "both,invert").
struct Good {
  const char* text;
  const char* canonical;  // the choice written back, defaults spelt out
};

// Each row is parsed, written and parsed again, so a text that names a default and one that leaves
// it out must end as equal choices.
TEST(PttOptionText, EveryMethodWithItsDefaults) {
  const Good cases[] = {
      {"none", "none"},
      {"serial:/dev/ttyUSB0", "serial:/dev/ttyUSB0,both"},
      {"serial:COM3,rts", "serial:COM3,rts"},
      {"serial:/dev/ttyS0,dtr,invert", "serial:/dev/ttyS0,dtr,invert"},
      {"serial:/dev/ttyS0,invert,both", "serial:/dev/ttyS0,both,invert"},
      {"cat:1035,/dev/ttyUSB1", "cat:1035,/dev/ttyUSB1"},
      {"cat:3073,/dev/ttyUSB0,19200", "cat:3073,/dev/ttyUSB0,19200"},
      {"rigctld:localhost", "rigctld:localhost:4532"},
      {"rigctld:127.0.0.1:4533", "rigctld:127.0.0.1:4533"},
      {"cm108:/dev/hidraw2", "cm108:/dev/hidraw2,3"},
      {"cm108:/dev/hidraw0,4", "cm108:/dev/hidraw0,4"},
      {"gpio:gpiochip0,17", "gpio:gpiochip0,17"},
      {"gpio:/dev/gpiochip1,4,invert", "gpio:/dev/gpiochip1,4,invert"},
  };
  for (const Good& c : cases) {
    const PttChoiceResult r = parsePttChoice(c.text);
    EXPECT_EQ(r.error, "") << c.text;
    EXPECT_EQ(r.choice.text(), c.canonical) << c.text;
    // What text() writes reads back as the same choice.
    EXPECT_EQ(parsePttChoice(r.choice.text()).choice, r.choice) << c.text;
  }
  // The loop compares texts and whole choices, so a value stored in the wrong field could pass
  // there. These checks read single fields directly.
  const PttChoice cat = parsePttChoice("cat:3073,/dev/ttyUSB0,19200").choice;
  EXPECT_EQ(cat.model, 3073);
  EXPECT_EQ(cat.baud, 19200);
  const PttChoice serial = parsePttChoice("serial:COM3,dtr,invert").choice;
  EXPECT_EQ(serial.lines, SerialLines::Dtr);
  EXPECT_TRUE(serial.invert);
}

// A text that must be refused, with a fragment of the error rather than the full sentence, so
// wording around the fragment may change.
struct Bad {
  const char* text;
  const char* says;  // a part of the one-line error
};

// Several rows sit just outside a range: rigctld ports 0 and 65536, GPIO 0 and 9 around 1..8.
// "Serial:" shows that the method name is case-sensitive.
TEST(PttOptionText, TextsThatNameNoMethodSayWhy) {
  const Bad cases[] = {
      {"", "names no PTT method"},
      {"COM1", "names no PTT method"},
      {"Serial:/dev/ttyS0", "names no PTT method"},
      {"nonesuch", "names no PTT method"},
      {"serial:", "needs a port"},
      {"serial:/dev/ttyS0,rts,dtr", "named twice"},
      {"serial:/dev/ttyS0,invert,invert", "twice"},
      {"serial:/dev/ttyS0,high", "\"high\""},
      {"cat:1035", "MODEL,DEVICE"},
      {"cat:yaesu,/dev/ttyUSB0", "\"yaesu\" is not a number"},
      {"cat:0,/dev/ttyUSB0", "is not a number"},
      {"cat:1035,", "device"},
      {"cat:1035,/dev/ttyUSB0,fast", "baud"},
      {"cat:1035,/dev/ttyUSB0,-9600", "baud"},
      {"cat:1035,/dev/ttyUSB0,9600,8N1", "MODEL,DEVICE"},
      {"rigctld:", "needs a host"},
      {"rigctld::4532", "needs a host"},
      {"rigctld:host:0", "port \"0\""},
      {"rigctld:host:65536", "port"},
      {"rigctld:host:http", "port"},
      {"cm108:", "DEVICE[,GPIO]"},
      {"cm108:/dev/hidraw0,0", "GPIO \"0\""},
      {"cm108:/dev/hidraw0,9", "1..8"},
      {"cm108:/dev/hidraw0,3,4", "DEVICE[,GPIO]"},
      {"gpio:gpiochip0", "CHIP,LINE"},
      {"gpio:gpiochip0,x", "line \"x\""},
      {"gpio:gpiochip0,4,high", "\"high\" is not invert"},
  };
  for (const Bad& c : cases) {
    const PttChoiceResult r = parsePttChoice(c.text);
    // An accepted text fails here too: its error would be empty, and no row has an empty fragment
    // to find.
    EXPECT_NE(r.error.find(c.says), std::string::npos) << c.text << " gave: " << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.text;
  }
}

}  // namespace
}  // namespace vt::testing
