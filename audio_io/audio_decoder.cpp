#include "audio_io/audio_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "engine/fileio.h"
#include "engine/largefile.h"
#include "engine/messages.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SONVARIX_SSE2 1
#endif

void FloatsToSmallints(const float* In, int16_t* Out, int32_t Count) {
  int32_t k = 0;
#ifdef SONVARIX_SSE2
  // Eight samples at a time. The single-precision product equals the double one
  // rounded to single (a float times 32767 is exact in double). NaN is zeroed, the
  // top clamped to 32767 before the conversion, which rounds halves to even in the
  // default mode; the bottom (and -inf, which converts to INT32_MIN) saturates in the
  // pack.
  const __m128 scale = _mm_set1_ps(32767.0f);
  const __m128 top = _mm_set1_ps(32767.0f);
  auto convert4 = [&](const float* At) {
    __m128 y = _mm_mul_ps(_mm_loadu_ps(At), scale);
    y = _mm_and_ps(y, _mm_cmpord_ps(y, y));
    return _mm_cvtps_epi32(_mm_min_ps(y, top));
  };
  for (; k + 8 <= Count; k += 8) {
    const __m128i packed = _mm_packs_epi32(convert4(In + k), convert4(In + k + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), packed);
  }
#endif
  for (; k < Count; ++k) Out[k] = FloatToSmallint(In[k]);
}

TAudioDecoder::TAudioDecoder(const std::string& SourceFile, const std::string& TempFile,
                             std::unique_ptr<DecodeSource> Source, int64_t SizeLimit)
    : FSource(Source ? std::move(Source) : CreateDecodeSource()),
      FSourceFile(SourceFile),
      FTempFile(TempFile),
      FSizeLimit(SizeLimit) {
  if (!FSource->Init()) RaiseDecoderFailedInit();
  try {
    if (!FSource->Open(FSourceFile)) {
      RaiseMsg("bassdecoder.bass_decoder_failed_stream", "Failed to create stream for file: %s. Error: %d",
               {FSourceFile, static_cast<long long>(FSource->ErrorCode())});
    }
    FSourceOpen = true;
    if (!FSource->GetInfo(FInfo)) RaiseMsg("bassdecoder.bass_decoder_channel_info", "Failed to get channel info");
    FSourceBits = FInfo.origres >= 1 && FInfo.origres <= 32 ? static_cast<uint16_t>(FInfo.origres) : 16;
    // The filter refuses a channel count outside 1..8; it sees the full count, so a
    // count beyond 16 bits cannot pass as a small one.
    FFilter = std::make_unique<TFilter>(static_cast<int32_t>(std::min<uint32_t>(FInfo.chans, 0x7fffffff)));
    FChannels = static_cast<uint16_t>(FInfo.chans);
    FBits = 16;
    FBlockAlign = static_cast<uint16_t>(FChannels * FBits / 8);
    FFreq = FSource->GetFreq();
    // Truncated toward zero; no rate (or none a header can hold) means not importable.
    FRate = FFreq >= 1.0f && FFreq < 268435456.0f ? static_cast<uint32_t>(FFreq) : 0;
    FBytesPerSec = FBlockAlign * FRate;
    FOk = FChannels <= MaxChannels && FRate > 0;
  } catch (const std::exception&) {
    // The reason is not shown: the caller reports every set-up failure as a file it
    // cannot import.
    FOk = false;
  }
  if (!FOk && FSourceOpen) {
    FSource->Close();
    FSourceOpen = false;
  }
}

TAudioDecoder::~TAudioDecoder() {
  if (FOutStream >= 0) {
    try {
      PatchWavHeader();
    } catch (const std::exception&) {
    }
    close(FOutStream);
  }
  if (FSourceOpen) FSource->Close();
}

void TAudioDecoder::PatchWavHeader() {
  struct stat st;
  if (fstat(FOutStream, &st) != 0) RaiseSystemError(errno);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const uint32_t dataSize = static_cast<uint32_t>(size - WavHeaderSize);
  const uint32_t riffSize = dataSize + RiffHeaderBytes;
  WriteAllAt(FOutStream, &riffSize, 4, offsetof(TWavHeader, RiffSize));
  WriteAllAt(FOutStream, &dataSize, 4, offsetof(TWavHeader, DataSize));
}

