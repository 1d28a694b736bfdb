/*
 * Checks the peak scan the document runs when samples are opened. The check compares it against a
 * TFilter fed the same samples directly, over several channel and frame counts. A second test
 * checks that a scan reading past the stored samples fails and keeps the overview it had.
 */
#include <gtest/gtest.h>

#include <random>

#include "document_probe.h"
#include "document_support.h"

TEST(WavfileRescan, EqualsTheFilterOverTheSameSamples) {
  std::mt19937 random(7);
  for (uint16_t channels : {1, 2, 3, 8}) {
    // Frame counts on both sides of the 512-frame block. For example, 513 frames make 2 blocks per
    // channel, which is 16 blocks with 8 channels.
    for (uint32_t frames : {0u, 1u, 511u, 512u, 513u, 1025u}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
      std::vector<int16_t> samples(size_t{channels} * frames);
      for (auto& s : samples) s = static_cast<int16_t>(std::uniform_int_distribution<int>(-30000, 30000)(random));
      // Puts -32768 at the first channel of frame 600, so the overall peak must be 32768.
      if (frames > 600) samples[size_t{channels} * 600] = -32768;
      TFilter filter(channels);
      filter.Write(samples.data(), static_cast<int64_t>(2 * samples.size()));
      const auto expected = TakePeaks(filter);

      TDocFixture fx;
      ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(channels, samples));
      const auto got = fx.Doc->Overview();
      ASSERT_EQ(got->FOverview.size(), expected->FOverview.size());
      EXPECT_EQ(got->FOverviewCount, static_cast<int32_t>(channels * ((frames + 511) / 512)));
      for (size_t i = 0; i < expected->FOverview.size(); ++i) {
        EXPECT_EQ(got->FOverview[i].Min, expected->FOverview[i].Min) << i;
        EXPECT_EQ(got->FOverview[i].Max, expected->FOverview[i].Max) << i;
      }
      EXPECT_EQ(got->FChannelPeaks, expected->FChannelPeaks);
      EXPECT_EQ(got->FPeak, expected->FPeak);
      EXPECT_EQ(got->FPeakDb, expected->FPeakDb);
      if (frames == 0) {
        EXPECT_EQ(got->FPeakDb, -90);
      }
      if (frames > 600) {
        EXPECT_EQ(got->FPeak, 32768);
      }
      // The scan leaves progress reset to 0.
      EXPECT_EQ(fx.Doc->Progress(), 0);
    }
  }
}

TEST(WavfileRescan, FailsWhenTheHeaderPromisesMoreThanTheStoreHoldsAndKeepsTheOverview) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(1, {5, -7, 9}));
  const auto before = fx.Doc->Overview();
  // Three mono samples are 3 frames, so a length of 4 makes the scan read index 3, past the
  // snapshot's data.
  Probe(*fx.Doc).FLength = 4;  // one frame more than the snapshot holds
  // Publishes the same storage again before starting the scan directly.
  Probe(*fx.Doc).PublishStorage(Probe(*fx.Doc).Storage());
  Probe(*fx.Doc).StartOperation(opScanPeaks);
  ASSERT_TRUE(fx.WaitIdle());
  ASSERT_EQ(fx.Log.size(), 2u);
  EXPECT_EQ(fx.Log[1].rfind("message Operation failed: Index 3 out of bounds", 0), 0u) << fx.Log[1];
  // The failed scan keeps the very overview object it had, whose peak of 9 comes from the samples
  // 5, -7 and 9.
  EXPECT_EQ(fx.Doc->Overview(), before);
  EXPECT_EQ(before->FPeak, 9);
}
