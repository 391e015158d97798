#include "platform/win32/win32_file_system.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "platform/temporary_name.h"

namespace vt::win32 {

namespace {

// The system's own words for an error, without the closing full stop and line break.
std::string reasonOf(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "Error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

plat::FileResult lastFailure() {
  return plat::FileResult::failure(reasonOf(GetLastError()));
}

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
  plat::FileResult write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kMaxChunk));
      if (!WriteFile(file_.get(), bytes.data(), want, &put, nullptr)) return lastFailure();
      // Nothing taken: the disk has no room.
      if (put == 0) return plat::FileResult::failure(reasonOf(ERROR_DISK_FULL));
      bytes.remove_prefix(put);
    }
    return plat::FileResult::success();
  }
  plat::FileResult finish() override {
    const DWORD flushError = FlushFileBuffers(file_.get()) ? ERROR_SUCCESS : GetLastError();
    if (!file_.close()) return lastFailure();
    if (flushError != ERROR_SUCCESS) return plat::FileResult::failure(reasonOf(flushError));
    return plat::FileResult::success();
  }

 private:
  Handle file_;
};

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
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < plat::kTemporaryNameAttempts && error == ERROR_FILE_EXISTS;
       ++attempt) {
    std::string path = plat::temporaryFileName(directory, hint, random());
    // CREATE_NEW: never open a file that exists.
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
      return {std::make_unique<Win32WritableFile>(std::move(file)), std::move(path), {}};
    }
    error = GetLastError();
  }
  return {nullptr, {}, reasonOf(error)};
}

plat::FileStatus Win32FileSystem::status(const std::string& path) {
  // The attributes alone: opening a name to look at it could open a device (a COM port's lines
  // rise when it opens).
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {plat::FileKind::Link, false};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {plat::FileKind::Directory, false};
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return {plat::FileKind::Other, false};
  return {plat::FileKind::Regular, (attributes & FILE_ATTRIBUTE_READONLY) != 0};
}

plat::FileResult Win32FileSystem::removeFile(const std::string& path) {
  // DeleteFileA never deletes a folder.
  if (DeleteFileA(path.c_str())) return plat::FileResult::success();
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return plat::FileResult::success();
  }
  return plat::FileResult::failure(reasonOf(error));
}

plat::FileResult Win32FileSystem::replaceFile(const std::string& from, const std::string& to) {
  // ReplaceFileA hands the target's attributes and security to the new file.
  if (status(to).kind == plat::FileKind::Regular &&
      ReplaceFileA(to.c_str(), from.c_str(), nullptr,
                   REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return plat::FileResult::success();
  }
  // No target yet, a link, or one that ReplaceFileA cannot take the place of: a plain replacing
  // move, which refuses a read-only target as well.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return plat::FileResult::success();
  }
  return lastFailure();
}

}  // namespace vt::win32

namespace vt::plat {

std::unique_ptr<FileSystem> machineFileSystem() {
  return std::make_unique<win32::Win32FileSystem>();
}

}  // namespace vt::plat
