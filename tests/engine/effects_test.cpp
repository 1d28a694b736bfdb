#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects.h"

TEST(Effects, RoundingAndClamping) {
  const std::pair<double, int16_t> cases[] = {
      {0.5, 0},      {1.5, 2},         {2.5, 2},         {-0.5, 0},        {-1.5, -2},
      {-2.5, -2},    {2.4999, 2},      {707.1, 707},     {32767.5, 32767}, {32768.0, 32767},
      {1e20, 32767}, {-32768.5, -32768}, {-1e20, -32768}, {0.0, 0},
  };
  for (auto [x, expected] : cases) EXPECT_EQ(RoundToSmallint(x), expected) << x;
  const std::pair<int32_t, int16_t> clamps[] = {{40000, 32767}, {-40000, -32768}, {32768, 32767}, {-32768, -32768}, {5, 5}};
  for (auto [x, expected] : clamps) EXPECT_EQ(ClampToSmallint(x), expected) << x;
}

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
      ScaleTruncated(s.data(), s.size(), static_cast<float>(c.gain));
    } else {
      ScaleRounded(s.data(), s.size(), c.gain);
    }
    EXPECT_EQ(s, c.out) << c.what;
  }
  EXPECT_EQ(NormalizeGain(16384, 25), 0.5);
  EXPECT_GT(NormalizeGain(32767, 100), 1.0);
}

TEST(Effects, Fades) {
  // Over two frames: gains 0 and sin 45 for a fade in, 1 and cos 45 for a fade out.
  std::vector<int16_t> in = {1000, -1000, 1000, -1000};
  FadeFrames(in.data(), 2, 2, 0, FadeStep(2), true);
  EXPECT_EQ(in, (std::vector<int16_t>{0, 0, 707, -707}));
  std::vector<int16_t> out = {1000, 1000};
  FadeFrames(out.data(), 2, 1, 0, FadeStep(2), false);
  EXPECT_EQ(out, (std::vector<int16_t>{1000, 707}));
  // Over one frame: a fade in silences it, a fade out leaves it.
  std::vector<int16_t> one = {1234, -4321};
  FadeFrames(one.data(), 1, 2, 0, FadeStep(1), false);
  EXPECT_EQ(one, (std::vector<int16_t>{1234, -4321}));
  FadeFrames(one.data(), 1, 2, 0, FadeStep(1), true);
  EXPECT_EQ(one, (std::vector<int16_t>{0, 0}));
  // A fade cut into pieces gives what it gives in one piece.
  std::vector<int16_t> whole(3 * 1000, 30000), pieces = whole;
  FadeFrames(whole.data(), 1000, 3, 0, FadeStep(1000), true);
  FadeFrames(pieces.data(), 400, 3, 0, FadeStep(1000), true);
  FadeFrames(pieces.data() + 3 * 400, 600, 3, 400, FadeStep(1000), true);
  EXPECT_EQ(whole, pieces);
  EXPECT_EQ(FadeStep(3), static_cast<double>(90.0f / 3.0f));
}

TEST(Effects, InvertAndReverse) {
  std::vector<int16_t> s = {32767, -32768, 0, 1, -1};
  Invert(s.data(), s.size());
  EXPECT_EQ(s, (std::vector<int16_t>{-32767, 32767, 0, -1, 1}));
  for (int channels = 1; channels <= 8; ++channels) {
    const size_t frames = 5;
    std::vector<int16_t> src(frames * channels), dst(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int16_t>(i);
    ReverseFrames(src.data(), dst.data(), frames, channels);
    for (size_t f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) ASSERT_EQ(dst[f * channels + c], src[(frames - 1 - f) * channels + c]);
  }
}

TEST(Effects, SampleMapGivesTheComputationForEverySample) {
  std::vector<int16_t> all(65536);
  for (int32_t v = -32768; v <= 32767; ++v) all[v + 32768] = static_cast<int16_t>(v);
  for (double gain : {0.5, 32768.0 / 32767, 0.0, 0.95 * 32768 / 31000, 3.0}) {
    std::vector<int16_t> computed = all, mapped = all;
    ScaleRounded(computed.data(), computed.size(), gain);
    TSampleMap::Rounded(gain).Apply(mapped.data(), mapped.size());
    EXPECT_EQ(mapped, computed) << gain;
  }
  for (int32_t percent : {50, 130, 200, 0, 100}) {
    std::vector<int16_t> computed = all, mapped = all;
    ScaleTruncated(computed.data(), computed.size(), AmplifyGain(percent));
    TSampleMap::Truncated(AmplifyGain(percent)).Apply(mapped.data(), mapped.size());
    EXPECT_EQ(mapped, computed) << percent;
  }
}
