#include "engine/cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/messages.h"

double AmplitudeToDb(int32_t Amplitude) {
  if (Amplitude <= 0) return -90.0;
  return 20.0 * std::log10(Amplitude * (1.0 / 32768.0));
}

int32_t PeakToDb(int32_t Peak) {
  if (Peak < 1) return -90;
  return static_cast<int32_t>(std::nearbyint(AmplitudeToDb(Peak)));
}

namespace {

// Minimum and maximum of each of C interleaved channels over Frames frames. The
// samples are walked in runs of 8 frames, C vectors of 8 samples each, keeping one
// running minimum and maximum per position in the run; position p of a run belongs to
// channel p mod C. The vectors make this pass as fast as reading the samples.
#if defined(__GNUC__)
typedef int16_t TLanes __attribute__((vector_size(16)));

// The vector part of ScanBlock: Runs runs of 8 frames into C lane-wise minimums and
// maximums. Kept apart so that its accumulators are plain locals the compiler holds in
// registers.
struct TLaneRange {
  TLanes Lo, Hi;
};

// Lane-wise minimum and maximum of Runs vectors, 8 * C samples apart. Not inlined: as a
// function of its own its two accumulators stay in registers (inlined, the compiler kept
// them in memory because their lanes are read one by one afterwards).
template <int C>
__attribute__((noinline)) TLaneRange ScanLanes(const int16_t* At, int32_t Runs) {
  TLanes lo = TLanes{} + static_cast<int16_t>(32767);
  TLanes hi = TLanes{} + static_cast<int16_t>(-32768);
  for (int32_t r = 0; r < Runs; ++r, At += 8 * C) {
    TLanes v;
    std::memcpy(&v, At, sizeof v);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  return {lo, hi};
}

// Runs runs of 8 frames into one minimum and maximum per position of the run, one vector
// position at a time (the block, at most 8 KiB, stays in the first-level cache).
template <int C>
void ScanRuns(const int16_t* Samples, int32_t Runs, int16_t* Lo, int16_t* Hi) {
  for (int k = 0; k < C; ++k) {
    const TLaneRange range = ScanLanes<C>(Samples + 8 * k, Runs);
    std::memcpy(Lo + 8 * k, &range.Lo, sizeof range.Lo);
    std::memcpy(Hi + 8 * k, &range.Hi, sizeof range.Hi);
  }
}
#endif

template <int C>
void ScanBlock(const int16_t* Samples, int32_t Frames, TIndexType* Out) {
  constexpr int Run = 8 * C;
  int16_t lo[Run], hi[Run];
  int32_t f = 0;
#if defined(__GNUC__)
  const int32_t runs = Frames / 8;
  ScanRuns<C>(Samples, runs, lo, hi);
  f = runs * 8;
  Samples += static_cast<size_t>(f) * C;
#else
  for (int p = 0; p < Run; ++p) {
    lo[p] = 32767;
    hi[p] = -32768;
  }
#endif
  for (; f < Frames; ++f, Samples += C) {
    for (int c = 0; c < C; ++c) {
      lo[c] = std::min(lo[c], Samples[c]);
      hi[c] = std::max(hi[c], Samples[c]);
    }
  }
  for (int c = 0; c < C; ++c) {
    int16_t min = lo[c], max = hi[c];
    for (int p = c + C; p < Run; p += C) {
      min = std::min(min, lo[p]);
      max = std::max(max, hi[p]);
    }
    Out[c] = {min, max};
  }
}

using TScanBlock = void (*)(const int16_t*, int32_t, TIndexType*);
constexpr TScanBlock ScanByChannels[MaxChannels] = {ScanBlock<1>, ScanBlock<2>, ScanBlock<3>, ScanBlock<4>,
                                                    ScanBlock<5>, ScanBlock<6>, ScanBlock<7>, ScanBlock<8>};

}  // namespace

void ScanFrames(const int16_t* Samples, int32_t Frames, int32_t Channels, TIndexType* Out) {
  ScanByChannels[Channels - 1](Samples, std::max(Frames, 0), Out);
}

TFilter::TFilter(int32_t Channels) : FChannels(Channels) {
  if (Channels < 1 || Channels > MaxChannels) {
    std::string text;
    FormatText("TFilter.Create: Invalid channel count %d. Must be 1..%d",
               std::vector<TMsgArg>{static_cast<long long>(Channels), static_cast<long long>(MaxChannels)}, text);
    throw EError(text);
  }
  FBuffer.resize(static_cast<size_t>(Channels) * OverviewBlockFrames);
}

void TFilter::Flush(const int16_t* Samples, int32_t Frames) {
  if (Frames <= 0) return;
  const size_t at = FOverview.size();
  FOverview.resize(at + FChannels);
  TIndexType* entries = FOverview.data() + at;
  ScanByChannels[FChannels - 1](Samples, Frames, entries);
  for (int32_t c = 0; c < FChannels; ++c) {
    const int32_t magnitude = std::max(std::abs(int32_t{entries[c].Min}), std::abs(int32_t{entries[c].Max}));
    FChannelPeaks[c] = std::max(FChannelPeaks[c], magnitude);
    FPeak = std::max(FPeak, magnitude);
  }
  FPeakDb = PeakToDb(FPeak);
}

void TFilter::Write(const void* Buffer, int64_t Bytes) {
  if (!Buffer || Bytes <= 0) return;
  const auto* in = static_cast<const int16_t*>(Buffer);
  int64_t count = Bytes / 2;
  FSamples += count;
  const int32_t block = FChannels * OverviewBlockFrames;
  // Complete a block begun by an earlier write.
  if (FBufCount > 0) {
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(count, block - FBufCount));
    std::memcpy(FBuffer.data() + FBufCount, in, 2 * static_cast<size_t>(take));
    FBufCount += take;
    in += take;
    count -= take;
    if (FBufCount < block) return;
    Flush(FBuffer.data(), OverviewBlockFrames);
    FBufCount = 0;
  }
  // Whole blocks straight from the input.
  for (; count >= block; count -= block, in += block) Flush(in, OverviewBlockFrames);
  std::memcpy(FBuffer.data(), in, 2 * static_cast<size_t>(count));
  FBufCount = static_cast<int32_t>(count);
}

