// State of the simulated desktop that its parts share; not for tests.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/modal_stack.h"
#include "platform/sim/sim_desktop.h"
#include "platform/timer_table.h"

namespace vt::sim {

// What a wake channel shares with the toolkit: the channel may outlive either side.
struct WakeState {
  std::atomic<bool> pending{false};
  std::function<void()> onUiThread;
};

struct SimToolkit::Impl {
  struct WindowRecord {
    Window window;
    plat::WindowCallback callback;
    bool initialising = false;                                 // the kMsgInitDialog call is running
    plat::ModalStack::Show show = plat::ModalStack::kRefused;  // its modal show, while it runs
  };
  struct Posted {
    plat::WindowId window;
    plat::Message message;
  };
  WindowRecord* record(plat::WindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
  }
  const WindowRecord* record(plat::WindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
  }
  // Ended windows stay here so that a test can still read what they showed last.
  std::map<plat::WindowId, WindowRecord> windows;
  plat::WindowId nextWindowId = 1;
  std::deque<Posted> posted;
  std::deque<std::pair<plat::WindowId, int>> paints;  // owner-drawn buttons to paint
  plat::TimerTable timers;
  // The wake channels have run for this timer's tick now due (they run before every tick).
  std::optional<plat::TimerTable::Key> channelsRanFor;
  std::vector<std::weak_ptr<WakeState>> wakes;
  std::deque<ModalScript> modalScripts;
  std::deque<std::function<void()>> messageBoxScripts;
  std::deque<plat::MessageAnswer> messageBoxAnswers;
  std::deque<std::string> fileAnswers;
  plat::ModalStack modals;
};

struct SimWave::Impl {
  std::vector<std::string> devices{"Sim Output 0"};
  std::vector<std::string> listed{devices};  // the list as last read (while closed, or by an open)
  int defaultDevice = 0;
  bool openFails = false;
  bool returnsBuffers = true;
  bool failed = false;          // failDevice(): nothing plays until the device is closed
  bool watching = false;        // from open until reset, close or a reported failure
  int64_t stalledSinceUs = -1;  // not returning buffers, with some queued, since then

  bool open = false;
  plat::WindowId notify = plat::kNoWindow;
  plat::WaveRefill* refill = nullptr;  // from openRefilling() until reset or close
  std::deque<plat::WaveBuffer*> queue;
  int headOffset = 0;  // samples of the first queued buffer already played
  bool recordsSamples = true;

  // The device clock: runs from the first write after open, reset or a silence, until the
  // next reset, close or stall. Sample k of a run starts at startUs + floor(k * 1e6 / 44100).
  bool running = false;
  int64_t startUs = 0;
  int64_t nextSample = 0;      // index in the run of the next sample to play
  int64_t silentSinceUs = -1;  // running with an empty queue since then
  uint64_t underruns = 0;      // silence periods already closed since the open
};

// The virtual start time of sample `k` of a run that began at `startUs`, rounded down to the
// microsecond.
constexpr int64_t sampleTimeUs(int64_t startUs, int64_t k) {
  return startUs + k * 1'000'000 / 44'100;
}

}  // namespace vt::sim
