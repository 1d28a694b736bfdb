#include "effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

double DegToRad(double Degrees) { return Degrees * 0.017453292519943295; }

int16_t ClampToSmallint(int32_t Value) {
  return static_cast<int16_t>(std::clamp<int32_t>(Value, -32768, 32767));
}

int16_t RoundToSmallint(double X) {
  // Limiting first is the same as limiting the rounded value, since both bounds are
  // integers; within the bounds, adding and taking away 1.5 * 2^52 leaves X rounded in
  // the current rounding mode (to nearest, halves to even) without a library call.
  // Plain comparisons rather than std::clamp let the block loops vectorise.
  X = X < -32768.0 ? -32768.0 : X;
  X = X > 32767.0 ? 32767.0 : X;
  return static_cast<int16_t>(static_cast<int32_t>((X + 6755399441055744.0) - 6755399441055744.0));
}

double NormalizeGain(int32_t Peak, int32_t Percent) {
  if (Peak == 0) return 1.0;
  return Percent / 100.0 * 32768.0 / Peak;
}

float AmplifyGain(int32_t Percent) { return static_cast<float>(Percent / 100.0); }

double FadeStep(int32_t Frames) { return static_cast<double>(90.0f / static_cast<float>(Frames)); }

void ScaleRounded(int16_t* Samples, size_t Count, double Gain) {
  for (size_t i = 0; i < Count; ++i) Samples[i] = RoundToSmallint(Samples[i] * Gain);
}

void ScaleTruncated(int16_t* Samples, size_t Count, float Gain) {
  for (size_t i = 0; i < Count; ++i) {
    float x = static_cast<float>(Samples[i]) * Gain;
    x = x < -32768.0f ? -32768.0f : x;
    x = x > 32767.0f ? 32767.0f : x;
    Samples[i] = static_cast<int16_t>(x);  // conversion truncates toward zero
  }
}

void Invert(int16_t* Samples, size_t Count) {
  // A saturating negation, written so that the loop vectorises.
  for (size_t i = 0; i < Count; ++i) {
    const int32_t v = -int32_t{Samples[i]};
    Samples[i] = static_cast<int16_t>(v > 32767 ? 32767 : v);
  }
}

void FadeFrames(int16_t* Samples, size_t Frames, int Channels, uint64_t FirstStep, double Step, bool FadeIn) {
  for (size_t i = 0; i < Frames; ++i) {
    const double angle = DegToRad(static_cast<double>(FirstStep + i) * Step);
    const double gain = FadeIn ? std::sin(angle) : std::cos(angle);
    int16_t* frame = Samples + i * Channels;
    for (int c = 0; c < Channels; ++c) frame[c] = RoundToSmallint(frame[c] * gain);
  }
}

void ReverseFrames(const int16_t* Source, int16_t* Target, size_t Frames, int Channels) {
  if (Channels == 2) {  // the common case, one 4-byte frame at a time
    for (size_t i = 0; i < Frames; ++i) std::memcpy(Target + 2 * i, Source + 2 * (Frames - 1 - i), 4);
    return;
  }
  for (size_t i = 0; i < Frames; ++i) {
    std::copy_n(Source + (Frames - 1 - i) * Channels, Channels, Target + i * Channels);
  }
}

TSampleMap TSampleMap::Rounded(double Gain) {
  TSampleMap map;
  for (int32_t v = -32768; v <= 32767; ++v) map.FValues[v + 32768] = RoundToSmallint(v * Gain);
  return map;
}

TSampleMap TSampleMap::Truncated(float Gain) {
  TSampleMap map;
  for (int32_t v = -32768; v <= 32767; ++v) {
    int16_t s = static_cast<int16_t>(v);
    ScaleTruncated(&s, 1, Gain);
    map.FValues[v + 32768] = s;
  }
  return map;
}

void TSampleMap::Apply(int16_t* Samples, size_t Count) const {
  for (size_t i = 0; i < Count; ++i) Samples[i] = FValues[Samples[i] + 32768];
}
