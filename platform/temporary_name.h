// The name of a save's temporary file, the same on every system: "." + hint + "." + 8 hex digits
// of `random` + ".tmp" in `directory`. The leading dot hides the file from listings; the hint is
// shortened so that the name stays well below the 255-byte limit of a file name whatever the
// target is called. A backend that finds the name taken tries another random number, up to
// kTemporaryNameAttempts times.
#pragma once

#include <cstdint>
#include <string>

namespace vt::plat {

constexpr int kTemporaryNameAttempts = 16;

std::string temporaryFileName(const std::string& directory, const std::string& hint,
                              uint32_t random);

}  // namespace vt::plat
