#include "platform/win32/win32_file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

namespace vt::win32 {

namespace {

// A file handle that is closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Closes now and reports whether the close worked.
  bool close() { return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE h_;
};

// ReadFile and WriteFile take 32-bit counts.
constexpr size_t kMaxChunk = 1u << 30;

class Win32Source final : public plat::ByteSource {
 public:
  explicit Win32Source(Handle file) : file_(std::move(file)) {}
  plat::ReadResult read(std::span<char> buffer) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxChunk));
    if (!ReadFile(file_.get(), buffer.data(), want, &got, nullptr)) return {0, true};
    return {got, false};
  }

 private:
  Handle file_;
};

class Win32WritableFile final : public plat::WritableFile {
 public:
  explicit Win32WritableFile(Handle file) : file_(std::move(file)) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kMaxChunk));
      if (!WriteFile(file_.get(), bytes.data(), want, &put, nullptr) || put == 0) return false;
      bytes.remove_prefix(put);
    }
    return true;
  }
  bool finish() override {
    const bool flushed = FlushFileBuffers(file_.get()) != 0;
    return file_.close() && flushed;
  }

 private:
  Handle file_;
};

// Temporary names as on Linux: "." + hint + "." + 8 random hex digits + ".tmp", the hint
// shortened so that the name stays well inside the 255-character limit of a file name.
constexpr size_t kMaxHintBytes = 200;
constexpr int kNameAttempts = 16;

std::string temporaryName(const std::string& directory, const std::string& hint,
                          std::random_device& random) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
  return directory + "/." + hint.substr(0, kMaxHintBytes) + suffix;
}

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::unique_ptr<plat::ByteSource> Win32FileSystem::openForReading(const std::string& path) {
  Handle file(CreateFileA(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; devices and pipes do.
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return nullptr;
  return std::make_unique<Win32Source>(std::move(file));
}

plat::NewFile Win32FileSystem::createTemporary(const std::string& directory,
                                               const std::string& hint) {
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = temporaryName(directory, hint, random);
    // CREATE_NEW: never open a file that exists.
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
      return {std::make_unique<Win32WritableFile>(std::move(file)), std::move(path)};
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return {};
}

bool Win32FileSystem::removeFile(const std::string& path) {
  // DeleteFileA never deletes a folder.
  if (DeleteFileA(path.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool Win32FileSystem::replaceFile(const std::string& from, const std::string& to) {
  if (exists(to) &&
      ReplaceFileA(to.c_str(), from.c_str(), nullptr,
                   REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return true;
  }
  // No target yet, or one that ReplaceFileA cannot take its place of: a plain replacing move,
  // which refuses a read-only target as well.
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace vt::win32

namespace vt::plat {

std::unique_ptr<FileSystem> machineFileSystem() {
  return std::make_unique<win32::Win32FileSystem>();
}

}  // namespace vt::plat
