// The file service: the file operations that loading and saving tone files need. They sit
// behind an interface so that a test can make one of them fail part-way (a full disk, a
// vanished folder) without depending on file permissions, which do not stop a process running
// as root.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vt::plat {

struct ReadResult {
  size_t bytes = 0;     // bytes placed in the buffer; 0 (and not failed) is the end of the data
  bool failed = false;  // the data could not be read; nothing further is to be expected
};

// Bytes in order, read in chunks of the caller's size.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most buffer.size() bytes; fewer than asked for is not yet the end.
  virtual ReadResult read(std::span<char> buffer) = 0;
};

// A file being written. Destroying it closes it; what was written so far stays on the disk.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `bytes` after what was written before; false when not all of them got there.
  virtual bool write(std::string_view bytes) = 0;
  // Puts the content on the disk (not just in the system's cache) and closes the file; false
  // when either fails. Call it once, after the last write.
  virtual bool finish() = 0;
};

struct NewFile {
  std::unique_ptr<WritableFile> file;  // nullptr when no file could be made
  std::string path;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A regular file opened for reading, or nullptr when the path names no file that can be read
  // (missing, no rights, a directory, a device or a pipe). Never blocks waiting for a writer.
  virtual std::unique_ptr<ByteSource> openForReading(const std::string& path) = 0;
  // Makes a new, empty file in `directory` whose name did not exist before (created
  // exclusively, so no other file is ever opened or overwritten). `hint` goes into the name so
  // that a left-over file can be recognised.
  virtual NewFile createTemporary(const std::string& directory, const std::string& hint) = 0;
  // Deletes the file (a directory is never deleted). True when no file of that path is left,
  // also when there was none.
  virtual bool removeFile(const std::string& path) = 0;
  // Gives file `from` the path `to` in one step, replacing a file already there; a reader sees
  // either the old file or the new one. False when nothing changed.
  virtual bool replaceFile(const std::string& from, const std::string& to) = 0;
};

// The machine's own files: POSIX calls on Linux, Win32 calls on Windows (the backend folder built
// for the system gives it).
std::unique_ptr<FileSystem> machineFileSystem();

}  // namespace vt::plat
