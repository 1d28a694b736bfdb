#include "engine/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

double DegToRad(double Degrees) { return Degrees * 0.017453292519943295; }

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

namespace {

double FadeAngle(uint64_t Step, double DegreesPerStep) { return DegToRad(static_cast<double>(Step) * DegreesPerStep); }

double FadeGain(uint64_t Step, double DegreesPerStep, bool FadeIn) {
  const double angle = FadeAngle(Step, DegreesPerStep);
  return FadeIn ? std::sin(angle) : std::cos(angle);
}

// Frames per block of the fast fade: each block takes the sine and cosine of its first
// angle, and each call those of the offsets within a block, so a call of F frames costs
// about 2 * (F / 512 + 512) library calls, a few thousand for a 1 MiB block.
constexpr size_t FadeBlockFrames = 512;

// The fast fade is taken for angles from 0 to FastFadeMaxAngle radians, a little beyond
// a right angle, where its gains lie within -0.001..1 (plus the tiny error below), so no
// product leaves -32768.5..32767.5. A product that lies within FastFadeMargin of a
// half-integer is rechecked (see FadeFrames).
constexpr double FastFadeMaxAngle = 1.5707963267948966 + 1.0 / 1024;
constexpr double FastFadeMargin = 0x1p-25;

// Target := RoundToSmallint(Sample * Gain) for the gains of the fast fade, whose products
// need no limiting. Returns non-zero when the product lies within FastFadeMargin of a
// half-integer. Written without comparisons of doubles so that the block loops vectorise.
[[gnu::always_inline]] inline int32_t ScaleChecked(int16_t Sample, double Gain, int16_t& Target) {
  const double x = Sample * Gain;
  const double r = (x + 6755399441055744.0) - 6755399441055744.0;
  Target = static_cast<int16_t>(static_cast<int32_t>(r));
  // |x - r| is exact and at most 0.5; the sum reaches 1 when |x - r| >= 0.5 - margin.
  return static_cast<int32_t>(std::fabs(x - r) + (0.5 + FastFadeMargin));
}

// Scales Count frames of Channels samples by Gains[frame] into Target; returns true when
// no product lay near a half-integer (see ScaleChecked).
template <int Channels>
[[gnu::always_inline]] inline bool ScaleFramesChecked(const int16_t* Samples, int16_t* Target, size_t Count,
                                                      const double* Gains, int ChannelCount) {
  int32_t nearHalf = 0;
  if constexpr (Channels == 1) {
    for (size_t j = 0; j < Count; ++j) nearHalf |= ScaleChecked(Samples[j], Gains[j], Target[j]);
  } else if constexpr (Channels == 2) {
    for (size_t j = 0; j < Count; ++j) {
      nearHalf |= ScaleChecked(Samples[2 * j], Gains[j], Target[2 * j]);
      nearHalf |= ScaleChecked(Samples[2 * j + 1], Gains[j], Target[2 * j + 1]);
    }
  } else {
    for (size_t j = 0; j < Count; ++j) {
      for (int c = 0; c < ChannelCount; ++c) {
        nearHalf |= ScaleChecked(Samples[j * ChannelCount + c], Gains[j], Target[j * ChannelCount + c]);
      }
    }
  }
  return nearHalf == 0;
}

// Compiled also for AVX2, the copy taken on processors that have it (twice the doubles
// per instruction). Not for FMA: fusing a product into the sum that rounds it would
// change the rounded results.
[[gnu::target_clones("avx2", "default")]] bool ScaleFramesChecked(const int16_t* Samples, int16_t* Target,
                                                                  size_t Count, const double* Gains, int Channels) {
  switch (Channels) {
    case 1: return ScaleFramesChecked<1>(Samples, Target, Count, Gains, 1);
    case 2: return ScaleFramesChecked<2>(Samples, Target, Count, Gains, 2);
    default: return ScaleFramesChecked<0>(Samples, Target, Count, Gains, Channels);
  }
}

}  // namespace

void FadeFramesExact(int16_t* Samples, size_t Frames, int Channels, uint64_t FirstStep, double Step, bool FadeIn) {
  for (size_t i = 0; i < Frames; ++i) {
    const double gain = FadeGain(FirstStep + i, Step, FadeIn);
    int16_t* frame = Samples + i * Channels;
    for (int c = 0; c < Channels; ++c) frame[c] = RoundToSmallint(frame[c] * gain);
  }
}

