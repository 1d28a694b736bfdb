// Writes interleaved little-endian PCM or IEEE float samples into a big-endian AIFF file
// (FORM/AIFF with a COMM and an SSND chunk). The 54-byte header is written by Open with
// zero sizes, which Close fills in.
#pragma once

#include <array>

#include "audio_io/audio_writer.h"

class TAIFFWriter : public TAudioWriter {
public:
  explicit TAIFFWriter(std::string FileName);
  ~TAIFFWriter() override;

  int64_t Write(const void* Buffer, uint32_t Count) override;
  void Close() override;
  void Open(const TWaveFormatEx& Format, const TMP3Settings* EncoderSettings) override;

  static TSampleType GetSampleType(const TWaveFormatEx& Format);
  // A sample rate as the 80-bit big-endian extended number of the COMM chunk.
  static std::array<uint8_t, 10> WriteExtended(uint32_t Rate);

private:
  void WriteHeader();

  TSampleType FSampleType = stPCM16;
  int32_t FBytesPerSample = 0;
  int64_t FDataStart = 0;
  int64_t FSampleCount = 0;  // samples of all channels
  int64_t FFormSizePos = 0;
  int64_t FFramesPos = 0;
  int64_t FSsndSizePos = 0;
};
