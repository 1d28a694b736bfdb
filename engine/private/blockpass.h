// The pass of the edits from one store to another: untouched ranges are copied in the
// kernel (CopyFrom), computed ranges pass through buffers of about 1 MiB of whole
// frames (ReadBlock, a kernel of effects.h on several threads, WriteBlock).
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "blockstage.h"
#include "engine/cache.h"
#include "engine/largefile.h"
#include "engine/threads.h"

// A store's samples walked through buffers of whole frames. The blocks written are also
// fed to a peak overview builder as long as they follow one another from the target's
// first frame; when they cover the whole target, that overview is the new snapshot's and
// no rescan is needed. Used by one thread (the edit's worker); the threads of a transform
// live only as long as the transform.
class TBlockPass {
public:
  static constexpr uint64_t BlockBytes = 1u << 20;

  // BlockFrames: frames of one block, by default about BlockBytes; Threads: threads of a
  // transform, the edit's worker among them, by default one per processor this process
  // may run on; Progress, when given, is set before each block of a transform is
  // written to the percentage of its frames written so far.
  TBlockPass(TLargeFile* Source, TLargeFile* Target, uint32_t Channels, uint64_t BlockFrames = 0,
             unsigned Threads = 0, std::atomic<int32_t>* Progress = nullptr)
      : FSource(Source),
        FTarget(Target),
        FChannels(Channels),
        FFrames(BlockFrames ? BlockFrames : std::max<uint64_t>(BlockBytes / 2 / Channels, 1)),
        FThreads(Threads ? Threads : static_cast<unsigned>(AvailableProcessors())),
        FProgress(Progress),
        FOverview(static_cast<int32_t>(Channels)) {}

  // Reads Frames frames (at most one block) of the source from frame First into the
  // buffer; a source shorter than its header promises gives the store's bounds error
  // before anything is read. The store's reads keep no position, so several threads
  // may read at once.
  void Read(int16_t* Into, uint64_t First, uint64_t Frames) {
    const auto index = static_cast<uint32_t>(First * FChannels);
    const auto count = static_cast<uint32_t>(Frames * FChannels);
    FSource->ReadExactly(Into, index, count);
  }
  void Write(const int16_t* Samples, uint64_t First, uint64_t Frames) {
    FTarget->WriteBlock(Samples, static_cast<uint32_t>(First * FChannels), static_cast<uint32_t>(Frames * FChannels));
    if (FOverviewInOrder && First == FOverviewFrames) {
      FOverview.Write(Samples, static_cast<int64_t>(2 * Frames * FChannels));
      FOverviewFrames += Frames;
    } else {
      FOverviewInOrder = false;
    }
  }
  // Copies frames [First, Last) to the same place.
  void CopySame(uint64_t First, uint64_t Last) { Copy(First, First, Last - First); }
  void Copy(uint64_t From, uint64_t To, uint64_t Frames) {
    if (Frames == 0) return;
    FOverviewInOrder = false;  // copied in the kernel: never seen here
    FTarget->CopyFrom(FSource, static_cast<uint32_t>(From * FChannels), static_cast<uint32_t>(To * FChannels),
                      static_cast<uint32_t>(Frames * FChannels));
  }

  // Target frames [First, Last) block by block: each block is read from the source at
  // the frame SourceOf(first frame of the block, frames of the block) gives, changed in
  // place by Change(samples, frames, offset of the block's first frame from First) and
  // written to the target. Blocks are read and changed on several threads at once (this
  // one among them, see RunBlocksInOrder), each into a buffer of its thread, and written
  // (and fed to the overview) one at a time, in the order of the blocks. Change must give
  // a block the same samples whichever thread takes it, and may run for several blocks at
  // once; the source's ReadBlock may be called from several threads at once.
  template <class S, class F>
  void TransformFrom(uint64_t First, uint64_t Last, S&& SourceOf, F&& Change) {
    if (First >= Last) return;
    const uint64_t blocks = (Last - First + FFrames - 1) / FFrames;
    const auto threads = static_cast<unsigned>(std::min<uint64_t>(FThreads, blocks));
    std::vector<std::unique_ptr<int16_t[]>> buffers;
    for (unsigned t = 0; t < threads; ++t) {
      buffers.push_back(std::make_unique_for_overwrite<int16_t[]>(FFrames * FChannels));
    }
    auto frameOf = [&](uint64_t Block) { return First + Block * FFrames; };
    auto framesOf = [&](uint64_t Block) { return std::min(FFrames, Last - frameOf(Block)); };
    RunBlocksInOrder(
        threads, blocks,
        [&](unsigned Thread, uint64_t Block) {
          const uint64_t at = frameOf(Block), frames = framesOf(Block);
          Read(buffers[Thread].get(), SourceOf(at, frames), frames);
          Change(buffers[Thread].get(), frames, at - First);
        },
        [&](unsigned Thread, uint64_t Block) {
          const uint64_t at = frameOf(Block);
          if (FProgress) *FProgress = static_cast<int32_t>((at - First) * 100 / (Last - First));
          Write(buffers[Thread].get(), at, framesOf(Block));
        });
  }
  // The same with every block read from the frames it is written to.
  template <class F>
  void Transform(uint64_t First, uint64_t Last, F&& Change) {
    TransformFrom(First, Last, [](uint64_t At, uint64_t) { return At; }, Change);
  }

  // The target's overview when every frame of it went through Write in order, else null.
  std::shared_ptr<const TPeakOverview> BuiltOverview() {
    const uint64_t targetFrames = FTarget->SampleCount() / FChannels;
    if (!FOverviewInOrder || FOverviewFrames != targetFrames) return nullptr;
    return TakePeaks(FOverview);
  }

private:
  TLargeFile* FSource;
  TLargeFile* FTarget;
  uint64_t FChannels;
  uint64_t FFrames;
  unsigned FThreads;
  std::atomic<int32_t>* FProgress;
  TFilter FOverview;
  bool FOverviewInOrder = true;
  uint64_t FOverviewFrames = 0;
};
