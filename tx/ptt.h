// A way of keying the transmitter: serial lines, a radio's own PTT command through Hamlib (CAT,
// rigctld, a CM108 interface's GPIO), a GPIO line, or none.
//
// Contract for every implementation:
// - It is made open (see ptt_open.h) with the transmitter released.
// - setKeyed(true) keys, setKeyed(false) releases. Each call returns within kPttAnswerMs (a
//   device that takes longer counts as not answering) and never throws. Its result is empty
//   text when the device took the change, else one line naming the cause ("the radio did not
//   answer within 1 s"). After a failure the transmitter's state is unknown: the caller stops
//   the sound and lets the method go.
// - Destroying it releases the transmitter first, then lets the device go (CAT: PTT off, then
//   close), also after a failure, and returns within kPttAnswerMs; a device that does not answer
//   is released in the background as soon as it does.
// - Only the user-interface thread calls it.
#pragma once

#include <string>

namespace vt {

// How long a device has to take a PTT change, milliseconds.
constexpr int kPttAnswerMs = 1000;

class Ptt {
 public:
  virtual ~Ptt() = default;
  virtual std::string setKeyed(bool keyed) = 0;
};

// "none": no PTT (VOX, or a transmitter keyed by hand). Every change succeeds.
class NoPtt final : public Ptt {
 public:
  std::string setKeyed(bool) override { return {}; }
};

}  // namespace vt
