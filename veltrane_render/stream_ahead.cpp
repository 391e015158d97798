/*
 * Splits one sequential stream into chunks computed in parallel and read back in order. Each
 * launch starts two tasks from the same scout copy: one pulls the chunk's samples, the other skips
 * ahead to become the next scout. Reads go through current(), which waits for the oldest chunk and
 * then tops up the queue.
 */
#include "veltrane_render/stream_ahead.h"

#include <algorithm>

namespace vt::render {

// The deferred task only wraps the copy of start in a future, so the first chunk launches like the
// others.
StreamAhead::StreamAhead(const Transmission& start, int threads, int64_t endHint)
    : scout_(std::async(std::launch::deferred, [start] { return start; }).share()),
      ahead_(static_cast<size_t>(std::max(threads, 1))),
      endHint_(endHint),
      launched_(start.position()),
      position_(start.position()) {
  launchAhead();
}

StreamAhead::~StreamAhead() {
  for (std::future<Chunk>& chunk : coming_) chunk.wait();
}

StreamAhead::Chunk StreamAhead::compute(Transmission from, int64_t count) {
  Chunk chunk;
  chunk.samples.resize(static_cast<size_t>(count));
  size_t done = 0;
  while (done < chunk.samples.size()) {
    Pulled pulled;
    pulled.count = from.pull(std::span<int16_t>(chunk.samples).subspan(done), pulled.marks);
    done += pulled.count;
    chunk.pulls.push_back(std::move(pulled));
  }
  return chunk;
}

// From position 0 with endHint 200000 and two threads, chunks begin at 0 and 131072; launched_ is
// then 262144 and launching stops.
void StreamAhead::launchAhead() {
  while (coming_.size() < ahead_ && launched_ < endHint_) launch();
}

void StreamAhead::launch() {
  launched_ += kChunkSamples;
  const std::shared_future<Transmission> at = scout_;
  coming_.push_back(
      std::async(std::launch::async, [at] { return compute(at.get(), kChunkSamples); }));
  scout_ = std::async(std::launch::async, [at] {
             Transmission next = at.get();
             next.skipTo(next.position() + kChunkSamples);
             return next;
           }).share();
}

StreamAhead::Chunk& StreamAhead::current() {
  if (!haveChunk_ || pull_ == chunk_.pulls.size()) {
    // Past endHint_ the queue runs empty, so a chunk is launched on demand.
    if (coming_.empty()) launch();
    chunk_ = coming_.front().get();
    coming_.pop_front();
    launchAhead();
    haveChunk_ = true;
    pull_ = inPull_ = sample_ = 0;
  }
  return chunk_;
}

const StreamMarks& StreamAhead::nextMarks() {
  Chunk& chunk = current();
  return inPull_ == 0 ? chunk.pulls[pull_].marks : none_;
}

size_t StreamAhead::pull(std::span<int16_t> out, StreamMarks& marks) {
  Chunk& chunk = current();
  Pulled& pulled = chunk.pulls[pull_];
  if (inPull_ == 0) {
    marks = std::move(pulled.marks);
  } else {
    marks = StreamMarks{};
  }
  // Stops at the recorded pull's end, keeping marks at their sample: 100 recorded, read 64 at a
  // time, gives 64 with the marks, then 36 with empty ones.
  const size_t count = std::min(out.size(), pulled.count - inPull_);
  std::copy_n(chunk.samples.begin() + static_cast<std::ptrdiff_t>(sample_), count, out.begin());
  sample_ += count;
  inPull_ += count;
  position_ += static_cast<int64_t>(count);
  if (inPull_ == pulled.count) {
    ++pull_;
    inPull_ = 0;
  }
  return count;
}

}  // namespace vt::render
