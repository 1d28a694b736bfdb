/*
 * Implements the snapshot helpers and the TLargeFile sample store. The constructor checks the size
 * limit, opens the file that MakeTempFileName created through OpenCreatedFile, and fixes FWritable
 * and FSampleCount, which never change afterwards. A writable store first checks free space, then
 * reserves it. Every block call turns a sample index into the byte offset 44 + 2 * Index and uses
 * positioned reads and writes on FHandle. Release closes the descriptor once.
 */
#include "engine/largefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "engine/fileio.h"
#include "engine/messages.h"
#include "engine/tempfolder.h"
#include "engine/tempowners.h"

namespace {

// f_bavail counts the blocks available to unprivileged users, and f_frsize is the size of each. A
// failed query gives -1, which the constructor treats as no space.
int64_t DefaultFreeSpace(const std::string& Folder) {
  struct statvfs st {};
  if (statvfs(Folder.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

[[noreturn]] void RaiseTooLarge() {
  RaiseMsg("largefile.largefile_exceed_2gb", "File size exceeds 2GB limit.");
}

// Shared by RaiseNoSpace and TempFileFailureText, so a full volume reads the same wherever it is
// found.
std::string NoSpaceText() { return Msg("largefile.largefile_not_enough_space", "Not enough disk space."); }

[[noreturn]] void RaiseNoSpace() { throw EError(NoSpaceText()); }

[[noreturn]] void RaiseReadOnly() {
  RaiseMsg("largefile.largefile_readonly", "Cannot write to read-only file");
}

}  // namespace

// The limit is subtracted rather than DataBytes added, so the check cannot overflow. Example:
// 2147483647 - 44 = 2147483603 bytes pass, and 2147483604 raises.
void CheckSnapshotBytes(uint64_t DataBytes) {
  if (DataBytes > MaxSnapshotBytes - WavHeaderSize) RaiseTooLarge();
}

// Example: 2 channels at 44100 give BlockAlign 4 and ByteRate 176400. RiffSize is DataBytes + 36.
TWavHeader MakeWavHeader(uint16_t Channels, uint32_t SampleRate, uint32_t DataBytes) {
  TWavHeader h{};
  std::memcpy(h.RiffId, "RIFF", 4);
  h.RiffSize = DataBytes + RiffHeaderBytes;
  std::memcpy(h.WaveId, "WAVE", 4);
  std::memcpy(h.FmtId, "fmt ", 4);
  h.FmtSize = 16;
  h.FormatTag = 1;
  h.Channels = Channels;
  h.SampleRate = SampleRate;
  h.BlockAlign = static_cast<uint16_t>(Channels * 2);
  h.ByteRate = SampleRate * h.BlockAlign;
  h.BitsPerSample = 16;
  std::memcpy(h.DataId, "data", 4);
  h.DataSize = DataBytes;
  return h;
}

std::string MakeTempFileName(const std::string& Folder) {
  static std::mutex lock;
  // The generator is seeded once and shared by every caller, so the mutex guards each draw against
  // concurrent threads.
  static std::mt19937 generator{std::random_device{}()};
  return MakeTempFileName(Folder, [] {
    std::lock_guard guard(lock);
    return std::uniform_int_distribution<uint32_t>(0, 2147483646u)(generator);
  });
}

std::string MakeTempFileName(const std::string& Folder, const std::function<uint32_t()>& Draw) {
  std::string folder = Folder.empty() ? DefaultTempFolder() : Folder;
  // No folder to use: "" with ENOENT, as the header promises.
  if (folder.empty()) {
    errno = ENOENT;
    return "";
  }
  if (folder.back() != '/') folder += '/';
  // Listed as this process's, so that a later start removes it should we die with it.
  return CreateOwnedFile(
      folder,
      [&] {
        // Draw values stay below 2^31, so "%08X" never needs more than eight digits plus the
        // terminator. Example: 255 gives "~sv000000FF.tmp".
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", Draw());
        return "~sv" + std::string(digits) + ".tmp";
      },
      [](const std::string& Name) {
        // The file only has to exist. Its descriptor is closed at once, and the store reopens it
        // through OpenCreatedFile, which checks that it is still the same file.
        const int fd = CreateExclusive(Name, 0600);
        if (fd < 0) return errno;
        close(fd);
        return 0;
      });
}

std::string TempFileFailureText(int Error) {
  if (Error == ENOSPC || Error == EDQUOT) return NoSpaceText();
  return Msg("wavfile.wavfile_temp_file_error", "Cannot create temporary file.");
}

void RaiseSourceNil() { RaiseMsg("largefile.largefile_source_nil", "Source file is nil"); }

TLargeFile::TLargeFile(const std::string& Name, bool Writable, uint64_t Size, TFreeSpaceQuery FreeSpace)
    : FFileName(Name), FWritable(Writable) {
  // An oversized request is refused before any file is touched.
  if (Size > MaxSnapshotBytes) RaiseTooLarge();
  try {
    if (Writable) {
      // A store is never smaller than its header, so Size - WavHeaderSize cannot wrap. Size 0
      // becomes 44 bytes, which is zero samples.
      if (Size < WavHeaderSize) Size = WavHeaderSize;
      const int64_t free = FreeSpace ? FreeSpace(FolderOf(Name)) : DefaultFreeSpace(FolderOf(Name));
      // Space is checked before opening, so a refusal leaves the existing file untouched.
      if (free < 0 || static_cast<uint64_t>(free) < Size) RaiseNoSpace();
      FHandle = OpenCreatedFile(Name, O_RDWR | O_TRUNC);
      try {
        int err = posix_fallocate(FHandle, 0, static_cast<off_t>(Size));
        // Where the file system cannot reserve space, ftruncate still sets the size, but the space
        // is not reserved.
        if (err == EOPNOTSUPP || err == EINVAL) {
          err = ftruncate(FHandle, static_cast<off_t>(Size)) == 0 ? 0 : errno;
        }
        // A full volume or quota is the lack of space; a file-size limit (EFBIG) is not,
        // and is named by the system's own text.
        if (err == ENOSPC || err == EDQUOT) RaiseNoSpace();
        if (err != 0) RaiseSystemError(err);
      } catch (...) {
        close(FHandle);
        FHandle = -1;
        // Closing first and setting FHandle to -1 keeps the outer Release from closing the
        // descriptor again.
        RemoveCreatedFile(Name);
        throw;
      }
      // Example: Size 1044 gives (1044 - 44) / 2 = 500 samples. An odd trailing byte is dropped.
      FSampleCount = static_cast<uint32_t>((Size - WavHeaderSize) / 2);
    } else {
      FHandle = OpenCreatedFile(Name, O_RDONLY);
      struct stat st {};
      if (fstat(FHandle, &st) != 0) RaiseSystemError(errno);
      if (st.st_size < static_cast<off_t>(WavHeaderSize)) {
        RaiseMsg("largefile.largefile_invalid_small", "Invalid WAV file: file too small.");
      }
      // Capping the size at the limit also keeps the sample count within uint32_t.
      if (static_cast<uint64_t>(st.st_size) > MaxSnapshotBytes) RaiseTooLarge();
      FSampleCount = static_cast<uint32_t>((st.st_size - WavHeaderSize) / 2);
    }
  } catch (...) {
    // A constructor that throws runs no destructor, so the descriptor must be closed here.
    Release();
    throw;
  }
}

TLargeFile::~TLargeFile() { Release(); }

void TLargeFile::Release() {
  if (FHandle >= 0) close(FHandle);
  FHandle = -1;
}

void TLargeFile::RaiseIndex(uint32_t Index) const {
  RaiseMsg("largefile.largefile_invalid_index", "Index %d out of bounds [0..%d]",
           {static_cast<long long>(static_cast<int32_t>(Index)),
            static_cast<long long>(FSampleCount) - 1});
}

// Every transfer copies through the kernel (pread, pwrite, copy_file_range) rather than
// through a mapping: on a 1 GB snapshot a kernel copy takes a fifth of the time that
// mapping every page costs.
uint32_t TLargeFile::ReadBlock(void* Buffer, uint32_t Index, uint32_t Count) {
  if (!Buffer || Count == 0 || Index >= FSampleCount) return 0;
  // Example: with 100 samples, Index 90 and Count 20 copy 10 samples, which is 20 bytes at offset
  // 44 + 180 = 224.
  Count = static_cast<uint32_t>(std::min<uint64_t>(Count, FSampleCount - Index));
  ReadExactlyAt(FHandle, Buffer, 2ull * Count, WavHeaderSize + 2ull * Index);
  return 2 * Count;
}

void TLargeFile::ReadExactly(void* Buffer, uint32_t Index, uint32_t Count) {
  if (Count == 0) return;
  if (Index >= FSampleCount) RaiseIndex(Index);
  // The count is compared with FSampleCount - Index, so Index + Count cannot overflow. The error
  // names the first missing sample.
  if (Count > FSampleCount - Index) RaiseIndex(FSampleCount);
  ReadBlock(Buffer, Index, Count);
}

void TLargeFile::WriteBlock(const void* Buffer, uint32_t Index, uint32_t Count) {
  if (!Buffer || Count == 0 || Index >= FSampleCount) return;
  // The read-only check comes after the early returns, so an empty or out-of-range write to a
  // read-only store does nothing instead of raising.
  if (!FWritable) RaiseReadOnly();
  Count = static_cast<uint32_t>(std::min<uint64_t>(Count, FSampleCount - Index));
  WriteAllAt(FHandle, Buffer, 2ull * Count, WavHeaderSize + 2ull * Index);
}

void TLargeFile::CopyFrom(TLargeFile* Src, uint32_t SrcIndex, uint32_t DstIndex, uint32_t Count) {
  if (!Src) RaiseSourceNil();
  if (Count == 0 || SrcIndex >= Src->FSampleCount || DstIndex >= FSampleCount) return;
  if (!FWritable) RaiseReadOnly();
  uint64_t count = std::min<uint64_t>(Count, Src->FSampleCount - SrcIndex);
  count = std::min<uint64_t>(count, FSampleCount - DstIndex);
  loff_t from = WavHeaderSize + 2ll * SrcIndex;
  loff_t to = WavHeaderSize + 2ll * DstIndex;
  uint64_t left = 2 * count;
  // copy_file_range advances from and to itself. When it fails or moves nothing, the buffered loop
  // below finishes from the advanced offsets. Within one store the kernel call is skipped because
  // the ranges may overlap.
  if (Src != this) {
    while (left > 0) {
      const ssize_t moved = copy_file_range(Src->FHandle, &from, FHandle, &to, left, 0);
      if (moved < 0 && errno == EINTR) continue;
      if (moved <= 0) break;  // not supported here, or cut short: finish through a buffer
      left -= static_cast<uint64_t>(moved);
    }
  }
  // Within one store the ranges may overlap. As memmove does, a target after the source
  // is copied from the end backwards, so no piece is read after it was overwritten.
  const bool backwards = Src == this && to > from;
  if (backwards) {
    // Example: from 44, to 144, left 40000. The copy starts at 40044 and 40144, moves 32768 bytes,
    // then moves the last 7232 bytes at 44 and 144.
    from += static_cast<loff_t>(left);
    to += static_cast<loff_t>(left);
  }
  char buffer[32768];
  while (left > 0) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof buffer));
    if (backwards) {
      from -= piece;
      to -= piece;
    }
    ReadExactlyAt(Src->FHandle, buffer, piece, static_cast<uint64_t>(from));
    WriteAllAt(FHandle, buffer, piece, static_cast<uint64_t>(to));
    if (!backwards) {
      from += piece;
      to += piece;
    }
    left -= piece;
  }
}

void TLargeFile::WriteHeader(const TWavHeader& Header) {
  if (!FWritable) RaiseReadOnly();
  // The header always goes to offset 0, ahead of the samples at 44.
  WriteAllAt(FHandle, &Header, sizeof Header, 0);
}

void TLargeFile::ReadHeader(TWavHeader& Header) { ReadExactlyAt(FHandle, &Header, sizeof Header, 0); }
