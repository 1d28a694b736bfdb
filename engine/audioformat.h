// Plain records that describe audio formats between the document and the writers.
#pragma once

#include <cstdint>

// The audio format record handed to the writers (16-bit PCM for snapshots): the fields
// of the 18-byte WAVEFORMATEX of a WAV file's format chunk, in that order. In memory the
// struct is padded to 20 bytes: the writers put it into a file field by field.
struct TWaveFormatEx {
  uint16_t wFormatTag = 0;       // 1 = PCM, 3 = IEEE float, 0xFFFE = extensible
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// MP3 encoder settings, copied as a whole between the document and the MP3 writer.
struct TMP3Settings {
  int32_t Mode = 0;          // 0 constant, 1 variable, 2 average bit rate; other: no rate control
  int32_t Bitrate = 128;     // kbit/s: the constant rate (mode 0) or the average target (mode 2)
  int32_t MinBitrate = 32;   // kbit/s, modes 1 and 2; 0 = not passed to the encoder
  int32_t MaxBitrate = 320;  // kbit/s, modes 1 and 2
  int32_t VbrQuality = 5;    // mode 1: 0 best .. 9 lowest
  bool CRC = false;          // a CRC in every frame
  bool Mono = false;         // encode one channel whatever the input
  bool FreeFormat = false;   // free-format bit stream
};
