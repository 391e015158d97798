#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "platform/posix/posix_file_system.h"

namespace vt::posix {

namespace {

// A file descriptor that is closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close (which can report a failed delayed write) worked.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

class PosixSource final : public plat::ByteSource {
 public:
  explicit PosixSource(Descriptor fd) : fd_(std::move(fd)) {}
  plat::ReadResult read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
      if (got >= 0) return {static_cast<size_t>(got), false};
      if (errno != EINTR) return {0, true};
    }
  }

 private:
  Descriptor fd_;
};

class PosixWritableFile final : public plat::WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
  }
  bool finish() override {
    const bool synced = ::fsync(fd_.get()) == 0;
    return fd_.close() && synced;
  }

 private:
  Descriptor fd_;
};

// Temporary names: "." + hint + "." + 8 random hex digits + ".tmp". The leading dot hides the
// file from listings; the hint is shortened so that the name stays well below the 255-byte limit
// of a file name whatever the target is called.
constexpr size_t kMaxHintBytes = 200;
constexpr int kNameAttempts = 16;

std::string temporaryName(const std::string& directory, const std::string& hint,
                          std::random_device& random) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
  return directory + "/." + hint.substr(0, kMaxHintBytes) + suffix;
}

}  // namespace

std::unique_ptr<plat::ByteSource> PosixFileSystem::openForReading(const std::string& path) {
  // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below anyway.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return nullptr;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return std::make_unique<PosixSource>(std::move(fd));
}

plat::NewFile PosixFileSystem::createTemporary(const std::string& directory,
                                               const std::string& hint) {
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = temporaryName(directory, hint, random);
    // O_EXCL: never open a file that exists, even one planted under that name as a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return {std::make_unique<PosixWritableFile>(fd), std::move(path)};
    if (errno != EEXIST) break;
  }
  return {};
}

bool PosixFileSystem::removeFile(const std::string& path) {
  // unlink, unlike remove(), never deletes a directory.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool PosixFileSystem::replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // The new name lives in the folder: put the folder on the disk too so that the replacement
  // survives a power cut. The rename has happened whatever this gives.
  const std::string folder = std::filesystem::path(to).parent_path().string();
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return true;
}

}  // namespace vt::posix

namespace vt::plat {

std::unique_ptr<FileSystem> machineFileSystem() {
  return std::make_unique<posix::PosixFileSystem>();
}

}  // namespace vt::plat
