/*
 * Maps a sample rate to its slice of the MPEG-1 or MPEG-2 bit-rate table, and turns dialog
 * positions into kbit/s and back through that slice; any lookup outside it falls back to 128
 * kbit/s.
 */
#include "engine/mp3settings.h"

#include <algorithm>

TMp3BitrateList Mp3BitrateList(uint32_t SampleRate) {
  switch (SampleRate) {
    case 32000:
    case 44100:
    case 48000:
      return {Mpeg1Bitrates.data(), 14};
    case 16000:
    case 22050:
      return {Mpeg2Bitrates.data(), 14};
    case 8000:
    case 11025:
      return {Mpeg2Bitrates.data() + 2, 12};  // 128 down to 8
    default:
      return {};
  }
}

int32_t Mp3BitrateAt(uint32_t SampleRate, int32_t Index) {
  const TMp3BitrateList list = Mp3BitrateList(SampleRate);
  // At 8000 Hz, Index 0 gives 128, because that list starts two entries into the MPEG-2 table.
  if (Index < 0 || Index >= list.Count) return 128;
  return list.First[Index];
}

int32_t Mp3BitrateIndexOf(uint32_t SampleRate, int32_t Kbps) {
  // At least one pass: at a rate with no list, position 0 yields 128, so Kbps 128 gives 0.
  const int32_t count = std::max(Mp3BitrateList(SampleRate).Count, 1);
  for (int32_t i = 0; i < count; ++i) {
    if (Mp3BitrateAt(SampleRate, i) == Kbps) return i;
  }
  return -1;
}

TMP3Settings Mp3SettingsFromChoices(uint32_t SampleRate, const TMp3Choices& Choices) {
  TMP3Settings s;
  s.Mode = Choices.ModeIndex;
  s.Bitrate = Mp3BitrateAt(SampleRate, Choices.ModeIndex == 2 ? Choices.AvgBitrateIndex : Choices.BitrateIndex);
  s.MinBitrate = 0;
  s.MaxBitrate = Mp3BitrateAt(SampleRate, Choices.MaxBitrateIndex);
  s.VbrQuality = 9 - Choices.QualityPosition;
  s.CRC = Choices.Crc;
  s.Mono = false;
  s.FreeFormat = false;
  return s;
}
