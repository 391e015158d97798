// Prints, one line per case, what the program computes wherever extended precision enters: the
// extended operations, numbers written and read as text, row frequencies and gains, tone files
// written and read back, and the synthesizer's samples and phase. Every case comes from a fixed
// seed, so two machines (an amd64 build and an arm64 build under qemu) print the same lines
// exactly when they compute the same results; scripts/same-as-host.sh compares them.
//
//   vt_same_results > results.txt
//   vt_same_results --write-plans DIR    tone files for renders, saved as the program saves them
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/extended.h"
#include "common/number_text.h"
#include "plan/tone_file.h"
#include "plan/tone_plan.h"
#include "platform/posix/posix_file_system.h"
#include "tx/tone_synth.h"

namespace vt {
namespace {

// A value as sign, 64-bit mantissa and power of two, the same text on every machine; "+wide"
// marks a value with bits beyond the extended mantissa (which would be a fault).
std::string canonical(Extended v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "+inf";
  if (v == 0) return std::signbit(v) ? "-0" : "+0";
  int power = 0;
  const Extended fraction = std::frexp(std::fabs(v), &power);
  const Extended scaled = std::ldexp(fraction, 64);
  char text[64];
  std::snprintf(text, sizeof text, "%c%016" PRIx64 "p%d%s", v < 0 ? '-' : '+',
                static_cast<uint64_t>(scaled), power - 64,
                scaled == std::floor(scaled) ? "" : "+wide");
  return text;
}

// NaN as "nan": its sign bit is the machine's (x87 makes negative ones) and nothing the program
// writes depends on it.
std::string bits(float f) {
  if (std::isnan(f)) return "nan";
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIx32, u);
  return text;
}

std::string bits(double d) {
  uint64_t u = 0;
  std::memcpy(&u, &d, sizeof u);
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, u);
  return text;
}

uint64_t fnv(std::span<const unsigned char> bytes, uint64_t h = 14695981039346656037ull) {
  for (const unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

uint64_t fnv(const std::string& s) {
  return fnv({reinterpret_cast<const unsigned char*>(s.data()), s.size()});
}

class Cases {
 public:
  explicit Cases(uint64_t seed) : random_(seed) {}
  uint64_t next() { return random_(); }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // Extended values with a random count of trailing zero bits, so that ties and exact cases
  // come up, of either sign, with powers of two between low and high.
  Extended extended(int low, int high) {
    uint64_t mantissa = next() | (uint64_t{1} << 63);
    mantissa &= ~uint64_t{0} << (next() % 64);
    // ldexp may leave more bits than an extended subnormal holds where long double is wider.
    const Extended v =
        ext::fromWider(std::ldexp(static_cast<Extended>(mantissa), between(low, high) - 63));
    return next() % 2 == 0 ? v : -v;
  }
  double anyDouble() {
    const uint64_t u = next();
    double d = 0;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }
  float anyFloat() {
    const auto u = static_cast<uint32_t>(next());
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }

 private:
  std::mt19937_64 random_;
};

void extendedOperations() {
  Cases cases(1);
  const struct {
    const char* name;
    int low, high;
  } ranges[] = {{"near-one", -3, 3},
                {"far-apart", -140, 140},
                {"subnormal", -16460, -16370},
                {"largest", 16370, 16383}};
  for (const auto& r : ranges) {
    for (int i = 0; i < 3000; ++i) {
      const Extended a = cases.extended(r.low, r.high);
      const Extended b = cases.extended(r.low, r.high);
      std::printf("ext %s %s %s: %s %s %s %s\n", r.name, canonical(a).c_str(), canonical(b).c_str(),
                  canonical(ext::add(a, b)).c_str(), canonical(ext::sub(a, b)).c_str(),
                  canonical(ext::mul(a, b)).c_str(), canonical(ext::div(a, b)).c_str());
    }
  }
}

void writtenAndReadBack(const char* kind, Extended v) {
  for (const int budget : {kSingleDigits, kIntegerDigits, 21}) {
    const std::string text = numberToText(v, budget);
    std::printf("text %s %s %d \"%s\" %s\n", kind, canonical(v).c_str(), budget, text.c_str(),
                canonical(textToNumber(text)).c_str());
  }
}

void numberText() {
  Cases cases(2);
  for (int i = 0; i < 2000; ++i) writtenAndReadBack("double", cases.anyDouble());
  for (int i = 0; i < 2000; ++i) writtenAndReadBack("single", cases.anyFloat());
  for (int i = 0; i < 2000; ++i) writtenAndReadBack("extended", cases.extended(-300, 300));
  for (int i = 0; i < 40; ++i) writtenAndReadBack("extreme", cases.extended(-16445, -16300));
  for (int i = 0; i < 40; ++i) writtenAndReadBack("extreme", cases.extended(16300, 16383));
  writtenAndReadBack("smallest", ext::kDenormMin);
  writtenAndReadBack("largest", ext::kMax);

  // Decimal texts of every length and power, and based integers past 64 bits.
  for (int i = 0; i < 6000; ++i) {
    std::string text = cases.next() % 2 == 0 ? "" : "-";
    const int digits = cases.between(1, 22);
    const int point = cases.between(0, digits);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + cases.between(0, 9));
    }
    if (cases.next() % 3 != 0) text.append("E").append(std::to_string(cases.between(-4960, 4940)));
    std::printf("parse \"%s\" %s\n", text.c_str(), canonical(textToNumber(text)).c_str());
  }
  for (int i = 0; i < 500; ++i) {
    static constexpr const char* kBases[] = {"&H", "&B", "&O", "&"};
    static constexpr int kRadix[] = {16, 2, 8, 8};
    const int base = cases.between(0, 3);
    std::string text = kBases[base];
    const int digits = cases.between(1, kRadix[base] == 2 ? 90 : 30);
    for (int d = 0; d < digits; ++d) text += "0123456789ABCDEF"[cases.between(0, kRadix[base] - 1)];
    std::printf("parse \"%s\" %s\n", text.c_str(), canonical(textToNumber(text)).c_str());
  }
}

