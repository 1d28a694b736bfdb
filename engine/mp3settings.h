// MP3 bit-rate tables and the choices of the MP3 settings dialog. The engine asks for
// the choices through TMp3SettingsProvider (the dialog implements it above the engine)
// and turns them into encoder settings itself.
#pragma once

#include <array>
#include <cstdint>

#include "engine/audioformat.h"

// kbit/s, highest first.
inline constexpr std::array<int32_t, 14> Mpeg1Bitrates = {320, 256, 224, 192, 160, 128, 112,
                                                   96,  80,  64,  56,  48,  40,  32};
inline constexpr std::array<int32_t, 14> Mpeg2Bitrates = {160, 144, 128, 112, 96, 80, 64,
                                                   56,  48,  40,  32,  24, 16, 8};

// The bit-rate list offered for a sample rate: the table and the first entry used.
// Empty (Count 0) for a rate without a list of its own.
struct TMp3BitrateList {
  const int32_t* First = nullptr;
  int32_t Count = 0;
};
TMp3BitrateList Mp3BitrateList(uint32_t SampleRate);

// kbit/s at position Index of the list shown for SampleRate; 128 for a rate without a
// list of its own, and for an index outside the list.
int32_t Mp3BitrateAt(uint32_t SampleRate, int32_t Index);

// The list position whose choice saves at Kbps kbit/s for a document of SampleRate,
// or -1 when no choice of the dialog does. At a rate without a list of its own every
// position saves at 128 kbit/s, so position 0 stands for them all.
int32_t Mp3BitrateIndexOf(uint32_t SampleRate, int32_t Kbps);

// What the user chose in the dialog, as list indexes and positions.
struct TMp3Choices {
  int32_t ModeIndex = 0;          // 0 constant, 1 variable, 2 average bit rate
  int32_t BitrateIndex = 5;
  int32_t AvgBitrateIndex = 0;
  int32_t MaxBitrateIndex = 0;
  int32_t QualityPosition = 0;    // track bar 0..10
  bool Crc = false;
};

// Encoder settings from the dialog's choices for a document of SampleRate.
TMP3Settings Mp3SettingsFromChoices(uint32_t SampleRate, const TMp3Choices& Choices);

// Asks the user for MP3 settings before a save; false when cancelled. Main thread.
class TMp3SettingsProvider {
public:
  virtual ~TMp3SettingsProvider() = default;
  virtual bool AskMp3Settings(uint32_t SampleRate, TMp3Choices& Choices) = 0;
};
