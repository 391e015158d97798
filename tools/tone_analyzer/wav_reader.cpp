// Through libsndfile, the field's standard reader and writer of sound files.
#include "tools/tone_analyzer/wav_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace vt::tone {
namespace {

// Every caller passes a non-empty text: WavResult::ok() tests only the message, so an empty one
// would read as success with no samples.
WavResult failure(std::string why) {
  return {{}, std::move(why)};
}

// Bytes in memory as libsndfile's virtual file: read from `data`, or written into `out`.
struct MemoryFile {
  // Exactly one of `data` and `out` is set: size() and bytes() fall back to `out` without a null
  // check, and a write with no `out` reports 0 bytes.
  const std::vector<uint8_t>* data = nullptr;
  std::vector<uint8_t>* out = nullptr;
  sf_count_t position = 0;

  sf_count_t size() const { return static_cast<sf_count_t>(data ? data->size() : out->size()); }
  const uint8_t* bytes() const { return data ? data->data() : out->data(); }

  // The lambdas capture nothing, so they convert to the C function pointers of the table; each
  // gets its MemoryFile back through `self`, the last argument of sf_open_virtual.
  static SF_VIRTUAL_IO io() {
    SF_VIRTUAL_IO v{};
    v.get_filelen = [](void* self) { return static_cast<MemoryFile*>(self)->size(); };
    v.seek = [](sf_count_t offset, int whence, void* self) {
      auto& f = *static_cast<MemoryFile*>(self);
      // SEEK_SET counts from 0. The result is held at 0 from below but may lie past the end, where
      // a read gives 0 bytes and a write fills the hole with zeros.
      const sf_count_t base = whence == SEEK_CUR ? f.position : whence == SEEK_END ? f.size() : 0;
      f.position = std::max<sf_count_t>(0, base + offset);
      return f.position;
    };
    v.read = [](void* to, sf_count_t count, void* self) {
      auto& f = *static_cast<MemoryFile*>(self);
      // With 100 bytes, position 90 and count 20 this gives 10; from position 120 the negative
      // remainder becomes 0.
      const sf_count_t n = std::clamp<sf_count_t>(f.size() - f.position, 0, count);
      std::memcpy(to, f.bytes() + f.position, static_cast<size_t>(n));
      f.position += n;
      return n;
    };
    v.write = [](const void* from, sf_count_t count, void* self) -> sf_count_t {
      auto& f = *static_cast<MemoryFile*>(self);
      if (!f.out) return 0;
      const auto end = static_cast<size_t>(f.position + count);
      // Only ever grows: going back to rewrite the header must not cut off the samples after it.
      if (f.out->size() < end) f.out->resize(end);
      std::memcpy(f.out->data() + f.position, from, static_cast<size_t>(count));
      f.position += count;
      return count;
    };
    v.tell = [](void* self) { return static_cast<MemoryFile*>(self)->position; };
    return v;
  }
};

// Reads the whole of an open sound, which must be 16-bit PCM with one channel.
WavResult readOpen(SNDFILE* sound, const SF_INFO& info) {
  if (!sound) return failure(std::string("not a sound file: ") + sf_strerror(nullptr));
  // The mask drops the container type, so 16-bit mono in another container libsndfile knows passes
  // too.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (info.channels != 1 || subtype != SF_FORMAT_PCM_16) {
    sf_close(sound);
    return failure("not 16-bit PCM with one channel");
  }
  WavResult result;
  result.recording.sampleRateHz = info.samplerate;
  // The header's frame count only sizes the buffer; the count really read then trims it. With 1000
  // frames announced and 600 read, 600 samples remain.
  result.recording.samples.resize(static_cast<size_t>(std::max<sf_count_t>(info.frames, 0)));
  const sf_count_t got = sf_read_short(sound, result.recording.samples.data(),
                                       static_cast<sf_count_t>(result.recording.samples.size()));
  result.recording.samples.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)));
  sf_close(sound);
  return result;
}

SF_INFO formatOf(const Recording& recording) {
  SF_INFO info{};
  info.samplerate = recording.sampleRateHz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  return info;
}

// Writes every sample and closes; an error message, empty on success.
std::string writeOpen(SNDFILE* sound, const Recording& recording) {
  if (!sound) return sf_strerror(nullptr);
  const auto count = static_cast<sf_count_t>(recording.samples.size());
  const bool all = sf_write_short(sound, recording.samples.data(), count) == count;
  // Fetched before sf_close, which frees the handle the text is looked up from. A failed write
  // takes precedence over a failed close.
  const std::string why = all ? std::string() : sf_strerror(sound);
  const int closed = sf_close(sound);
  if (!why.empty()) return why;
  return closed == 0 ? std::string() : sf_error_number(closed);
}

}  // namespace

// A recorder killed mid-write leaves the size fields at placeholders; libsndfile then takes
// the data as far as the file goes.
WavResult parseWav(const std::vector<uint8_t>& bytes) {
  MemoryFile file{&bytes, nullptr, 0};
  SF_VIRTUAL_IO io = MemoryFile::io();
  SF_INFO info{};
  // readOpen takes `info` by reference, so it sees the fields the open fills in, whichever
  // argument is evaluated first. It also closes the sound before `file` and `io` go out of scope.
  return readOpen(sf_open_virtual(&io, SFM_READ, &info, &file), info);
}

WavResult readWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  // Checked here, ahead of readOpen's own null test, so that the message names the path.
  if (!sound) return failure("cannot read " + path + ": " + sf_strerror(nullptr));
  return readOpen(sound, info);
}

std::vector<uint8_t> encodeWav(const Recording& recording) {
  std::vector<uint8_t> bytes;
  MemoryFile file{nullptr, &bytes, 0};
  SF_VIRTUAL_IO io = MemoryFile::io();
  SF_INFO info = formatOf(recording);
  // The sound is closed inside writeOpen, so the header is final before `bytes` is returned.
  writeOpen(sf_open_virtual(&io, SFM_WRITE, &info, &file), recording);
  return bytes;
}

std::string writeWav(const std::string& path, const Recording& recording) {
  SF_INFO info = formatOf(recording);
  const std::string why = writeOpen(sf_open(path.c_str(), SFM_WRITE, &info), recording);
  // An empty text means success and must stay empty, so the prefix is added only to a real error.
  return why.empty() ? why : "cannot write " + path + ": " + why;
}

}  // namespace vt::tone
