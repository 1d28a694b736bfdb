// TAudioDecoder turns an audio file into a snapshot file: the 44-byte header and
// 16-bit interleaved samples, converted from the float samples of a DecodeSource.
// Every converted batch also goes to a TFilter, so the peak overview and peak levels
// of the new document exist as soon as decoding ends.
//
// The load creates one decoder per source file on its worker thread, decodes once and
// frees it there. The decoder writes the temporary file but does not own it: after a
// successful decode it is the document's snapshot; when Decode raises, the decoder has
// deleted it; when the set-up failed (Ok() false) it has not touched it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio_io/decodesource.h"
#include "audio_io/mp3segments.h"
#include "engine/cache.h"
#include "engine/snapshotdecoder.h"

// One float sample (nominally -1..1) to 16 bits: scaled by 32767 in double precision,
// rounded to single precision, then limited to -32768..32767 and rounded to the nearest
// integer, halves to even. NaN gives 0.
// Written without branches or library calls so that the batch loop vectorizes:
// adding and taking away 1.5 * 2^23 rounds any |y| < 2^22 to an integer in the
// current rounding mode (to nearest, halves to even, which the program never changes).
inline int16_t FloatToSmallint(float X) {
  float y = static_cast<float>(static_cast<double>(X) * 32767.0);
  y = y == y ? y : 0.0f;
  y = y < -32768.0f ? -32768.0f : y;
  y = y > 32767.0f ? 32767.0f : y;
  const float rounded = (y + 12582912.0f) - 12582912.0f;
  return static_cast<int16_t>(static_cast<int32_t>(rounded));
}

// FloatToSmallint over Count samples, with the same result for every input; the
// decoder's batch conversion.
void FloatsToSmallints(const float* In, int16_t* Out, int32_t Count);

class TAudioDecoder final : public TSnapshotDecoder {
public:
  // Samples per batch: one data request and one write.
  static constexpr int BatchSamples = 10001;

  // Opens SourceFile for decoding into TempFile, which must exist already (the
  // temporary file name maker creates it). Source is the decoding layer (FFmpeg when
  // null). Raises EError only when the decoding library cannot be used; any other
  // failure leaves Ok() false. Decoding stops once SizeLimit bytes of samples exist.
  TAudioDecoder(const std::string& SourceFile, const std::string& TempFile,
                std::unique_ptr<DecodeSource> Source = nullptr, int64_t SizeLimit = DecodedBytesLimit);
  ~TAudioDecoder() override;
  TAudioDecoder(const TAudioDecoder&) = delete;
  TAudioDecoder& operator=(const TAudioDecoder&) = delete;

  // Writes the snapshot. Progress (0..100, read by the main thread) is 0 at once,
  // follows the source's position after every batch and is 100 on success. Returns
  // false, doing nothing, when the set-up failed, and also when the source fails before
  // it gives any audio (the file is not importable; the temporary file is deleted). A
  // failure after audio keeps the audio decoded until then. Raises EError "Decoding
  // failed: ..." when the file cannot be opened or written or memory runs out; the
  // temporary file is then deleted and Progress keeps its last value. Stopping at the
  // size limit is no failure: the caller compares DecodedBytes() with the limit.
  bool Decode(std::atomic<int32_t>& Progress) override;

  bool Ok() const override { return FOk; }
  int64_t DecodedBytes() const override { return FDecodedBytes; }
  int64_t SizeLimit() const override { return FSizeLimit; }
  uint16_t SourceBits() const override { return FSourceBits; }
  TFilter& Filter() override { return *FFilter; }
  uint16_t Channels() const { return FChannels; }
  uint32_t Rate() const { return FRate; }
  // How Decode may decode in segments on several threads (tests choose the segments),
  // and what it did.
  void SetSegmentOptions(const TSegmentOptions& Options) { FSegmentOptions = Options; }
  const TSegmentReport& SegmentReport() const { return FSegmentReport; }

private:
  // The source failed with Code before it gave audio: raises for a lack of memory,
  // otherwise closes and deletes the temporary file and returns false.
  bool FailedBeforeAudio(int32_t Code);
  // Writes the RIFF and data sizes that follow from the file's size.
  void PatchWavHeader();
  void CloseOutput();

  std::unique_ptr<DecodeSource> FSource;
  bool FSourceOpen = false;
  float FFreq = 0;
  std::array<float, BatchSamples> FFloatBuffer{};
  std::array<int16_t, BatchSamples> FSampleBuffer{};
  int32_t FRead = 0;   // bytes returned by the last data request
  int32_t FCount = 0;  // samples in the last batch
  int FOutStream = -1;  // descriptor of the temporary file while Decode writes it
  uint16_t FChannels = 0;
  uint32_t FRate = 0;
  // The output format in full (bytes per second and per frame, bits per sample), kept
  // with the rest of the decoder's record of the source; the header takes the same
  // values from MakeWavHeader, which derives them from FChannels and FRate.
  uint32_t FBytesPerSec = 0;
  uint16_t FBlockAlign = 0;
  uint16_t FBits = 16;
  TDecodeInfo FInfo;
  std::string FSourceFile;
  std::string FTempFile;
  std::unique_ptr<TFilter> FFilter;
  int64_t FDecodedBytes = 0;
  int64_t FSizeLimit;
  bool FOk = false;
  uint16_t FSourceBits = 16;
  TSegmentOptions FSegmentOptions;
  TSegmentReport FSegmentReport;
};

// The document's decoders: a TAudioDecoder over FFmpeg per load. SizeLimit lets tests
// reach the size refusal without decoding 2 GB.
class TAudioDecoderFactory final : public TSnapshotDecoderFactory {
public:
  explicit TAudioDecoderFactory(int64_t SizeLimit = DecodedBytesLimit) : FSizeLimit(SizeLimit) {}
  std::unique_ptr<TSnapshotDecoder> Create(const std::string& SourceFile, const std::string& TempFile) override {
    return std::make_unique<TAudioDecoder>(SourceFile, TempFile, nullptr, FSizeLimit);
  }

private:
  int64_t FSizeLimit;
};