void TFilter::Finish() {
  const int32_t frames = FBufCount / FChannels;
  if (frames == 0) return;  // fewer samples than one frame: kept, never counted
  Flush(FBuffer.data(), frames);
  FBufCount = 0;
}

void TFilter::GetOverview(TIndexData& Overview) {
  Finish();
  Overview = FOverview;
}

void TFilter::Append(TFilter& Later) {
  if (Later.FChannels != FChannels || FBufCount != 0) throw EError("TFilter.Append: the filters do not join");
  Later.Finish();
  FOverview.insert(FOverview.end(), Later.FOverview.begin(), Later.FOverview.end());
  FSamples += Later.FSamples;
  for (int32_t c = 0; c < FChannels; ++c) FChannelPeaks[c] = std::max(FChannelPeaks[c], Later.FChannelPeaks[c]);
  FPeak = std::max(FPeak, Later.FPeak);
  FPeakDb = PeakToDb(FPeak);
}

void TFilter::GetPeaks(TChannelPeaks& ChannelPeaks, int32_t& Peak, int32_t& PeakDb) const {
  ChannelPeaks = FChannelPeaks;
  Peak = FPeak;
  PeakDb = FPeakDb;
}

std::shared_ptr<TPeakOverview> TakePeaks(TFilter& Filter) {
  auto peaks = std::make_shared<TPeakOverview>();
  Filter.GetOverview(peaks->FOverview);
  peaks->FOverviewCount = static_cast<int32_t>(peaks->FOverview.size());
  peaks->FFrames = static_cast<uint32_t>(Filter.Frames());
  peaks->FChannels = static_cast<uint16_t>(Filter.Channels());
  Filter.GetPeaks(peaks->FChannelPeaks, peaks->FPeak, peaks->FPeakDb);
  return peaks;
}
