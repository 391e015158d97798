// The PTT method an operator names on the command line (--ptt):
//
//   serial:PORT[,rts|dtr|both][,invert]  the serial port's RTS, DTR or both (default both);
//                                        invert: the line is low while keyed
//   cat:MODEL,DEVICE[,BAUD]              the radio's PTT command through Hamlib (model number as
//                                        --list-rigs prints it; baud: the model's default)
//   rigctld:HOST[:PORT]                  a running rigctld (port 4532 by default)
//   cm108:DEVICE[,GPIO]                  a CM108/CM119 interface's GPIO 1..8 (default 3),
//                                        DEVICE a /dev/hidrawN
//   gpio:CHIP,LINE[,invert]              line LINE of a GPIO chip (gpiochip0, 0 or /dev/gpiochip0)
//   none                                 no PTT
#pragma once

#include <string>

namespace vt {

enum class PttMethod { None, Serial, Cat, Rigctld, Cm108, Gpio };
enum class SerialLines { Both, Rts, Dtr };

struct PttChoice {
  PttMethod method = PttMethod::None;
  // serial: the port (COM1..COM9 or a device path); cat: the radio's device; rigctld: the host;
  // cm108: the hidraw device; gpio: the chip.
  std::string device;
  SerialLines lines = SerialLines::Both;  // serial
  bool invert = false;                    // serial, gpio
  int model = 0;                          // cat: Hamlib's model number
  int baud = 0;                           // cat: 0 keeps the model's default rate
  int netPort = 4532;                     // rigctld: rigctld's own default
  int cm108Gpio = 3;                      // cm108: GPIO3 is the PTT pin of most interfaces
  int gpioLine = 0;                       // gpio: the line's offset on its chip

  // The choice written back as --ptt takes it, with every default spelt out
  // ("serial:/dev/ttyUSB0,both", "rigctld:localhost:4532").
  std::string text() const;
  friend bool operator==(const PttChoice&, const PttChoice&) = default;
};

struct PttChoiceResult {
  PttChoice choice;
  std::string error;  // one line; empty when the text names a method
};

PttChoiceResult parsePttChoice(const std::string& text);

// The methods as --help lists them, each line indented by `indent` blanks and ending in a line
// break.
std::string pttChoiceHelp(int indent);

}  // namespace vt
