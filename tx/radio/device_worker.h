// Runs a device's blocking calls on a thread of its own, so that a device that stops answering
// holds up only that thread: the caller waits kPttAnswerMs at most for each call.
//
// Jobs run one at a time in the order given. The thread blocks every signal: a termination
// signal is handled on the program's own threads, and a write to a connection the other end has
// closed fails with EPIPE instead of killing the process.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vt {

class DeviceWorker {
 public:
  using Job = std::function<std::string()>;  // empty text, or the cause of a failure

  DeviceWorker();
  // Queues `last` (when given) behind every earlier job and lets the thread end after it. Waits
  // for that at most kPttAnswerMs; a thread still held up by its device is left to finish on its
  // own, with `last` still to come.
  ~DeviceWorker();
  DeviceWorker(const DeviceWorker&) = delete;
  DeviceWorker& operator=(const DeviceWorker&) = delete;

  // The job's result. `lateCause` when it did not end within kPttAnswerMs (it still runs, and
  // its result is dropped) or when an earlier job still runs (this one is not queued).
  std::string run(Job job, const std::string& lateCause);
  // The job that the destructor queues last (the release and the close).
  void setLast(Job last) { last_ = std::move(last); }

 private:
  struct State;
  static void serve(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
  Job last_;
};

}  // namespace vt
