/*
 * Builds each output file in a temporary sibling of the target, so the target's name shows either
 * its former content or the complete new one. A caller goes from create through write to commit
 * and then destroys the object; destruction without a successful commit deletes the temporary. The
 * constructor also enters the temporary's path in a process-wide table, which the signal handler
 * walks once removeTemporariesOnSignals has installed it.
 */
#include "veltrane_render/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vt::render {

namespace {

// The temporary files a signal must not leave behind. Process-wide by nature: a signal handler
// reaches nothing else. Each path is written before its slot is published.
constexpr size_t kSlots = 4;
constexpr size_t kPathBytes = 4096;
// Fixed char arrays let the handler use a path without allocating.
std::array<std::array<char, kPathBytes>, kSlots> temporaries{};
std::array<std::atomic<bool>, kSlots> inUse{};

// Returns -1 when the path and its terminating NUL do not fit or no slot is free; the file is then
// written as usual, but the handler does not know of it.
int claimSlot(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    if (inUse[i].load()) continue;
    std::memcpy(temporaries[i].data(), path.c_str(), path.size() + 1);
    inUse[i].store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) inUse[static_cast<size_t>(slot)].store(false);
}

// Makes no system calls but unlink and _exit, both async-signal-safe. SIGINT (2) gives status 130.
extern "C" void onSignal(int signal) {
  for (size_t i = 0; i < kSlots; ++i) {
    if (inUse[i].load()) ::unlink(temporaries[i].data());
  }
  ::_exit(128 + signal);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string failure(const std::string& target, int error) {
  return "cannot write " + target + ": " + std::strerror(error);
}

}  // namespace

OutputFile::OutputFile(std::string target, std::string temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {
  slot_ = claimSlot(temporary_);
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& target, std::string& error) {
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) {
    error = failure(target, EISDIR);
    return nullptr;
  }
  // "out/a.wav" becomes "out/.a.wav.XXXXXX", in the same folder because rename cannot cross file
  // systems; mkstemp replaces the X's in place.
  std::string temporary = folderOf(target) + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = failure(target, errno);
    return nullptr;
  }
  // mkstemp makes the file for its owner only; a finished picture or sound is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return std::unique_ptr<OutputFile>(new OutputFile(target, std::move(temporary), fd));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  releaseSlot(slot_);
}

// One write call may take only part of the bytes, or none when a signal interrupts it, so the loop
// advances by what was taken.
bool OutputFile::write(const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t done = ::write(fd_, at, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    at += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  const bool synced = ::fsync(fd_) == 0;
  // Saved before close can overwrite errno.
  const int syncError = errno;
  const bool closed = ::close(fd_) == 0;
  const int closeError = errno;
  // Reset even after a failed close, so that the destructor does not close the descriptor again.
  fd_ = -1;
  if (!synced || !closed) {
    error = failure(target_, synced ? closeError : syncError);
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = failure(target_, errno);
    return false;
  }
  // The temporary name went with the rename; an empty path tells the destructor there is nothing
  // to unlink.
  temporary_.clear();
  return true;
}

void removeTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

}  // namespace vt::render
