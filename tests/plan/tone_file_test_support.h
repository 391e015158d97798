// Helpers of the tone file tests: a scratch folder, whole-file reads and writes, and byte dumps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace vt::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  // Made by the standard library alone, so that the Windows build's tests have it too.
  TempDir() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "vt-tone-%08x", static_cast<unsigned>(random()));
      std::error_code error;
      // False for a name that exists: another one is tried.
      if (std::filesystem::create_directory(base / name, error)) path_ = (base / name).string();
    }
    if (path_.empty()) ADD_FAILURE() << "no scratch folder could be made";
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of everything in the folder and its subfolders, relative to it.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
      found.insert(std::filesystem::relative(entry.path(), path_).string());
    }
    return found;
  }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes as one readable line, so that a failed comparison shows exactly what differs:
// blanks as '_', CR and LF as \r and \n, '_' itself and bytes outside printable ASCII as \xNN.
inline std::string visible(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c == ' ') {
      out += '_';
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c > 0x7E || c == '_') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Lines written with '_' for each blank, each ended with CR LF.
inline std::string linesWithBlanksShown(std::initializer_list<std::string> lines) {
  std::string out;
  for (std::string line : lines) {
    std::replace(line.begin(), line.end(), '_', ' ');
    out += line + "\r\n";
  }
  return out;
}

}  // namespace vt::testing