void frequenciesAndGains() {
  Cases cases(3);
  for (int i = 0; i < 3000; ++i) {
    TonePlan plan;
    plan.params.centreFreqHz =
        i % 2 == 0 ? cases.between(-5000, 25000) : static_cast<int32_t>(cases.next());
    plan.params.freqSpacingHz =
        i % 3 == 0 ? cases.anyFloat() : static_cast<float>(cases.between(-2000, 2000)) / 64;
    const float row = i % 4 == 0 ? cases.anyFloat() : static_cast<float>(cases.between(0, 15));
    const float code = i % 4 == 1 ? cases.anyFloat() : static_cast<float>(1 << cases.between(0, 4));
    std::printf("row %d %s %s: %s %s; gain %s: %s\n", plan.params.centreFreqHz,
                bits(plan.params.freqSpacingHz).c_str(), bits(row).c_str(),
                canonical(plan.rowFrequency(row)).c_str(),
                bits(toSingle(plan.rowFrequency(row))).c_str(), bits(code).c_str(),
                bits(toSingle(levelGain(code))).c_str());
  }
}

class MemorySource : public plat::ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  plat::ReadResult read(std::span<char> buffer) override {
    const size_t n = std::min(buffer.size(), bytes_.size() - at_);
    std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ += n;
    return {n, false};
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

void toneFiles() {
  Cases cases(4);
  for (int i = 0; i < 40; ++i) {
    TonePlan plan;
    const bool odd = i % 2 == 1;  // every other plan holds values only a hand-made file holds
    plan.params = {cases.between(1, 1000), cases.between(1, 600),
                   odd ? cases.anyFloat() : static_cast<float>(cases.between(1, 400)) / 8,
                   cases.between(100, 20000), cases.between(1, 1200)};
    for (int dot = 1; dot <= kMaxDot; ++dot) {
      // One draw after the other: the order of a call's arguments differs between compilers.
      const float row = odd ? cases.anyFloat() : static_cast<float>(cases.between(0, 15));
      const float code = odd ? cases.anyFloat() : static_cast<float>(1 << cases.between(0, 4));
      plan.placeDot(dot, row, code);
    }
    const std::string file = formatToneFile(plan);
    MemorySource source(file);
    TonePlan back;
    const bool read = readToneFile(source, back);
    std::printf("tonefile %d: %zu bytes %016" PRIx64 ", read %d, again %016" PRIx64 "\n", i,
                file.size(), fnv(file), read, fnv(formatToneFile(back)));
  }
}

void synthesizer() {
  Cases cases(5);
  for (int i = 0; i < 300; ++i) {
    ToneSynth synth;
    const float freqHz = i % 5 == 0 ? static_cast<float>(cases.between(-22049, 22049))
                                    : static_cast<float>(cases.next() % 4410000) / 100 - 22050;
    synth.gain = static_cast<float>(1.0 / (1 << cases.between(0, 4)));
    synth.amplitude = cases.between(0, ToneSynth::kFullScale);
    synth.phase = static_cast<double>(cases.next() % 6283185) / 1e6;
    uint64_t h = 14695981039346656037ull;
    for (int b = 0; b < 100; ++b) {
      int16_t samples[ToneSynth::kSamplesPerBuffer];
      synth.fillBuffer(samples, freqHz);
      h = fnv({reinterpret_cast<const unsigned char*>(samples), sizeof samples}, h);
    }
    std::printf("synth %s %s %d: %016" PRIx64 " phase %s\n", bits(freqHz).c_str(),
                bits(synth.gain).c_str(), synth.amplitude, h, bits(synth.phase).c_str());
  }
}

// Plans of a few seconds to half a minute of sound each; the last one holds what only a
// hand-made file holds (fractional rows, odd level codes, a spacing with many digits).
bool writePlans(const std::string& dir) {
  Cases cases(6);
  posix::PosixFileSystem files;
  for (int i = 0; i < 6; ++i) {
    TonePlan plan;
    const bool odd = i == 5;
    const int dotCount = cases.between(40, 300);
    plan.params = {cases.between(20, 100), dotCount,
                   odd ? 3.14159274f : static_cast<float>(cases.between(1, 400)) / 8,
                   cases.between(300, 3000), dotCount + cases.between(0, 20)};
    for (int dot = 1; dot <= dotCount; ++dot) {
      const float row = odd ? static_cast<float>(cases.between(0, 1600)) / 100
                            : static_cast<float>(cases.between(0, 15));
      const float code = odd ? static_cast<float>(cases.between(-40, 2000)) / 100
                             : static_cast<float>(1 << cases.between(0, 4));
      plan.placeDot(dot, row, code);
    }
    const std::string path = dir + "/plan-" + std::to_string(i) + ".txt";
    if (const plat::FileResult saved = saveToneFile(files, path, plan); !saved.ok) {
      std::fprintf(stderr, "vt_same_results: could not save %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace vt

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-plans") return vt::writePlans(argv[2]) ? 0 : 1;
  vt::extendedOperations();
  vt::numberText();
  vt::frequenciesAndGains();
  vt::toneFiles();
  vt::synthesizer();
  return 0;
}
