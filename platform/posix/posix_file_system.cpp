#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <tuple>
#include <utility>

#include "platform/posix/posix_file_system.h"

namespace vt::posix {

namespace {

plat::FileResult systemFailure(int error) {
  return plat::FileResult::failure(std::strerror(error));
}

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
  plat::FileResult write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return systemFailure(errno);
      if (put == 0) return systemFailure(ENOSPC);  // nothing taken: the device has no room
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return plat::FileResult::success();
  }
  plat::FileResult finish() override {
    const int syncError = ::fsync(fd_.get()) == 0 ? 0 : errno;
    if (!fd_.close()) return systemFailure(errno);
    return syncError == 0 ? plat::FileResult::success() : systemFailure(syncError);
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
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    std::string path = temporaryName(directory, hint, random);
    // O_EXCL: never open a file that exists, even one planted under that name as a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return {std::make_unique<PosixWritableFile>(fd), std::move(path), {}};
    error = errno;
  }
  return {nullptr, {}, std::strerror(error)};
}

plat::FileStatus PosixFileSystem::status(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode)) return {plat::FileKind::Regular, (info.st_mode & S_IWUSR) == 0};
  if (S_ISDIR(info.st_mode)) return {plat::FileKind::Directory, false};
  if (S_ISLNK(info.st_mode)) return {plat::FileKind::Link, false};
  return {plat::FileKind::Other, false};
}

plat::FileResult PosixFileSystem::removeFile(const std::string& path) {
  // unlink, unlike remove(), never deletes a directory.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return plat::FileResult::success();
  return systemFailure(errno);
}

plat::FileResult PosixFileSystem::replaceFile(const std::string& from, const std::string& to) {
  struct stat old {};
  if (::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // The owner where allowed (root), else the group alone where allowed (a group the user is
    // in); the mode last, as a change of owner clears the set-id bits. What the system refuses
    // of this stays as the process made it.
    if (::chown(from.c_str(), old.st_uid, old.st_gid) != 0) {
      std::ignore = ::chown(from.c_str(), static_cast<uid_t>(-1), old.st_gid);
    }
    ::chmod(from.c_str(), old.st_mode & 07777);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return systemFailure(errno);
  // The new name lives in the folder: put the folder on the disk too so that the replacement
  // survives a power cut. The rename has happened whatever this gives.
  const std::string folder = std::filesystem::path(to).parent_path().string();
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return plat::FileResult::success();
}

}  // namespace vt::posix
