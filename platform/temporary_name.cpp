/*
 * Joins the path as plain text without touching the disk; at most 1 + 200 + 13 = 214 bytes follow
 * the directory's slash.
 */
#include "platform/temporary_name.h"

#include <cstdio>

namespace vt::plat {

namespace {

constexpr size_t kMaxHintBytes = 200;

}  // namespace

std::string temporaryFileName(const std::string& directory, const std::string& hint,
                              uint32_t random) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random));
  return directory + "/." + hint.substr(0, kMaxHintBytes) + suffix;
}

}  // namespace vt::plat
