// A file written beside its target under a temporary name and renamed over the target only when
// it is complete, so that a failed or interrupted render leaves nothing half-written behind.
#pragma once

#include <memory>
#include <string>

namespace vt::render {

class OutputFile {
 public:
  // Makes the temporary file in the target's folder; nullptr, with `error` set to a line naming
  // the target and the cause, when it cannot be made.
  static std::unique_ptr<OutputFile> create(const std::string& target, std::string& error);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  // Writes all of `bytes`; false (with errno set) when not all of them got there.
  bool write(const void* bytes, size_t size);
  // Puts the content on the disk, closes it and renames it over the target.
  bool commit(std::string& error);

 private:
  OutputFile(std::string target, std::string temporary, int fd);
  std::string target_;
  std::string temporary_;
  int fd_;
  int slot_;  // in the table the signal handler cleans up
};

// SIGINT, SIGTERM and SIGHUP remove every temporary file still open, then end the process with
// 128 + the signal's number.
void removeTemporariesOnSignals();

}  // namespace vt::render
