// Snapshot files and the sample store over them.
//
// A snapshot is a canonical 44-byte RIFF/WAVE header followed by 16-bit signed
// little-endian interleaved samples. TLargeFile reads and writes such a file through
// the kernel (pread, pwrite, copy_file_range) and maps nothing: the workers, the player
// and the view's drawing all go through ReadBlock and the other block calls, which keep
// no position, so any number of threads may read one store at the same time.
// Indexes and counts are in samples (frame * channels + channel).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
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
// What RiffSize counts besides the samples: the header after the RIFF id and RiffSize
// itself. A header's RiffSize is its data bytes plus this.
constexpr uint32_t RiffHeaderBytes = WavHeaderSize - offsetof(TWavHeader, WaveId);
constexpr uint64_t MaxSnapshotBytes = 2147483647;  // the 2 GB limit of a snapshot file

// Refuses ("File size exceeds 2GB limit.") sample data that with its header would pass
// the 2 GB limit of a snapshot.
void CheckSnapshotBytes(uint64_t DataBytes);

// A 16-bit PCM snapshot header for DataBytes bytes of samples.
TWavHeader MakeWavHeader(uint16_t Channels, uint32_t SampleRate, uint32_t DataBytes);

// Creates a new, empty snapshot file in Folder (platform separator added when missing;
// an empty Folder means DefaultTempFolder()) and returns its full name, the folder and
// "~svXXXXXXXX.tmp", or "" with errno set when no file could be created there. The file
// is created exclusively (never through an existing name or a symbolic link) with mode
// 0600.
std::string MakeTempFileName(const std::string& Folder);
// The same with the numbers drawn by Draw (each below 2^31 - 1); tests force clashes.
std::string MakeTempFileName(const std::string& Folder, const std::function<uint32_t()>& Draw);
// Why MakeTempFileName made no file, from the errno it left: "Not enough disk space." for
// a full volume (or quota), else "Cannot create temporary file.".
std::string TempFileFailureText(int Error);
// Refuses a copy from no store at all.
[[noreturn]] void RaiseSourceNil();

class TLargeFile {
public:
  // Bytes available to the caller on the volume holding Folder; negative when the
  // query fails, which counts as no space at all.
  using TFreeSpaceQuery = std::function<int64_t(const std::string& Folder)>;

  // Writable: the file must exist (MakeTempFileName creates it); it is sized to Size
  // bytes (header included), every byte reading zero until written, and its space is
  // reserved. Read-only: Size is ignored and the sample count comes from the file's
  // size. Raises EError.
  TLargeFile(const std::string& Name, bool Writable, uint64_t Size, TFreeSpaceQuery FreeSpace = nullptr);
  ~TLargeFile();
  TLargeFile(const TLargeFile&) = delete;
  TLargeFile& operator=(const TLargeFile&) = delete;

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

private:
  [[noreturn]] void RaiseIndex(uint32_t Index) const;
  void Release();

  std::string FFileName;
  bool FWritable = false;
  uint32_t FSampleCount = 0;
  int FHandle = -1;
};
