// The peak overview: one (minimum, maximum) pair per channel for every block of 512
// frames, channels interleaved within a block, and the largest sample magnitudes.
// TFilter builds it from a stream of 16-bit interleaved samples in pieces of any size
// (the decoder's output, or a snapshot read back by the rescan), keeping at most one
// block in memory. Peaks are held in 32 bits, so the magnitude of -32768 is 32768.
// TPeakOverview is a finished overview as the document publishes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TIndexType {
  int16_t Min;
  int16_t Max;
  friend bool operator==(const TIndexType&, const TIndexType&) = default;
};
using TIndexData = std::vector<TIndexType>;

constexpr int OverviewBlockFrames = 512;
constexpr int MaxChannels = 8;
using TChannelPeaks = std::array<int32_t, MaxChannels>;

// -90.0 for Amplitude <= 0, otherwise 20 * log10(Amplitude / 32768) (so 1 gives about
// -90.31 and 32768 gives 0), in double precision.
double AmplitudeToDb(int32_t Amplitude);
// A peak in decibels full scale: AmplitudeToDb rounded half to even, -90 below 1.
int32_t PeakToDb(int32_t Peak);

// The minimum and maximum of each of Channels (1..8) interleaved channels over Frames
// whole frames of Samples, into Out[0..Channels - 1]; (32767, -32768) for no frames.
// The overview's own block scan, for any run of frames.
void ScanFrames(const int16_t* Samples, int32_t Frames, int32_t Channels, TIndexType* Out);

class TFilter {
public:
  // Raises EError for a channel count outside 1..8.
  explicit TFilter(int32_t Channels);

  // Appends Bytes / 2 samples; an odd last byte is ignored, a write may end mid-frame.
  void Write(const void* Buffer, int64_t Bytes);
  // Flushes the buffered samples as the last, partial block.
  void Finish();
  // Finish, then a copy of the filled entries.
  void GetOverview(TIndexData& Overview);
  // The peaks so far; a pending partial block is not counted until Finish.
  void GetPeaks(TChannelPeaks& ChannelPeaks, int32_t& Peak, int32_t& PeakDb) const;
  // Appends the entries and peaks of Later, a filter of the same channel count over
  // the frames that follow this one's, as if its samples had been written here. This
  // filter must stand at a block boundary (no pending samples), and Later may hold a
  // partial block only at the very end of the audio, which it finishes. Raises EError
  // otherwise.
  void Append(TFilter& Later);

  int32_t Channels() const { return FChannels; }
  // Whole frames written so far.
  int64_t Frames() const { return FSamples / FChannels; }

private:
  // Scans Frames whole frames at Samples into one overview entry per channel.
  void Flush(const int16_t* Samples, int32_t Frames);

  int32_t FChannels;
  int32_t FBufCount = 0;  // samples held in FBuffer
  int64_t FSamples = 0;   // samples written in all
  std::vector<int16_t> FBuffer;
  TIndexData FOverview;
  TChannelPeaks FChannelPeaks{};
  int32_t FPeak = 0;
  int32_t FPeakDb = -90;
};

// The peak overview with the peak levels it was built with, published as one
// immutable value. Peaks are sample magnitudes 0..32768.
struct TPeakOverview {
  TIndexData FOverview;        // (min, max) per 512-frame block and channel, channels interleaved
  int32_t FOverviewCount = 0;  // entries of FOverview
  uint32_t FFrames = 0;        // frames of the snapshot it was built from
  uint16_t FChannels = 0;      // channels of its entries
  TChannelPeaks FChannelPeaks{};
  int32_t FPeak = 0;           // largest of the channel peaks
  int32_t FPeakDb = 0;         // FPeak in dB full scale, rounded; -90 for silence
};

// Finishes Filter and takes its overview and peaks.
std::shared_ptr<TPeakOverview> TakePeaks(TFilter& Filter);
