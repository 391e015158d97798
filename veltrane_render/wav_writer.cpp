#include "veltrane_render/wav_writer.h"

#include <sndfile.h>

#include "tx/transmission.h"

namespace vt::render {
namespace {

// The largest sound a WAV file's 32-bit sizes hold, less an hour of sound (317 MB) for a render
// that comes out longer than it was expected to. RF64's auto-downgrade is no substitute: it
// writes WAVE_FORMAT_EXTENSIBLE and a JUNK chunk, which simple readers refuse.
constexpr int64_t kPlainWavBytes = 0xFFFFFFFFLL - 64 - int64_t{kSampleRateHz} * 2 * 3600;

}  // namespace

WavWriter::WavWriter(OutputFile& file, int64_t expectedSamples) : file_(file) {
  SF_INFO info{};
  info.samplerate = kSampleRateHz;
  info.channels = 1;
  const bool plain = expectedSamples * 2 <= kPlainWavBytes;
  info.format = (plain ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
  sound_ = sf_open_fd(file.fd(), SFM_WRITE, &info, SF_FALSE);
  if (!sound_) fail(sf_strerror(nullptr));
}

WavWriter::~WavWriter() {
  if (sound_) sf_close(sound_);
}

void WavWriter::fail(const std::string& why) {
  if (error_.empty()) error_ = "cannot write " + file_.target() + ": " + why;
}

void WavWriter::add(std::span<const int16_t> samples) {
  if (!ok()) return;
  const auto count = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(sound_, samples.data(), count) != count) fail(sf_strerror(sound_));
}

bool WavWriter::finish() {
  if (!sound_) return false;
  const int result = sf_close(sound_);
  sound_ = nullptr;
  if (result != 0) fail(sf_error_number(result));
  return ok();
}

}  // namespace vt::render