void TAudioDecoder::CloseOutput() {
  const int fd = FOutStream;
  FOutStream = -1;
  // On some file systems a write error shows only at close.
  if (close(fd) != 0 && errno != EINTR) RaiseSystemError(errno);
}

bool TAudioDecoder::FailedBeforeAudio(int32_t Code) {
  if (Code == DecodeMemory) RaiseSystemError(ENOMEM);
  close(FOutStream);
  FOutStream = -1;
  RemoveCreatedFile(FTempFile);
  return false;
}

bool TAudioDecoder::Decode(std::atomic<int32_t>& Progress) {
  Progress = 0;
  if (!FSourceOpen || !FOk) return false;
  try {
    // The file exists (made exclusively by the temporary name maker): never create
    // one here, and never write through a symbolic link.
    FOutStream = OpenCreatedFile(FTempFile, O_WRONLY | O_TRUNC);
    TWavHeader header = MakeWavHeader(FChannels, FRate, 0);
    header.RiffSize = 0;
    header.DataSize = 0;
    WriteAll(FOutStream, &header, sizeof header);

    TSegmentedTarget target;
    target.OutFd = FOutStream;
    target.HeaderBytes = WavHeaderSize;
    target.Filter = FFilter.get();
    target.Progress = &Progress;
    target.SizeLimit = FSizeLimit;
    target.Options = FSegmentOptions;
    const bool segmented = FSource->DecodeSegmented(target);
    FSegmentReport = target.Report;
    if (segmented) {
      FDecodedBytes = target.DecodedBytes;
    } else if (target.Report.Tried) {
      // Whatever the segments wrote goes; the one decode starts after the header.
      Progress = 0;
      if (ftruncate(FOutStream, WavHeaderSize) != 0) RaiseSystemError(errno);
      if (lseek(FOutStream, WavHeaderSize, SEEK_SET) < 0) RaiseSystemError(errno);
      if (!FSource->IsActive()) return FailedBeforeAudio(FSource->ErrorCode());
    }

    constexpr int32_t requestBytes = BatchSamples * sizeof(float);
    while (!segmented && FSource->IsActive()) {
      FRead = FSource->GetData(FFloatBuffer.data(), requestBytes);
      if (FRead > 0) {
        FCount = FRead / 4;
        FloatsToSmallints(FFloatBuffer.data(), FSampleBuffer.data(), FCount);
        WriteAll(FOutStream, FSampleBuffer.data(), static_cast<size_t>(FCount) * 2);
        FDecodedBytes += static_cast<int64_t>(FCount) * 2;
        FFilter->Write(FSampleBuffer.data(), static_cast<int64_t>(FCount) * 2);
      } else if (FRead < 0) {
        const int32_t code = FSource->ErrorCode();
        if (code == DecodeEnded) break;
        // Memory running out is no fault of the file: the load fails and says so rather
        // than keep a document cut short.
        if (code == DecodeMemory) RaiseSystemError(ENOMEM);
        // A source that cannot go on after it gave audio keeps that audio, as damaged
        // data does.
        if (FDecodedBytes > 0) break;
        return FailedBeforeAudio(code);
      }
      const int64_t pos = FSource->GetPosition();
      const int64_t len = FSource->GetLength();
      // In 64 bits, and never above 100 when the length was only an estimate.
      Progress = len <= 0 || pos <= 0 ? 0 : pos >= len ? 100 : static_cast<int32_t>(pos * 100 / len);
      // A snapshot cannot hold this much: stop here and let the caller refuse it,
      // rather than fill the disk with data that will be thrown away.
      if (FDecodedBytes >= FSizeLimit) break;
    }
    PatchWavHeader();
    CloseOutput();
  } catch (const std::exception& e) {
    if (FOutStream >= 0) {
      close(FOutStream);
      FOutStream = -1;
    }
    RemoveCreatedFile(FTempFile);
    RaiseMsg("bassdecoder.bass_decoder_failed_fmt", "Decoding failed: %s", {std::string(e.what())});
  }
  Progress = 100;
  return true;
}
