// Reads and writes 16-bit PCM sound files of one channel (the format the program plays and parec
// records). Errors are values: an empty recording and a message saying why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::tone {

struct Recording {
  int sampleRateHz = 44100;
  std::vector<int16_t> samples;
};

struct WavResult {
  Recording recording;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

WavResult parseWav(const std::vector<uint8_t>& bytes);
WavResult readWav(const std::string& path);
std::vector<uint8_t> encodeWav(const Recording& recording);
// Returns an error message, empty on success.
std::string writeWav(const std::string& path, const Recording& recording);

}  // namespace vt::tone
