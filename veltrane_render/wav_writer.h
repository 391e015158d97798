// The rendered sound as a WAV file: 44100 Hz, one channel, 16-bit PCM, through libsndfile.
// A plain PCM file (format tag 1, the header every reader takes) while the sound fits in the
// 4 GiB a WAV file can hold (13.5 hours); RF64 beyond.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "veltrane_render/output_file.h"

typedef struct sf_private_tag SNDFILE;

namespace vt::render {

class WavWriter {
 public:
  // `expectedSamples`: about how many samples will be added; it chooses the file's format.
  WavWriter(OutputFile& file, int64_t expectedSamples);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void add(std::span<const int16_t> samples);
  // Completes the file's header and hands the file back for its commit; false on any failure.
  bool finish();

 private:
  void fail(const std::string& why);
  OutputFile& file_;
  SNDFILE* sound_ = nullptr;
  std::string error_;
};

}  // namespace vt::render
