#include "tx/radio/device_worker.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "tx/ptt.h"

namespace vt {

struct DeviceWorker::State {
  std::mutex mutex;
  std::condition_variable wake;
  struct Queued {
    Job job;
    std::shared_ptr<std::promise<std::string>> result;  // null: nobody waits for it
  };
  std::deque<Queued> jobs;
  bool busy = false;  // a job is running
  bool ending = false;
  bool ended = false;
  std::thread thread;
};

namespace {

constexpr auto kAnswer = std::chrono::milliseconds(kPttAnswerMs);

}  // namespace

DeviceWorker::DeviceWorker() : state_(std::make_shared<State>()) {
  // The thread starts with every signal blocked (it inherits this thread's mask).
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::shared_ptr<State> state = state_;
  state_->thread = std::thread([state] { serve(state); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

DeviceWorker::~DeviceWorker() {
  std::unique_lock lock(state_->mutex);
  if (last_) state_->jobs.push_back({std::move(last_), nullptr});
  state_->ending = true;
  state_->wake.notify_all();
  if (state_->wake.wait_for(lock, kAnswer, [this] { return state_->ended; })) {
    lock.unlock();
    state_->thread.join();
  } else {
    // The thread holds the state (and through its jobs the device) until it is done.
    state_->thread.detach();
  }
}

std::string DeviceWorker::run(Job job, const std::string& lateCause) {
  auto result = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answer = result->get_future();
  {
    std::lock_guard lock(state_->mutex);
    if (state_->busy || !state_->jobs.empty()) return lateCause;
    state_->jobs.push_back({std::move(job), result});
    state_->wake.notify_all();
  }
  if (answer.wait_for(kAnswer) != std::future_status::ready) return lateCause;
  return answer.get();
}

void DeviceWorker::serve(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return !state->jobs.empty() || state->ending; });
    if (state->jobs.empty()) break;
    State::Queued queued = std::move(state->jobs.front());
    state->jobs.pop_front();
    state->busy = true;
    lock.unlock();
    std::string result = queued.job();
    queued.job = nullptr;  // what the job holds goes on this thread
    lock.lock();
    // Idle before the answer: a caller that asks again at once finds the worker free.
    state->busy = false;
    if (queued.result) queued.result->set_value(std::move(result));
  }
  state->ended = true;
  state->wake.notify_all();
}

}  // namespace vt
