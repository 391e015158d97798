#include "tools/tone_analyzer/wav_reader.h"

#include <fstream>
#include <iterator>

namespace vt::tone {
namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
WavResult failure(std::string why) {
  return {{}, std::move(why)};
}

}  // namespace

WavResult parseWav(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 12 || le32(bytes, 0) != 0x46464952 || le32(bytes, 8) != 0x45564157) {
    return failure("not a RIFF/WAVE file");
  }
  bool haveFormat = false;
  WavResult result;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t id = le32(bytes, at);
    const size_t declared = le32(bytes, at + 4);
    const size_t body = at + 8;
    // A recorder killed mid-write leaves the data size at a placeholder: take what is there.
    const size_t size = std::min(declared, bytes.size() - body);
    if (id == 0x20746d66) {  // "fmt "
      if (size < 16) return failure("format chunk too short");
      const uint16_t tag = le16(bytes, body);
      const uint16_t channels = le16(bytes, body + 2);
      const uint16_t bits = le16(bytes, body + 14);
      if ((tag != 1 && tag != 0xFFFE) || channels != 1 || bits != 16) {
        return failure("not 16-bit PCM with one channel");
      }
      result.recording.sampleRateHz = static_cast<int>(le32(bytes, body + 4));
      haveFormat = true;
    } else if (id == 0x61746164) {  // "data"
      if (!haveFormat) return failure("data before format");
      result.recording.samples.resize(size / 2);
      for (size_t i = 0; i < size / 2; ++i) {
        result.recording.samples[i] = static_cast<int16_t>(le16(bytes, body + 2 * i));
      }
      return result;
    }
    at = body + size + (size & 1);
  }
  return failure("no data chunk");
}

WavResult readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("cannot open " + path);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  return parseWav(bytes);
}

std::vector<uint8_t> encodeWav(const Recording& recording) {
  const auto dataBytes = static_cast<uint32_t>(recording.samples.size() * 2);
  const auto rate = static_cast<uint32_t>(recording.sampleRateHz);
  std::vector<uint8_t> b;
  b.reserve(44 + dataBytes);
  put32(b, 0x46464952);
  put32(b, 36 + dataBytes);
  put32(b, 0x45564157);
  put32(b, 0x20746d66);
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, rate);
  put32(b, rate * 2);
  put16(b, 2);
  put16(b, 16);
  put32(b, 0x61746164);
  put32(b, dataBytes);
  for (const int16_t s : recording.samples) put16(b, static_cast<uint16_t>(s));
  return b;
}

std::string writeWav(const std::string& path, const Recording& recording) {
  const std::vector<uint8_t> bytes = encodeWav(recording);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out ? std::string() : "cannot write " + path;
}

}  // namespace vt::tone
