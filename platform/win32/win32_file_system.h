// The file service on Win32 files (the contract is platform/file_system.h).
//
// Paths are the system's ANSI paths; '/' and '\' both separate folders. A file is read only if it
// is a disk file (not a device, a pipe or a console). Failures carry the system's message
// (FormatMessageA). status() reads the attributes only: a reparse point is a link, the
// read-only attribute is readOnly. A save replaces its target in one step:
// ReplaceFileA when the target exists (it keeps the target's attributes and security), else
// MoveFileExA; both write through to the disk before they return.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace vt::win32 {

class Win32FileSystem final : public plat::FileSystem {
 public:
  std::unique_ptr<plat::ByteSource> openForReading(const std::string& path) override;
  plat::NewFile createTemporary(const std::string& directory, const std::string& hint) override;
  plat::FileStatus status(const std::string& path) override;
  plat::FileResult removeFile(const std::string& path) override;
  plat::FileResult replaceFile(const std::string& from, const std::string& to) override;
};

}  // namespace vt::win32
