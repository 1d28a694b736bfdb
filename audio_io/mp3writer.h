// Encodes interleaved 16-bit integer (or 32-bit float) PCM blocks into an MP3 file
// through libmp3lame, at constant, variable or average bit rate.
#pragma once

#include <vector>

#include "audio_io/audio_writer.h"

struct lame_global_struct;

class TMP3Writer : public TAudioWriter {
public:
  explicit TMP3Writer(std::string FileName);
  ~TMP3Writer() override;

  int64_t Write(const void* Buffer, uint32_t Count) override;
  // Appends the encoder's last frames, writes its tag frame over the first frame (so
  // players learn the true length and the encoder delay), frees the encoder and
  // releases the file.
  void Close() override;
  void Open(const TWaveFormatEx& Format, const TMP3Settings* EncoderSettings) override;

private:
  void ReleaseEncoder() noexcept;
  // Raises the encoder's refusal for the negative result Code of an encode or flush call.
  [[noreturn]] static void RaiseEncoderRefused(int Code);

  lame_global_struct* FLame = nullptr;
  bool FFloatInput = false;  // 32-bit IEEE float input, else 16-bit signed integer
  TMP3Settings FSettings;
  uint32_t FOutRate = 0;  // Hz of the encoded stream, which may differ from the input's
  std::vector<unsigned char> FOutBuffer;  // encoder output, reused by every Write and the flush
};
