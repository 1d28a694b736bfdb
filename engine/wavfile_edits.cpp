// The edit workers. Those given a range or position check it before anything is taken
// or created; each runs its computation in the edit frame (RunEdit) through a TBlockPass.
#include "blockpass.h"
#include "engine/effects.h"
#include "engine/messages.h"
#include "engine/wavfile.h"

void Twavefile::DeleteFramesWork(uint32_t Start, uint32_t End) {
  CheckRange(Start, End, FLength, true);  // callers check first; this guards the copies
  const auto source = Storage();
  TBlockPass pass(source.get(), FNewStorage.get(), FChannels);
  pass.CopySame(0, Start);
  pass.Copy(End, Start, uint64_t{FLength} - End);
}

void Twavefile::DoDelete(const TOperationRequest& Request) {
  const uint32_t start = Request.Start, end = Request.End;
  CheckRange(start, end, FLength, true);
  const uint64_t frames = uint64_t{FLength} - (end - start);
  RunEdit(Request, frames * 2 * FChannels, [&] { DeleteFramesWork(start, end); });
}

void Twavefile::DoInsertSilence(const TOperationRequest& Request) {
  const uint32_t pos = Request.Start, silence = Request.SilenceFrames;
  CheckRange(pos, pos, FLength, false);
  const uint64_t bytes = (uint64_t{FLength} + silence) * 2 * FChannels;
  // Refused here rather than by the new snapshot, so no undo entry is taken for it.
  CheckSnapshotBytes(bytes);
  RunEdit(Request, bytes, [&] {
    const auto source = Storage();
    TBlockPass pass(source.get(), FNewStorage.get(), FChannels);
    pass.CopySame(0, pos);
    // The silent frames are not written: a new snapshot reads zero until written.
    pass.Copy(pos, uint64_t{pos} + silence, uint64_t{FLength} - pos);
  });
}

void Twavefile::TransformRange(const TOperationRequest& Request, uint32_t Start, uint32_t End,
                               const TBlockChange& Change) {
  RunEdit(Request, FDataBytes, [&] {
    const auto source = Storage();
    TBlockPass pass(source.get(), FNewStorage.get(), FChannels, 0, 0, &FProgress);
    if (Start >= End) {  // an empty or reversed range changes nothing
      pass.CopySame(0, FLength);
      return;
    }
    pass.CopySame(0, Start);
    pass.Transform(Start, End, Change);
    pass.CopySame(End, FLength);
    FBuiltOverview = pass.BuiltOverview();
  });
}

void Twavefile::DoFade(const TOperationRequest& Request) {
  const uint32_t start = Request.Start, end = Request.End;
  const bool fadeIn = Request.Operation == opFadeIn;
  CheckRange(start, end, FLength, false);
  const double step = end > start ? FadeStep(static_cast<int32_t>(end - start)) : 0;
  const int channels = FChannels;
  TransformRange(Request, start, end, [&](int16_t* samples, uint64_t frames, uint64_t offset) {
    FadeFrames(samples, frames, channels, offset, step, fadeIn);
  });
}

void Twavefile::DoNormalize(const TOperationRequest& Request) {
  const TSampleMap map = TSampleMap::Rounded(NormalizeGain(Overview()->FPeak, Request.NormalizePercent));
  const uint64_t channels = FChannels;
  TransformRange(Request, 0, FLength,
                 [&](int16_t* samples, uint64_t frames, uint64_t) { map.Apply(samples, frames * channels); });
}

void Twavefile::DoReverse(const TOperationRequest& Request) {
  RunEdit(Request, FDataBytes, [&] {
    const auto source = Storage();
    TBlockPass pass(source.get(), FNewStorage.get(), FChannels, 0, 0, &FProgress);
    const uint64_t length = FLength;
    const int channels = FChannels;
    // Target block [at, at + frames) comes from source frames ending at length - at:
    // the source is walked from its end backwards, each block read forwards.
    pass.TransformFrom(
        0, length, [length](uint64_t At, uint64_t Frames) { return length - At - Frames; },
        [channels](int16_t* samples, uint64_t frames, uint64_t) { ReverseFrames(samples, frames, channels); });
    FBuiltOverview = pass.BuiltOverview();
  });
}

void Twavefile::DoInvert(const TOperationRequest& Request) {
  const uint64_t channels = FChannels;
  TransformRange(Request, 0, FLength,
                 [&](int16_t* samples, uint64_t frames, uint64_t) { ::Invert(samples, frames * channels); });
}

void Twavefile::DoAmplify(const TOperationRequest& Request) {
  const uint32_t start = Request.Start, end = Request.End;
  CheckRange(start, end, FLength, false);
  const TSampleMap map = TSampleMap::Truncated(AmplifyGain(Request.AmplifyPercent));
  const uint64_t channels = FChannels;
  TransformRange(Request, start, end,
                 [&](int16_t* samples, uint64_t frames, uint64_t) { map.Apply(samples, frames * channels); });
}
