// Snapshot files and the sample store over them.
//
// A snapshot is a canonical 44-byte RIFF/WAVE header followed by 16-bit signed
// little-endian interleaved samples. TLargeFile maps at most two windows of such a
// file at a time: the primary window serves every operation except GetSampleAlt, the
// secondary window serves only GetSampleAlt (the waveform view's drawing on the main
// thread), so drawing never moves the window a worker or the player walks through.
// Indexes and counts are in samples (frame * channels + channel).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "snapshot samples are read and written in the machine's byte order");

#pragma pack(push, 1)
struct TWavHeader {
  char RiffId[4];          // "RIFF"
  uint32_t RiffSize;       // file size - 8
  char WaveId[4];          // "WAVE"
  char FmtId[4];           // "fmt "
  uint32_t FmtSize;        // 16
  uint16_t FormatTag;      // 1 = PCM
  uint16_t Channels;       // 1..8
  uint32_t SampleRate;     // frames per second
  uint32_t ByteRate;       // SampleRate * BlockAlign
  uint16_t BlockAlign;     // Channels * 2
  uint16_t BitsPerSample;  // 16
  char DataId[4];          // "data"
  uint32_t DataSize;       // file size - 44
};
#pragma pack(pop)
static_assert(sizeof(TWavHeader) == 44);

constexpr uint32_t WavHeaderSize = 44;
constexpr uint64_t MaxSnapshotBytes = 2147483647;  // the 2 GB limit of a snapshot file

// Refuses ("File size exceeds 2GB limit.") sample data that with its header would pass
// the 2 GB limit of a snapshot.
void CheckSnapshotBytes(uint64_t DataBytes);

// A 16-bit PCM snapshot header for DataBytes bytes of samples.
TWavHeader MakeWavHeader(uint16_t Channels, uint32_t SampleRate, uint32_t DataBytes);

// Creates a new, empty snapshot file in Folder (platform separator added when missing;
// an empty Folder means the system's temporary folder) and returns its name
// "~svXXXXXXXX.tmp", or "" when no file could be created there. The file is created
// exclusively (never through an existing name or a symbolic link) with mode 0600.
std::string MakeTempFileName(const std::string& Folder);
// The same with the numbers drawn by Draw (each below 2^31 - 1); tests force clashes.
std::string MakeTempFileName(const std::string& Folder, const std::function<uint32_t()>& Draw);

class TLargeFile {
public:
  static constexpr uint32_t DefaultWindowSize = 8u << 20;

  // Bytes available to the caller on the volume holding Folder; negative when the
  // query fails, which counts as no space at all.
  using TFreeSpaceQuery = std::function<int64_t(const std::string& Folder)>;

  // Writable: the file must exist (MakeTempFileName creates it); it is sized to Size
  // bytes (header included), every byte reading zero until written, and its space is
  // reserved. Read-only: Size is ignored and the sample count comes from the file's
  // size. WindowSize is rounded up to a multiple of the page size. Raises EError.
  TLargeFile(const std::string& Name, bool Writable, uint64_t Size,
             uint32_t WindowSize = DefaultWindowSize, TFreeSpaceQuery FreeSpace = nullptr);
  ~TLargeFile();
  TLargeFile(const TLargeFile&) = delete;
  TLargeFile& operator=(const TLargeFile&) = delete;

  int16_t GetSample(uint32_t Index) {
    const uint64_t off = WavHeaderSize + 2ull * Index;
    if (Index < FSampleCount && off >= FPrimary.Start && off < FPrimary.End) {
      int16_t v;
      std::memcpy(&v, FPrimary.View + (off - FPrimary.Start), 2);
      return v;
    }
    return GetSampleSlow(Index, FPrimary);
  }
  void SetSample(uint32_t Index, int16_t Value) {
    const uint64_t off = WavHeaderSize + 2ull * Index;
    if (FWritable && Index < FSampleCount && off >= FPrimary.Start && off < FPrimary.End) {
      std::memcpy(FPrimary.View + (off - FPrimary.Start), &Value, 2);
      return;
    }
    SetSampleSlow(Index, Value);
  }
  int16_t GetSampleAlt(uint32_t Index) {
    const uint64_t off = WavHeaderSize + 2ull * Index;
    if (Index < FSampleCount && off >= FSecondary.Start && off < FSecondary.End) {
      int16_t v;
      std::memcpy(&v, FSecondary.View + (off - FSecondary.Start), 2);
      return v;
    }
    return GetSampleSlow(Index, FSecondary);
  }

  // Copies up to Count samples from Index on into Buffer; returns the bytes copied
  // (0 when Buffer is null, Count is 0 or Index is past the end).
  uint32_t ReadBlock(void* Buffer, uint32_t Index, uint32_t Count);
  // Copies exactly Count samples from Index on into Buffer; a store that holds fewer
  // gives its bounds error for the first sample it lacks.
  void ReadExactly(void* Buffer, uint32_t Index, uint32_t Count);
  // Copies up to Count samples from Buffer into the store from Index on.
  void WriteBlock(const void* Buffer, uint32_t Index, uint32_t Count);
  // Copies Count samples of Src from SrcIndex to DstIndex of this store, clipped to
  // the nearer end of either store. Within one store, overlapping ranges are copied as
  // memmove copies them.
  void CopyFrom(TLargeFile* Src, uint32_t SrcIndex, uint32_t DstIndex, uint32_t Count);
  void WriteHeader(const TWavHeader& Header);
  void ReadHeader(TWavHeader& Header);

  uint32_t SampleCount() const { return FSampleCount; }
  const std::string& FileName() const { return FFileName; }
  bool Writable() const { return FWritable; }
  uint32_t WindowSize() const { return FWindowSize; }

private:
  struct TWindow {
    char* View = nullptr;
    uint64_t Start = 0;  // file offset of the first mapped byte
    uint64_t End = 0;    // file offset just past the last mapped byte
  };

  uint64_t FileEnd() const { return WavHeaderSize + 2ull * FSampleCount; }
  void MapWindow(uint64_t Offset, TWindow& Window, bool Populate);
  void UnmapWindow(TWindow& Window);
  // Maps the primary window so that it holds the byte at Offset and returns the
  // bytes it holds from there on.
  uint64_t PrimaryAt(uint64_t Offset);
  [[noreturn]] void RaiseIndex(uint32_t Index) const;
  int16_t GetSampleSlow(uint32_t Index, TWindow& Window);
  void SetSampleSlow(uint32_t Index, int16_t Value);
  void Release();

  TWindow FPrimary;
  TWindow FSecondary;
  std::string FFileName;
  bool FWritable = false;
  uint32_t FSampleCount = 0;
  int FHandle = -1;
  uint32_t FGranularity = 4096;
  uint32_t FWindowSize = DefaultWindowSize;
};
