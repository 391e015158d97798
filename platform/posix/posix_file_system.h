// The file service on the machine's own files, through POSIX calls. It holds no state.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace vt::posix {

class PosixFileSystem final : public plat::FileSystem {
 public:
  std::unique_ptr<plat::ByteSource> openForReading(const std::string& path) override;
  plat::NewFile createTemporary(const std::string& directory, const std::string& hint) override;
  plat::FileStatus status(const std::string& path) override;
  plat::FileResult removeFile(const std::string& path) override;
  plat::FileResult replaceFile(const std::string& from, const std::string& to) override;
};

}  // namespace vt::posix
