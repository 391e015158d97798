// The sound file's format follows the length the render expects: plain RIFF while it fits in a
// WAV file's 32-bit sizes (with an hour of sound to spare), RF64 beyond.
#include "veltrane_render/wav_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plan/tone_file_test_support.h"
#include "veltrane_render/output_file.h"

namespace vt::render {
namespace {

TEST(WavWriter, PlainRiffWhileTheSoundFitsAndRf64Beyond) {
  const struct {
    int64_t expectedSamples;
    const char* header;
  } cases[] = {
      {44100, "RIFF"},
      {int64_t{44100} * 3600 * 12, "RIFF"},  // 12 hours: 3.8 GB
      {int64_t{44100} * 3600 * 13, "RF64"},  // 4.1 GB
      {int64_t{44100} * 3600 * 24, "RF64"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / "out.wav";
    std::string error;
    const std::unique_ptr<OutputFile> file = OutputFile::create(path, error);
    ASSERT_TRUE(file) << error;
    WavWriter wav(*file, c.expectedSamples);
    const std::vector<int16_t> samples(4410, 1000);
    wav.add(samples);
    ASSERT_TRUE(wav.finish()) << wav.error();
    ASSERT_TRUE(file->commit(error)) << error;
    EXPECT_EQ(testing::readFile(path).substr(0, 4), c.header) << c.expectedSamples << " samples";
  }
}

}  // namespace
}  // namespace vt::render
