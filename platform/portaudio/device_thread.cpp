/*
 * Runs queued jobs on one worker thread and limits how long a caller waits for them. The mutex
 * guards the queue and both flags, while one condition variable signals new jobs, the request to
 * quit and the worker's end, so each wait tests its own condition.
 */
#include "platform/portaudio/device_thread.h"

#include <pthread.h>

#include <future>

namespace vt::pa {

// The thread's function holds its own pointer to the state, and state_ is declared before thread_
// so that it exists first.
DeviceThread::DeviceThread()
    : state_(std::make_shared<State>()), thread_([state = state_] { work(*state); }) {}

DeviceThread::~DeviceThread() {
  finish(std::chrono::seconds(1));
}

void DeviceThread::work(State& state) {
  pthread_setname_np(pthread_self(), "vt-wave-device");
  std::unique_lock lock(state.mutex);
  while (true) {
    state.changed.wait(lock, [&] { return state.quit || !state.jobs.empty(); });
    if (state.jobs.empty()) break;  // told to quit, and nothing is left to do
    const std::function<void()> job = std::move(state.jobs.front());
    state.jobs.pop_front();
    // Released during the job, so that a hanging job blocks neither post() nor the timeout in
    // finish().
    lock.unlock();
    job();
    lock.lock();
  }
  state.finished = true;
  state.changed.notify_all();
}

void DeviceThread::post(std::function<void()> job) {
  const std::lock_guard lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  state_->changed.notify_all();
}

bool DeviceThread::run(std::function<void()> job, std::chrono::milliseconds timeout) {
  // Shared, because a job that outlasts the timeout still sets the promise after run() has
  // returned.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  post([job = std::move(job), done] {
    job();
    done->set_value();
  });
  return ran.wait_for(timeout) == std::future_status::ready;
}

void DeviceThread::finish(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return;
  std::unique_lock lock(state_->mutex);
  state_->quit = true;
  state_->changed.notify_all();
  const bool finished = state_->changed.wait_for(lock, timeout, [&] { return state_->finished; });
  lock.unlock();
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();  // it holds its own share of the state
  }
}

}  // namespace vt::pa
