// Loading a tone file from the disk as the "Open file" command does: a file the program wrote,
// and a 100 MB one that is blank padding after its dots (only its first MiB is read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "plan/tone_file.h"
#include "platform/posix/posix_file_system.h"

namespace {

std::string writeFile(const char* name, size_t paddingBytes) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream out(path, std::ios::binary);
  vt::TonePlan plan;
  for (int dot = 1; dot <= vt::kMaxDot; ++dot)
    plan.placeDot(dot, static_cast<float>(dot % 15 + 1), 1);
  out << vt::formatToneFile(plan);
  const std::string chunk(1 << 20, ' ');
  for (size_t left = paddingBytes; left > 0; left -= std::min(left, chunk.size())) {
    out.write(chunk.data(), static_cast<std::streamsize>(std::min(left, chunk.size())));
  }
  return path;
}

void load(benchmark::State& state, const std::string& path) {
  vt::posix::PosixFileSystem disk;
  vt::TonePlan plan;
  for (auto _ : state) benchmark::DoNotOptimize(vt::loadToneFile(disk, path, plan));
  std::remove(path.c_str());
}

void BM_LoadWrittenFile(benchmark::State& state) {
  load(state, writeFile("vt-bench-written.txt", 0));
}
BENCHMARK(BM_LoadWrittenFile)->Unit(benchmark::kMillisecond);

void BM_Load100MBOfPadding(benchmark::State& state) {
  load(state, writeFile("vt-bench-padded.txt", 100'000'000));
}
BENCHMARK(BM_Load100MBOfPadding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
