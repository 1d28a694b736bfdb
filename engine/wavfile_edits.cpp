// The edit workers. Each checks its parameters before anything is taken or created,
// then runs its computation in the edit frame (RunEdit): untouched ranges are copied
// in the kernel (CopyFrom), computed ranges pass through a buffer of about 1 MiB of
// whole frames (ReadBlock, a kernel of effects.h, WriteBlock).
#include <algorithm>
#include <functional>
#include <vector>

#include "blockstage.h"
#include "messages.h"
#include "wavfile.h"

namespace {

constexpr uint64_t BlockBytes = 1u << 20;

// A buffer of whole frames, about BlockBytes long, and a store's samples walked through
// it. The blocks written are also fed to a peak overview builder as long as they follow
// one another from the target's first frame; when they cover the whole target, that
// overview is the new snapshot's and no rescan is needed.
class TBlockPass {
public:
  TBlockPass(TLargeFile* Source, TLargeFile* Target, uint32_t Channels)
      : FSource(Source),
        FTarget(Target),
        FChannels(Channels),
        FFrames(std::max<uint64_t>(BlockBytes / 2 / Channels, 1)),
        FOverview(static_cast<int32_t>(Channels)) {}

  // Frames of one block.
  uint64_t Frames() const { return FFrames; }

  // Reads Frames frames (at most one block) of the source from frame First into the
  // buffer; a source shorter than its header promises gives the store's bounds error.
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
  // written to the target. Three stages overlap: this thread reads block i while a
  // second changes block i - 1 and a third writes block i - 2 (and feeds the overview).
  // Three buffers suffice: handing block i - 1 over returned only once block i - 3,
  // which used the buffer block i now takes, was written.
  template <class S, class F>
  void TransformFrom(uint64_t First, uint64_t Last, S&& SourceOf, F&& Change) {
    std::vector<int16_t> buffers[3];
    for (auto& b : buffers) b.resize(FFrames * FChannels);
    // Declared first, so it outlives the stage that hands blocks to it.
    TBlockStage writer([this](int16_t* Samples, uint64_t At, uint64_t Frames) { Write(Samples, At, Frames); });
    TBlockStage changer([&](int16_t* Samples, uint64_t At, uint64_t Frames) {
      Change(Samples, Frames, At - First);
      writer.Submit(Samples, At, Frames);
    });
    for (uint64_t at = First, i = 0; at < Last; at += FFrames, ++i) {
      const uint64_t frames = std::min(FFrames, Last - at);
      int16_t* block = buffers[i % 3].data();
      Read(block, SourceOf(at, frames), frames);
      changer.Submit(block, at, frames);
    }
    changer.Finish();
    writer.Finish();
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
  TFilter FOverview;
  bool FOverviewInOrder = true;
  uint64_t FOverviewFrames = 0;
};

int32_t Percent(uint64_t Done, uint64_t Total) { return static_cast<int32_t>(Done * 100 / Total); }

}  // namespace

void Twavefile::DeleteFramesWork(uint32_t Start, uint32_t End) {
  CheckRange(Start, End, FLength, true);  // callers check first; this guards the copies
  const auto source = Storage();
  TBlockPass pass(source.get(), FNewStorage.get(), FChannels);
  pass.CopySame(0, Start);
  pass.Copy(End, Start, uint64_t{FLength} - End);
}

void Twavefile::DoDelete() {
  const uint32_t start = FStart, end = FEnd;
  CheckRange(start, end, FLength, true);
  const uint64_t frames = uint64_t{FLength} - (end - start);
  RunEdit(frames * 2 * FChannels, [&] { DeleteFramesWork(start, end); });
}

void Twavefile::DoInsertSilence() {
  const uint32_t pos = FStart, silence = FSilenceFrames;
  CheckRange(pos, pos, FLength, false);
  const uint64_t bytes = (uint64_t{FLength} + silence) * 2 * FChannels;
  // Refused here rather than by the new snapshot, so no undo entry is taken for it.
  CheckSnapshotBytes(bytes);
  RunEdit(bytes, [&] {
    const auto source = Storage();
    TBlockPass pass(source.get(), FNewStorage.get(), FChannels);
    pass.CopySame(0, pos);
    // The silent frames are not written: a new snapshot reads zero until written.
    pass.Copy(pos, uint64_t{pos} + silence, uint64_t{FLength} - pos);
  });
}

void Twavefile::TransformRange(uint32_t Start, uint32_t End, const TBlockChange& Change,
                               bool FullProgressAfterCommit) {
  RunEdit(
      FDataBytes,
      [&] {
        const auto source = Storage();
        TBlockPass pass(source.get(), FNewStorage.get(), FChannels);
        if (Start >= End) {  // an empty or reversed range changes nothing
          pass.CopySame(0, FLength);
          return;
        }
        pass.CopySame(0, Start);
        pass.Transform(Start, End, Change);
        pass.CopySame(End, FLength);
        FBuiltOverview = pass.BuiltOverview();
      },
      FullProgressAfterCommit);
}

void Twavefile::DoFade() {
  const uint32_t start = FStart, end = FEnd;
  const bool fadeIn = FOperation == opFadeIn;
  CheckRange(start, end, FLength, false);
  const double step = end > start ? FadeStep(static_cast<int32_t>(end - start)) : 0;
  const int channels = FChannels;
  TransformRange(start, end, [&](int16_t* samples, uint64_t frames, uint64_t offset) {
    FadeFrames(samples, frames, channels, offset, step, fadeIn);
  });
}

void Twavefile::DoNormalize() {
  const TSampleMap map = TSampleMap::Rounded(NormalizeGain(Overview()->FPeak, FNormalizePercent));
  const uint64_t length = FLength, channels = FChannels;
  TransformRange(
      0, FLength,
      [&](int16_t* samples, uint64_t frames, uint64_t first) {
        FProgress = Percent(first, length);
        map.Apply(samples, frames * channels);
      },
      true);
}

void Twavefile::DoReverse() {
  RunEdit(
      FDataBytes,
      [&] {
        const auto source = Storage();
        TBlockPass pass(source.get(), FNewStorage.get(), FChannels);
        const uint64_t length = FLength;
        const int channels = FChannels;
        std::vector<int16_t> reversed(pass.Frames() * channels);
        // Target block [at, at + frames) comes from source frames ending at length - at:
        // the source is walked from its end backwards, each block read forwards.
        pass.TransformFrom(
            0, length, [length](uint64_t At, uint64_t Frames) { return length - At - Frames; },
            [&](int16_t* samples, uint64_t frames, uint64_t at) {
              FProgress = Percent(at, length);
              ReverseFrames(samples, reversed.data(), frames, channels);
              std::copy_n(reversed.data(), frames * channels, samples);
            });
        FBuiltOverview = pass.BuiltOverview();
      },
      true);
}

void Twavefile::DoInvert() {
  const uint64_t length = FLength, channels = FChannels;
  TransformRange(
      0, FLength,
      [&](int16_t* samples, uint64_t frames, uint64_t first) {
        FProgress = Percent(first, length);
        ::Invert(samples, frames * channels);
      },
      true);
}

void Twavefile::DoAmplify() {
  const uint32_t start = FStart, end = FEnd;
  CheckRange(start, end, FLength, false);
  const TSampleMap map = TSampleMap::Truncated(AmplifyGain(FAmplifyPercent));
  const uint64_t n = end > start ? end - start : 0, channels = FChannels;
  TransformRange(start, end, [&](int16_t* samples, uint64_t frames, uint64_t offset) {
    FProgress = Percent(offset, n);
    map.Apply(samples, frames * channels);
  });
}
