// One cycle of the transmission, rendered ahead: its samples from dot 1 on, and the keying as
// the window program keys it, at positions counted from dot 1.
#pragma once

#include <cstdint>
#include <vector>

#include "plan/tone_plan.h"
#include "render/transmission_render.h"

namespace vt::beacon {

struct CycleSound {
  std::vector<int16_t> samples;
  // In order. The first one, at sample 0, gives the state the cycle starts in.
  std::vector<render::KeyingChange> keying;
  std::vector<int64_t> dotStarts;  // the first sample of each dot that begins in the cycle
};

// The window program's transmission of a plan, cycle after cycle.
class CycleRenderer {
 public:
  CycleRenderer(const TonePlan& plan, int levelDb) : render_(plan, levelDb) {}
  CycleSound next();
  // How far ahead of dot 0 the window program keys the transmitter, in samples of sound: its
  // key-up tick comes two dots before dot 0's tick, and each dot is heard a streamer's queue
  // (148 buffers of 64 samples, 214.8 ms) after its tick.
  int64_t keyUpLeadSamples() const;
  int64_t nominalCycleSamples() const { return render_.nominalCycleSamples(); }

 private:
  render::TransmissionRender render_;
  int64_t position_ = 0;  // stream position of the next cycle's dot 1
  bool keyed_ = true;     // the state the previous cycle ended in
};

}  // namespace vt::beacon
