// The file service: the file operations that loading and saving tone files need. They sit
// behind an interface so that a test can make one of them fail part-way (a full disk, a
// vanished folder) without depending on file permissions, which do not stop a process running
// as root. A backend carries the operations out and reports what the system said; what to refuse
// and what to tell the operator is decided by the caller.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vt::plat {

struct ReadResult {
  size_t bytes = 0;     // bytes placed in the buffer; 0 (and not failed) is the end of the data
  bool failed = false;  // the data could not be read; nothing further is to be expected
};

// How an operation that can fail ended. A failure carries the system's reason in plain words, as
// the system words it for the operator ("No space left on device"), without the path.
struct FileResult {
  bool ok = true;
  std::string reason;  // empty when ok

  static FileResult success() { return {}; }
  static FileResult failure(std::string why) { return {false, std::move(why)}; }
};

// What a path names, the path itself: a symbolic link is reported as a link, not followed.
enum class FileKind {
  None,  // nothing there, or nothing the caller may look at (a missing or unreadable folder)
  Regular,
  Directory,
  Link,
  Other,  // a pipe, a device, a socket
};
struct FileStatus {
  FileKind kind = FileKind::None;
  // A regular file that its owner may not write: no owner write permission (POSIX) or the
  // read-only attribute (Windows). Says nothing about whether this process could write it.
  bool readOnly = false;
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
  // Writes all of `bytes` after what was written before; a failure when not all of them got
  // there.
  virtual FileResult write(std::string_view bytes) = 0;
  // Puts the content on the disk (not just in the system's cache) and closes the file; a failure
  // when either fails. Call it once, after the last write.
  virtual FileResult finish() = 0;
};

struct NewFile {
  std::unique_ptr<WritableFile> file;  // nullptr when no file could be made
  std::string path;
  std::string reason;  // why no file could be made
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
  // What `path` names now. Never blocks and changes nothing.
  virtual FileStatus status(const std::string& path) = 0;
  // Deletes the file or link (a directory is never deleted). Success when no file of that path
  // is left, also when there was none.
  virtual FileResult removeFile(const std::string& path) = 0;
  // Gives file `from` the path `to` in one step, replacing a file or link already there; a
  // reader sees either the old file or the new one. A replaced regular file hands its
  // permissions and its group (its owner too, where the system allows) to the new one. A
  // failure when nothing changed.
  virtual FileResult replaceFile(const std::string& from, const std::string& to) = 0;
};

}  // namespace vt::plat
