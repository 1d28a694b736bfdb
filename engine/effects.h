// Sample arithmetic of the edits, on blocks of interleaved 16-bit samples. Every
// computed sample is limited to -32768..32767; "rounded" means to the nearest integer
// with halves to even, as the processor rounds by default.
#pragma once

#include <cstddef>
#include <cstdint>

double DegToRad(double Degrees);

// Rounds X half to even and limits it to the 16-bit range.
int16_t RoundToSmallint(double X);

// The gain that brings Peak to Percent of full scale; 1 for a silent document.
double NormalizeGain(int32_t Peak, int32_t Percent);
// Amplify's gain: Percent / 100 in double precision, then rounded to single precision.
float AmplifyGain(int32_t Percent);
// Fade step in degrees per frame over Frames > 0 frames: 90 / Frames in single precision.
double FadeStep(int32_t Frames);

// Samples := trunc(sample * Gain), the sample and the product in single precision.
void ScaleTruncated(int16_t* Samples, size_t Count, float Gain);
// The result of a per-sample computation for each of the 65536 sample values, so a
// long pass maps every sample by one lookup: built once per operation, it gives exactly
// what the computation gives.
class TSampleMap {
public:
  // RoundToSmallint(sample * Gain), the product in double precision.
  static TSampleMap Rounded(double Gain);
  // Trunc(sample * Gain) as ScaleTruncated computes it.
  static TSampleMap Truncated(float Gain);
  void Apply(int16_t* Samples, size_t Count) const;

private:
  TSampleMap() = default;
  int16_t FValues[65536];  // indexed by the sample + 32768
};

// Samples := -sample; -32768 becomes 32767.
void Invert(int16_t* Samples, size_t Count);
// Fades Frames frames of Channels channels whose first frame is frame FirstStep of the
// fade: frame i is multiplied by sin (fade in) or cos (fade out) of (FirstStep + i) * Step
// degrees, rounded. Takes the gains by angle addition and checks each product against
// the bound of its error, so it gives exactly what FadeFramesExact gives.
void FadeFrames(int16_t* Samples, size_t Frames, int Channels, uint64_t FirstStep, double Step, bool FadeIn);
// The same with the library's sin or cos for every frame: the reference FadeFrames is
// held to, and its fallback for frames whose products come near a half-integer.
void FadeFramesExact(int16_t* Samples, size_t Frames, int Channels, uint64_t FirstStep, double Step, bool FadeIn);
// Reverses the order of Frames frames in place, channels kept.
void ReverseFrames(int16_t* Samples, size_t Frames, int Channels);
