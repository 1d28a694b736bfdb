// Plain records that describe audio formats between the document and the writers.
#pragma once

#include <cstdint>

// The 18-byte audio format record handed to the writers (16-bit PCM for snapshots).
struct TWaveFormatEx {
  uint16_t wFormatTag = 0;       // 1 = PCM, 3 = IEEE float, 0xFFFE = extensible
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};
