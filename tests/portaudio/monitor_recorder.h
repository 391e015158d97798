// Records what a PulseAudio null sink plays, from its monitor source, with parec: 16-bit mono
// at 44100 Hz into memory, and when it was recorded.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vt::test {

class MonitorRecorder {
 public:
  static constexpr const char* kThreadName = "vt-recorder";

  // Starts parec. Check started() and then waitForData() before relying on the recording.
  // `latencyMs` is the recorder's latency asked of the server; the null sink then renders that
  // far ahead, so the monitor shows each sample that much before the sink plays it.
  explicit MonitorRecorder(const std::string& monitor, int latencyMs = 20) {
    const std::string device = "--device=" + monitor;
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    std::vector<std::string> args = {
        "parec",        device,         "--format=s16le",
        "--rate=44100", "--channels=1", "--latency-msec=" + std::to_string(latencyMs),
        "--raw"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool spawned = posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (!spawned) {
      ::close(fds[0]);
      pid_ = -1;
      return;
    }
    reader_ = std::thread([this, fd = fds[0]] { readAll(fd); });
    // Named, so that a measurement can tell the recorder's time from the program's.
    pthread_setname_np(reader_.native_handle(), kThreadName);
  }

  ~MonitorRecorder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  bool started() const { return pid_ > 0; }

  // True once the recorder delivers samples. An idle null sink renders about 2 s ahead, so what
  // is played now shows up in the recording only after that has been recorded: wait 2.2 s.
  bool waitForData() {
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (sampleCount() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        return true;
      }
    }
    return false;
  }

  size_t sampleCount() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }

  std::vector<int16_t> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }

  // The system time (CLOCK_REALTIME, microseconds) at which sample 0 reached the monitor, from
  // the least delayed read: each read that ends with sample k came at or after k's arrival.
  double firstSampleUtcUs() const {
    std::lock_guard lock(mutex_);
    return firstSampleUtcUs_;
  }

 private:
  void readAll(int fd) {
    std::vector<char> chunk(8192);
    std::vector<char> carry;
    while (true) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      carry.insert(carry.end(), chunk.begin(), chunk.begin() + n);
      const size_t whole = carry.size() / 2;
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < whole; ++i) {
        const auto lo = static_cast<uint8_t>(carry[2 * i]);
        const auto hi = static_cast<uint8_t>(carry[2 * i + 1]);
        samples_.push_back(static_cast<int16_t>(lo | (hi << 8)));
      }
      const double nowUs = std::chrono::duration<double, std::micro>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
      firstSampleUtcUs_ =
          std::min(firstSampleUtcUs_, nowUs - static_cast<double>(samples_.size()) * 1e6 / 44100);
      carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(2 * whole));
    }
    ::close(fd);
  }

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
  double firstSampleUtcUs_ = std::numeric_limits<double>::infinity();
};

}  // namespace vt::test
