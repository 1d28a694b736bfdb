/*
 * Checks the sample effects against hand-worked values and against plain reference computations.
 * It covers rounding to 16-bit samples, normalize and amplify gains, sine and cosine fades,
 * inversion, frame reversal and precomputed sample maps. The fade tests compare FadeFrames and
 * FadeFramesExact with PlainFade, which takes one library sin or cos per frame, over random
 * samples from NoiseSamples. Some fades are cut into pieces that each pass their own starting
 * frame, and the joined result must equal what one whole call gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/effects.h"

// Halves go to the even neighbour, so 2.5 gives 2 and -1.5 gives -2. Rounding comes before
// clamping: 32767.5 rounds to 32768, which clamps to 32767.
TEST(Effects, RoundingAndClamping) {
  const std::pair<double, int16_t> cases[] = {
      {0.5, 0},      {1.5, 2},         {2.5, 2},         {-0.5, 0},        {-1.5, -2},
      {-2.5, -2},    {2.4999, 2},      {707.1, 707},     {32767.5, 32767}, {32768.0, 32767},
      {1e20, 32767}, {-32768.5, -32768}, {-1e20, -32768}, {0.0, 0},
  };
  for (auto [x, expected] : cases) EXPECT_EQ(RoundToSmallint(x), expected) << x;
}

// Normalize gains go through the rounded sample map and amplify gains through the truncating
// scale, so a product of 1.5 becomes 2 in the first and 1 in the second.
TEST(Effects, GainsByHand) {
  struct Case {
    const char* what;
    std::vector<int16_t> in, out;
    double gain;
    bool truncated;
  } cases[] = {
      {"normalize 25% of peak 16384", {3, 5, -3}, {2, 2, -2}, NormalizeGain(16384, 25), false},
      {"normalize 100% of peak 32767", {32767, -32767}, {32767, -32768}, NormalizeGain(32767, 100), false},
      {"normalize a silent document", {0, 7, -7}, {0, 7, -7}, NormalizeGain(0, 95), false},
      {"normalize 0%", {100, -100}, {0, 0}, NormalizeGain(1000, 0), false},
      {"amplify 50%", {3, -3, 2}, {1, -1, 1}, AmplifyGain(50), true},
      {"amplify 200%", {20000, -20000}, {32767, -32768}, AmplifyGain(200), true},
      {"amplify 100%", {32767, -32768, 1}, {32767, -32768, 1}, AmplifyGain(100), true},
      {"amplify 0%", {32767, -32768}, {0, 0}, AmplifyGain(0), true},
  };
  for (auto& c : cases) {
    std::vector<int16_t> s = c.in;
    if (c.truncated) {
      // Truncation goes toward zero: at 50%, 3 and -3 give 1 and -1. At 200%, 20000 gives 40000,
      // which clamps to 32767.
      ScaleTruncated(s.data(), s.size(), static_cast<float>(c.gain));
    } else {
      // At gain 0.5, the samples 3, 5 and -3 give 1.5, 2.5 and -1.5, which round to 2, 2 and -2. A
      // peak of 0 leaves every sample as it was.
      TSampleMap::Rounded(c.gain).Apply(s.data(), s.size());
    }
    EXPECT_EQ(s, c.out) << c.what;
  }
  EXPECT_EQ(NormalizeGain(16384, 25), 0.5);
  // A full normalize of peak 32767 gives a gain above 1. That is why -32767 reaches -32768 in the
  // case above, while 32767 clamps to itself.
  EXPECT_GT(NormalizeGain(32767, 100), 1.0);
}

TEST(Effects, Fades) {
  // Over two frames: gains 0 and sin 45 for a fade in, 1 and cos 45 for a fade out.
  std::vector<int16_t> in = {1000, -1000, 1000, -1000};
  // FadeStep(2) is 45 degrees per frame. In the fade in, frame 0 gets sin 0 and frame 1 gets sin
  // 45, so 1000 becomes 707.1 and rounds to 707 in both channels.
  FadeFrames(in.data(), 2, 2, 0, FadeStep(2), true);
  EXPECT_EQ(in, (std::vector<int16_t>{0, 0, 707, -707}));
  std::vector<int16_t> out = {1000, 1000};
  // With one channel of two frames, cos 0 keeps 1000 and cos 45 gives 707.
  FadeFrames(out.data(), 2, 1, 0, FadeStep(2), false);
  EXPECT_EQ(out, (std::vector<int16_t>{1000, 707}));
  // Over one frame: a fade in silences it, a fade out leaves it.
  std::vector<int16_t> one = {1234, -4321};
  // FadeStep(1) is 90 degrees, but the only frame sits at step 0, where cos is 1 and sin is 0.
  FadeFrames(one.data(), 1, 2, 0, FadeStep(1), false);
  EXPECT_EQ(one, (std::vector<int16_t>{1234, -4321}));
  FadeFrames(one.data(), 1, 2, 0, FadeStep(1), true);
  EXPECT_EQ(one, (std::vector<int16_t>{0, 0}));
  // A fade cut into pieces gives what it gives in one piece.
  std::vector<int16_t> whole(3 * 1000, 30000), pieces = whole;
  FadeFrames(whole.data(), 1000, 3, 0, FadeStep(1000), true);
  FadeFrames(pieces.data(), 400, 3, 0, FadeStep(1000), true);
  // The second piece starts 3 * 400 samples in and passes first step 400. Its frames therefore
  // take the same angles as frames 400 to 999 of the whole fade.
  FadeFrames(pieces.data() + 3 * 400, 600, 3, 400, FadeStep(1000), true);
  EXPECT_EQ(whole, pieces);
  // The step is the float quotient widened to double; for 3 frames that is exactly 30 degrees.
  EXPECT_EQ(FadeStep(3), static_cast<double>(90.0f / 3.0f));
}

namespace {

// The fade written out plainly, one library sin or cos per frame, for FadeFrames to match.
std::vector<int16_t> PlainFade(std::vector<int16_t> s, int channels, uint64_t firstStep, double step, bool fadeIn) {
  for (size_t i = 0; i < s.size() / channels; ++i) {
    // Degrees become radians by multiplying by pi / 180. The frame number is converted to double
    // before the product, so above 2^53 neighbouring frames can share one angle.
    const double angle = static_cast<double>(firstStep + i) * step * 0.017453292519943295;
    const double gain = fadeIn ? std::sin(angle) : std::cos(angle);
    for (int c = 0; c < channels; ++c) {
      const double x = std::nearbyint(s[i * channels + c] * gain);  // halves to even
      // Rounding comes before the clamp, so a product past the range ends at the nearer limit.
      s[i * channels + c] = static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0));
    }
  }
  return s;
}

// Samples spread over the whole range, the extremes and many odd values among them.
std::vector<int16_t> NoiseSamples(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  const int16_t extremes[] = {32767, -32768, -32767, 32765, -32765, 1, -1, 0, 3, -3};
  std::vector<int16_t> s(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t r = random();
    // About one draw in four (r % 4 == 0) picks one of the extremes, using other bits of r to
    // choose which. The rest take the top 16 bits of r as a signed sample, so both tails of the
    // range turn up.
    s[i] = r % 4 == 0 ? extremes[(r >> 2) % std::size(extremes)] : static_cast<int16_t>(r >> 16);
  }
  return s;
}

}  // namespace

TEST(Effects, FastFadeGivesThePlainFadeOnEveryFrame) {
  // Each case fades frames frames of channels interleaved samples, starting at step firstStep. {7,
  // 3, 2, FadeStep(9)} covers frames 2 to 8 of a nine-frame fade. For the case from 2^60, doubles
  // lie 256 apart, so all 100 frame numbers convert to 2^60 and share one angle.
  struct Case {
    size_t frames;
    int channels;
    uint64_t firstStep;
    double step;
  } cases[] = {
      {1, 2, 0, FadeStep(1)},          {2, 2, 0, FadeStep(2)},          {3, 1, 0, FadeStep(3)},
      {7, 2, 0, FadeStep(7)},          {7, 3, 2, FadeStep(9)},          {512, 2, 0, FadeStep(512)},
      {513, 1, 0, FadeStep(513)},      {1025, 6, 0, FadeStep(1025)},    {44100, 2, 0, FadeStep(44100)},
      {44100, 1, 0, FadeStep(44100)},  {5000, 2, 1234567, FadeStep(1300000)},
      {1000, 2, 0, 0.0901},            // just past a right angle: gains a little below 0
      {3000, 2, 0, 0.3},               // up to 900 degrees, negative gains
      {100, 2, uint64_t{1} << 60, 1e-16},  // steps too large for doubles to count exactly
      {700, 2, 10, -0.05},
  };
  // The seed goes up for each run, so no two runs share samples, and every run stays reproducible.
  uint32_t seed = 1;
  for (const Case& c : cases) {
    for (bool fadeIn : {true, false}) {
      const std::vector<int16_t> in = NoiseSamples(c.frames * c.channels, seed++);
      std::vector<int16_t> fast = in, exact = in;
      FadeFrames(fast.data(), c.frames, c.channels, c.firstStep, c.step, fadeIn);
      FadeFramesExact(exact.data(), c.frames, c.channels, c.firstStep, c.step, fadeIn);
      const std::vector<int16_t> plain = PlainFade(in, c.channels, c.firstStep, c.step, fadeIn);
      // Every frame must match PlainFade exactly, in both directions, for the fast fade and the
      // exact one alike.
      EXPECT_EQ(fast, plain) << c.frames << " frames from " << c.firstStep << ", fade in " << fadeIn;
      EXPECT_EQ(exact, plain) << c.frames << " frames from " << c.firstStep << ", fade in " << fadeIn;
    }
  }
}

TEST(Effects, FastFadeRoundsProductsNearHalvesAsThePlainFade) {
  // Over 3 * 2^14 frames the step is 30 / 2^14 degrees exactly, so frame 2^14 lies at
  // 30 degrees and frame 2^15 at 60: gains within an ulp of 0.5, whose products with odd
  // samples lie at or next to half-integers.
  const size_t frames = 3 << 14;
  std::vector<int16_t> odd(2 * frames);
  // Odd samples near both limits: even indices get 32767 minus 2 * (i % 7), and odd indices get
  // -32767 plus it. Each product with a gain near 0.5 then lands at or beside a half-integer.
  for (size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<int16_t>((i % 2 ? -32767 : 32767) + 2 * (i % 7) * (i % 2 ? 1 : -1));
  for (bool fadeIn : {true, false}) {
    const double step = FadeStep(static_cast<int32_t>(frames));
    const double half = (fadeIn ? std::sin(30.0 * 0.017453292519943295) : std::cos(60.0 * 0.017453292519943295));
    ASSERT_NEAR(half, 0.5, 1e-15);
    const size_t halfFrame = fadeIn ? frames / 3 : 2 * frames / 3;
    // The half gain must fall exactly on a frame, or the near-half products would never be
    // reached.
    ASSERT_EQ(static_cast<double>(halfFrame) * step, fadeIn ? 30.0 : 60.0);
    std::vector<int16_t> fast = odd;
    FadeFrames(fast.data(), frames, 2, 0, step, fadeIn);
    EXPECT_EQ(fast, PlainFade(odd, 2, 0, step, fadeIn)) << "fade in " << fadeIn;
    // The same frame in pieces that start at it or before it, so that its gain is taken
    // from other pairs of angles.
    for (size_t before : {0, 1, 2, 5, 100, 511, 512, 1000}) {
      for (size_t count : {before + 1, before + 2, before + 600}) {
        const size_t first = halfFrame - before;
        std::vector<int16_t> piece(odd.begin() + 2 * first, odd.begin() + 2 * (first + count));
        // PlainFade runs first because FadeFrames changes the piece in place.
        const std::vector<int16_t> plain = PlainFade(piece, 2, first, step, fadeIn);
        FadeFrames(piece.data(), count, 2, first, step, fadeIn);
        EXPECT_EQ(piece, plain) << count << " frames from " << first << ", fade in " << fadeIn;
      }
    }
  }
}

TEST(Effects, LongFadeInRandomPiecesGivesThePlainFade) {
  const size_t frames = 3000000;
  const int channels = 2;
  const std::vector<int16_t> in = NoiseSamples(frames * channels, 99);
  std::mt19937 random(7);
  for (bool fadeIn : {true, false}) {
    const double step = FadeStep(static_cast<int32_t>(frames));
    std::vector<int16_t> pieces = in;
    // Pieces of 1 to 300000 frames, each given its own first frame, cover the 3,000,000 frames
    // once. The joined result must equal one plain fade over the whole.
    for (size_t first = 0; first < frames;) {
      const size_t count = std::min<size_t>(frames - first, 1 + random() % 300000);
      FadeFrames(pieces.data() + first * channels, count, channels, first, step, fadeIn);
      first += count;
    }
    EXPECT_EQ(pieces, PlainFade(in, channels, 0, step, fadeIn)) << "fade in " << fadeIn;
  }
}

TEST(Effects, InvertAndReverse) {
  std::vector<int16_t> s = {32767, -32768, 0, 1, -1};
  Invert(s.data(), s.size());
  // Negation that leaves the range clamps, so -32768 becomes 32767 while 32767 becomes -32767.
  EXPECT_EQ(s, (std::vector<int16_t>{-32767, 32767, 0, -1, 1}));
  for (int channels = 1; channels <= 8; ++channels) {
    for (size_t frames : {0, 1, 2, 5, 6}) {
      std::vector<int16_t> src(frames * channels);
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int16_t>(i);
      std::vector<int16_t> dst = src;
      // Frames come back in reverse order, while the channels inside each frame keep their places.
      // The loops cover zero frames and both odd and even frame counts, for 1 to 8 channels.
      ReverseFrames(dst.data(), frames, channels);
      for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) ASSERT_EQ(dst[f * channels + c], src[(frames - 1 - f) * channels + c]);
    }
  }
}

TEST(Effects, SampleMapGivesTheComputationForEverySample) {
  std::vector<int16_t> all(65536);
  // Index v + 32768 holds sample v, so all 65536 values go through each map in one call.
  for (int32_t v = -32768; v <= 32767; ++v) all[v + 32768] = static_cast<int16_t>(v);
  // The gains include 0, gains above 1 and inexact fractions. Gain 3.0 clamps every sample of
  // magnitude 10923 or more.
  for (double gain : {0.5, 32768.0 / 32767, 0.0, 0.95 * 32768 / 31000, 3.0}) {
    std::vector<int16_t> computed = all, mapped = all;
    for (int16_t& v : computed) v = RoundToSmallint(v * gain);
    TSampleMap::Rounded(gain).Apply(mapped.data(), mapped.size());
    EXPECT_EQ(mapped, computed) << gain;
  }
  for (int32_t percent : {50, 130, 200, 0, 100}) {
    std::vector<int16_t> computed = all, mapped = all;
    ScaleTruncated(computed.data(), computed.size(), AmplifyGain(percent));
    // The truncating map must match ScaleTruncated for each percent, including 130 and 200, which
    // clamp near the limits.
    TSampleMap::Truncated(AmplifyGain(percent)).Apply(mapped.data(), mapped.size());
    EXPECT_EQ(mapped, computed) << percent;
  }
}
