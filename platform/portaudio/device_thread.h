// A thread of its own for every call into the sound library that can wait on the sound server
// (initialising, opening, starting, stopping, closing), so that the user-interface thread never
// waits on a frozen or dead server longer than it chooses to.
//
// Jobs run one at a time in the order they were given, so the sound library is only ever called
// from this one thread. A job that hangs holds up those behind it until it returns; the thread
// and everything its jobs hold are then left behind by the destructor (see finish()).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vt::pa {

class DeviceThread {
 public:
  DeviceThread();
  // finish() with a second to spare.
  ~DeviceThread();
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Queues `job` behind the others and returns at once.
  void post(std::function<void()> job);
  // Queues `job` and waits for it up to `timeout`: true when it has run by then. A job that is
  // given up on still runs later; whatever it touches must not live on the caller's stack.
  bool run(std::function<void()> job, std::chrono::milliseconds timeout);
  // Lets the jobs already queued run, up to `timeout`, and ends the thread. A thread still busy
  // then is left running on its own (with the jobs it holds) until the process ends.
  void finish(std::chrono::milliseconds timeout);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool quit = false;
    bool finished = false;
  };
  static void work(State& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace vt::pa
