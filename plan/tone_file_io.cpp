/*
 * Serves a string's bytes as a chunked source, and splits POSIX paths at their last slash.
 */
#include "plan/tone_file_io.h"

#include <algorithm>

namespace vt {

plat::ReadResult MemorySource::read(std::span<char> buffer) {
  const size_t count = std::min(buffer.size(), data_.size());
  std::copy_n(data_.data(), count, buffer.data());
  // Dropping the copied bytes makes the next call continue there; an emptied view gives count 0.
  data_.remove_prefix(count);
  return {count, false};
}

size_t fileNameStart(const std::string& path) {
  return path.rfind('/') + 1;  // npos + 1 is 0
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace vt
