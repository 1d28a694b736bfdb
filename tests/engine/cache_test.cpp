#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/cache.h"
#include "engine/messages.h"

namespace {

TIndexData OverviewOf(TFilter& f) {
  TIndexData o;
  f.GetOverview(o);
  return o;
}

// Feeds Data to a filter of Channels channels in pieces whose sizes (in bytes, odd
// ones included) come from Seed; Seed 0 writes it in one piece.
TFilter Feed(int Channels, const std::vector<int16_t>& Data, unsigned Seed) {
  TFilter f(Channels);
  const auto* bytes = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t total = Data.size() * 2;
  if (Seed == 0) {
    f.Write(bytes, static_cast<int64_t>(total));
    return f;
  }
  std::mt19937 rnd(Seed);
  // Pieces of whole samples, so odd sample counts end writes mid-frame.
  for (size_t at = 0; at < total;) {
    const size_t piece = std::min(total - at, size_t{2} * (rnd() % 1500));
    f.Write(bytes + at, static_cast<int64_t>(piece));
    at += piece;
  }
  return f;
}

}  // namespace

TEST(Filter, ChannelCountIsChecked) {
  for (int bad : {0, 9, -1}) {
    try {
      TFilter f(bad);
      FAIL() << bad;
    } catch (const EError& e) {
      EXPECT_EQ(std::string(e.what()),
                "TFilter.Create: Invalid channel count " + std::to_string(bad) + ". Must be 1..8");
    }
  }
  EXPECT_NO_THROW(TFilter(1));
  EXPECT_NO_THROW(TFilter(8));
}

TEST(Filter, EmptyAndSilence) {
  TFilter empty(2);
  EXPECT_TRUE(OverviewOf(empty).empty());
  TChannelPeaks peaks;
  int32_t peak, db;
  empty.GetPeaks(peaks, peak, db);
  EXPECT_EQ(peaks, TChannelPeaks{});
  EXPECT_EQ(peak, 0);
  EXPECT_EQ(db, -90);

  std::vector<int16_t> silence(3 * 600, 0);
  TFilter f = Feed(3, silence, 0);
  const auto o = OverviewOf(f);
  ASSERT_EQ(o.size(), 6u);
  for (auto e : o) EXPECT_EQ(e.Min | e.Max, 0);
}

TEST(Filter, BlocksAndPartialEnd) {
  std::vector<int16_t> mono(1000);
  for (int i = 0; i < 1000; ++i) mono[i] = static_cast<int16_t>(i - 500);
  TFilter m = Feed(1, mono, 0);
  const auto o = OverviewOf(m);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].Min, -500);
  EXPECT_EQ(o[0].Max, 11);
  EXPECT_EQ(o[1].Min, 12);
  EXPECT_EQ(o[1].Max, 499);

  std::vector<int16_t> stereo(2 * 1024, 1);
  TFilter s = Feed(2, stereo, 0);
  TChannelPeaks peaks;
  int32_t peak, db;
  s.GetPeaks(peaks, peak, db);
  EXPECT_EQ(peak, 1);  // both blocks already flushed by the writes
  EXPECT_EQ(OverviewOf(s).size(), 4u);

  // Three samples of a stereo stream: one frame is the last block, the third is ignored.
  TFilter t(2);
  const int16_t three[3] = {5, -7, 30000};
  t.Write(three, 6);
  t.GetPeaks(peaks, peak, db);
  EXPECT_EQ(peak, 0);  // the partial block is not counted before the overview is taken
  const auto ot = OverviewOf(t);
  ASSERT_EQ(ot.size(), 2u);
  EXPECT_EQ(ot[0].Min, 5);
  EXPECT_EQ(ot[1].Min, -7);
  t.GetPeaks(peaks, peak, db);
  EXPECT_EQ(peak, 7);

  // A write of 7 bytes takes 3 samples.
  TFilter u(1);
  const int16_t four[4] = {1, 2, 3, 4000};
  u.Write(four, 7);
  const auto ou = OverviewOf(u);
  ASSERT_EQ(ou.size(), 1u);
  EXPECT_EQ(ou[0].Max, 3);
}

TEST(Filter, ChunkingDoesNotMatter) {
  std::mt19937 rnd(1);
  for (int channels : {1, 2, 3, 8}) {
    std::vector<int16_t> data(static_cast<size_t>(channels) * 3000 + 1);  // ends mid-frame
    for (auto& v : data) v = static_cast<int16_t>(rnd());
    TFilter whole = Feed(channels, data, 0);
    const auto expected = OverviewOf(whole);
    for (unsigned seed : {1u, 2u, 3u}) {
      TFilter pieces = Feed(channels, data, seed);
      const auto got = OverviewOf(pieces);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].Min, expected[i].Min);
        ASSERT_EQ(got[i].Max, expected[i].Max);
      }
    }
  }
}

