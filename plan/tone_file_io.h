// What the tone file code needs besides the file service: bytes held in memory as a source,
// and the folder part of a path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vt {

// The bytes of a string held elsewhere (which must outlive the source).
class MemorySource final : public plat::ByteSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  plat::ReadResult read(std::span<char> buffer) override;

 private:
  std::string_view data_;
};

// The folder part of a POSIX path: the text before its last '/', "/" for a file in the root
// folder and "." for a bare file name.
std::string folderOf(const std::string& path);
// Where the file-name part of a POSIX path begins: after its last '/', or at 0.
size_t fileNameStart(const std::string& path);

}  // namespace vt