// Gives exactly what FadeFramesExact gives, with few library calls. Let a(k) be the
// angle of step k as FadeAngle computes it (two roundings of the real k * Step * pi/180,
// each by at most u = 2^-53 relative). For frame k0 + j of a block the gain is taken by
// angle addition from sin and cos of a(k0) and of a(j), all from the library (each off by
// at most E = 2u here, 1 ulp being at most u for values up to 1):
//   sin(a(k0) + a(j)) = sin a(k0) cos a(j) + cos a(k0) sin a(j), and likewise for cos.
// The four factors add at most 4E, the two products and the sum 3u. The angles satisfy
// |a(k0) + a(j) - a(k0 + j)| <= 4u * A, A <= FastFadeMaxAngle < 1.6 the largest angle,
// which moves sin and cos by as much; the library's own gain of a(k0 + j) is off by E.
// So the fast gain and the library gain differ by at most (13 + 4A)u < 20u, and the
// products sample * gain (|sample| <= 32768, each product rounded by at most u * 32768)
// by at most 32768 * 22u < 2^-32, far inside FastFadeMargin = 2^-25. When the fast
// product lies farther than that margin from every half-integer, both products fall
// between the same two half-integers and round to the same value; a frame with any
// product that close takes its gain from the library as FadeFramesExact does.
void FadeFrames(int16_t* Samples, size_t Frames, int Channels, uint64_t FirstStep, double Step, bool FadeIn) {
  const uint64_t lastStep = FirstStep + (Frames == 0 ? 0 : Frames - 1);
  // Angles grow with the step when Step >= 0, so the ends bound them. Beyond 2^53 steps
  // the conversion to double rounds, and the bound above no longer holds.
  const bool fast = Frames > 0 && Channels > 0 && Step >= 0 && lastStep >= FirstStep &&
                    lastStep < (uint64_t{1} << 53) && FadeAngle(lastStep, Step) <= FastFadeMaxAngle;
  if (!fast) {
    FadeFramesExact(Samples, Frames, Channels, FirstStep, Step, FadeIn);
    return;
  }
  const size_t blockFrames = std::min(FadeBlockFrames, Frames);
  double sinOffset[FadeBlockFrames], cosOffset[FadeBlockFrames], gains[FadeBlockFrames];
  for (size_t j = 0; j < blockFrames; ++j) {
    const double angle = FadeAngle(j, Step);
    sinOffset[j] = std::sin(angle);
    cosOffset[j] = std::cos(angle);
  }
  std::vector<int16_t> scaled(blockFrames * Channels);
  for (size_t first = 0; first < Frames; first += blockFrames) {
    const size_t count = std::min(blockFrames, Frames - first);
    const double angle = FadeAngle(FirstStep + first, Step);
    const double s0 = std::sin(angle), c0 = std::cos(angle);
    if (FadeIn) {
      for (size_t j = 0; j < count; ++j) gains[j] = s0 * cosOffset[j] + c0 * sinOffset[j];
    } else {
      for (size_t j = 0; j < count; ++j) gains[j] = c0 * cosOffset[j] - s0 * sinOffset[j];
    }
    int16_t* block = Samples + first * Channels;
    if (!ScaleFramesChecked(block, scaled.data(), count, gains, Channels)) {
      // Rare: some product lies near a half-integer; those frames are done exactly.
      for (size_t j = 0; j < count; ++j) {
        int16_t* frame = block + j * Channels;
        if (!ScaleFramesChecked(frame, scaled.data() + j * Channels, 1, gains + j, Channels)) {
          std::copy_n(frame, Channels, scaled.data() + j * Channels);
          FadeFramesExact(scaled.data() + j * Channels, 1, Channels, FirstStep + first + j, Step, FadeIn);
        }
      }
    }
    std::copy_n(scaled.data(), count * Channels, block);
  }
}

void ReverseFrames(int16_t* Samples, size_t Frames, int Channels) {
  if (Frames < 2) return;
  if (Channels == 2) {  // the common case, one 4-byte frame at a time
    for (size_t i = 0, j = Frames - 1; i < j; ++i, --j) {
      uint32_t a, b;
      std::memcpy(&a, Samples + 2 * i, 4);
      std::memcpy(&b, Samples + 2 * j, 4);
      std::memcpy(Samples + 2 * i, &b, 4);
      std::memcpy(Samples + 2 * j, &a, 4);
    }
    return;
  }
  for (size_t i = 0, j = Frames - 1; i < j; ++i, --j) {
    std::swap_ranges(Samples + i * Channels, Samples + (i + 1) * Channels, Samples + j * Channels);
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
