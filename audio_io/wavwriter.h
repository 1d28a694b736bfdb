// Writes interleaved PCM or IEEE float samples into a RIFF/WAVE file: the plain 44-byte
// header for 8- and 16-bit PCM of 1 or 2 channels, the 68-byte extensible header for
// everything else. The samples pass through unchanged (already little-endian).
#pragma once

#include "audio_io/audio_writer.h"

class TWAVWriter : public TAudioWriter {
public:
  explicit TWAVWriter(std::string FileName);
  ~TWAVWriter() override;

  int64_t Write(const void* Buffer, uint32_t Count) override;
  // Writes the header when no block came (an empty but valid file), patches the RIFF
  // and data sizes, then releases the file.
  void Close() override;
  void Open(const TWaveFormatEx& Format, const TMP3Settings* EncoderSettings) override;

  static TSampleType GetSampleType(const TWaveFormatEx& Format);
  static uint8_t BytesPerSample(TSampleType SampleType);

private:
  void WriteHeader();
  bool Extensible() const { return FFormat.wFormatTag == 0xFFFE; }

  TSampleType FSampleType = stPCM16;
  uint8_t FBytesPerSample = 0;
  uint32_t FDataBytes = 0;  // sample bytes behind the header
  bool FHeaderWritten = false;
};
