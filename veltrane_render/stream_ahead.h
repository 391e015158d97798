// The transmission computed ahead on several threads: a copy of the core moves on without
// computing samples (the phase only, several times faster), chunk by chunk on a thread of its
// own, leaving a copy of itself at the start of each chunk; each chunk is then pulled from its
// copy on a thread of its own, and the chunks are handed on in order, exactly as the core
// itself hands them on.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <vector>

#include "tx/transmission.h"

namespace vt::render {

class StreamAhead final : public StreamSource {
 public:
  // From `start`'s position (a multiple of 64) on, `threads` chunks computed at a time; none is
  // begun ahead beyond `endHint`, where the reader is expected to stop (reading on beyond it
  // works, only without computing ahead).
  StreamAhead(const Transmission& start, int threads, int64_t endHint);
  ~StreamAhead() override;
  StreamAhead(const StreamAhead&) = delete;
  StreamAhead& operator=(const StreamAhead&) = delete;

  int64_t position() const override { return position_; }
  const StreamMarks& nextMarks() override;
  size_t pull(std::span<int16_t> out, StreamMarks& marks) override;

 private:
  static constexpr int64_t kChunkSamples = int64_t{1} << 17;  // 3 s
  struct Pulled {
    StreamMarks marks;
    size_t count = 0;
  };
  struct Chunk {
    std::vector<int16_t> samples;
    std::vector<Pulled> pulls;
  };
  static Chunk compute(Transmission from, int64_t count);
  void launch();
  void launchAhead();
  Chunk& current();  // the chunk being handed on, waited for

  std::shared_future<Transmission> scout_;  // the core at the start of the next chunk
  size_t ahead_;
  int64_t endHint_;
  int64_t launched_;  // stream position where the next chunk to launch begins
  std::deque<std::future<Chunk>> coming_;
  Chunk chunk_;
  bool haveChunk_ = false;
  size_t pull_ = 0;    // in chunk_.pulls
  size_t inPull_ = 0;  // samples of that pull handed on
  size_t sample_ = 0;  // in chunk_.samples
  int64_t position_;
  const StreamMarks none_;
};

}  // namespace vt::render