TEST(Filter, PeaksInThirtyTwoBits) {
  std::vector<int16_t> data(2 * 1024, 0);
  data[0] = 10000;
  data[1] = -20000;  // right channel's largest magnitude is negative
  data[2 * 600] = -32768;
  data[2 * 700 + 1] = 3;
  TFilter f = Feed(2, data, 0);
  const auto o = OverviewOf(f);
  EXPECT_EQ(o[2].Min, -32768);
  TChannelPeaks peaks;
  int32_t peak, db;
  f.GetPeaks(peaks, peak, db);
  EXPECT_EQ(peaks[0], 32768);
  EXPECT_EQ(peaks[1], 20000);
  EXPECT_EQ(peaks[2], 0);
  EXPECT_EQ(peak, 32768);
  EXPECT_EQ(db, 0);
}

TEST(Filter, DecibelTables) {
  EXPECT_EQ(AmplitudeToDb(0), -90.0);
  EXPECT_EQ(AmplitudeToDb(-5), -90.0);
  EXPECT_NEAR(AmplitudeToDb(1), -90.309, 0.001);
  EXPECT_NEAR(AmplitudeToDb(32767), -0.000265, 0.000001);
  EXPECT_EQ(AmplitudeToDb(32768), 0.0);
  const std::pair<int32_t, int32_t> peaks[] = {{32768, 0}, {32767, 0}, {16384, -6}, {1, -90}, {0, -90}};
  for (auto [peak, db] : peaks) EXPECT_EQ(PeakToDb(peak), db) << peak;
}

// A stream cut at arbitrary frames and put together the way a decode in segments does
// it (the samples around each cut written, the whole blocks between them appended from
// filters of their own) gives the overview and peaks of one filter over the stream.
TEST(Filter, AppendingWholeBlocksEqualsOneStream) {
  std::mt19937 rnd(7);
  for (int channels : {1, 2, 5}) {
    const int64_t frames = 512 * 9 + 301;
    std::vector<int16_t> data(static_cast<size_t>(channels * frames));
    for (auto& v : data) v = static_cast<int16_t>(rnd());
    data[static_cast<size_t>(channels) * (frames - 3)] = -32768;  // the peak lies in the partial last block
    TFilter whole = Feed(channels, data, 0);
    const auto expected = OverviewOf(whole);
    TChannelPeaks expectedPeaks;
    int32_t expectedPeak, expectedDb;
    whole.GetPeaks(expectedPeaks, expectedPeak, expectedDb);

    // Cuts inside blocks, on a block boundary, and two inside one block.
    const std::vector<int64_t> cuts = {0, 100, 1024, 1500, 1600, 3000, frames};
    TFilter joined(channels);
    auto write = [&](int64_t From, int64_t To) {
      joined.Write(data.data() + From * channels, (To - From) * channels * 2);
    };
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      const int64_t s = cuts[k], e = cuts[k + 1];
      const int64_t a = (s + 511) / 512 * 512;
      if (e <= a) {
        write(s, e);
        continue;
      }
      const int64_t b = e == frames ? e : e / 512 * 512;
      write(s, a);
      TFilter middle(channels);
      middle.Write(data.data() + a * channels, (b - a) * channels * 2);
      joined.Append(middle);
      write(b, e);
    }
    const auto got = OverviewOf(joined);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].Min, expected[i].Min) << i;
      ASSERT_EQ(got[i].Max, expected[i].Max) << i;
    }
    TChannelPeaks peaks;
    int32_t peak, db;
    joined.GetPeaks(peaks, peak, db);
    EXPECT_EQ(peaks, expectedPeaks);
    EXPECT_EQ(peak, 32768);
    EXPECT_EQ(db, expectedDb);
    EXPECT_EQ(joined.Frames(), frames);
  }
}

TEST(Filter, AppendRefusesFiltersThatDoNotJoin) {
  TFilter a(2), b(1), c(2);
  EXPECT_THROW(a.Append(b), EError);  // channel counts differ
  const int16_t frame[2] = {1, 2};
  a.Write(frame, 4);
  EXPECT_THROW(a.Append(c), EError);  // a holds a partial block
}
