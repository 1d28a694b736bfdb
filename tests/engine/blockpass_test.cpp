#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "blockpass.h"
#include "document_support.h"
#include "engine/effects.h"

namespace {

using TSamples = std::vector<int16_t>;

// A source store holding given samples and a target store of the same size, both in a
// test folder.
struct TStores {
  TStores(uint16_t Channels, const TSamples& Samples) {
    Source = std::make_unique<TLargeFile>(WriteSnapshot(Dir.Folder(), Channels, 8000, Samples), false, 0);
    TargetName = MakeTempFileName(Dir.Folder());
    Target = std::make_unique<TLargeFile>(TargetName, true, WavHeaderSize + 2 * Samples.size());
  }
  // The target's samples, once it is closed.
  TSamples Result() {
    Target.reset();
    return SnapshotSamples(TargetName);
  }

  TTestDir Dir;
  std::unique_ptr<TLargeFile> Source;
  std::unique_ptr<TLargeFile> Target;
  std::string TargetName;
};

TSamples Noise(size_t Count) {
  std::mt19937 random(11);
  TSamples s(Count);
  for (auto& v : s) v = static_cast<int16_t>(random() >> 16);
  return s;
}

}  // namespace

// Blocks changed on several threads give the bytes of the change done in one piece,
// whatever the block size, the thread count and where the range starts and ends: a fade
// (whose gains each block takes from its own first frame) and the reverse of a range
// (read from the source backwards). A pass over the whole store builds the overview of
// the result, frame by frame in order.
TEST(BlockPass, BlocksOnSeveralThreadsGiveTheChangeInOnePiece) {
  constexpr uint64_t frames = 3000;
  for (uint16_t channels : {1, 2, 3}) {
    const TSamples source = Noise(frames * channels);
    for (uint64_t blockFrames : {61, 512, 2999, 3000, 4096}) {
      for (unsigned threads : {1u, 2u, 3u, 8u}) {
        for (auto [first, last] : {std::pair<uint64_t, uint64_t>{0, frames}, {13, frames - 29}}) {
          for (const char* op : {"fade in", "fade out", "reverse"}) {
            SCOPED_TRACE(testing::Message() << op << ", " << channels << " channels, blocks of " << blockFrames
                                            << ", " << threads << " threads, frames " << first << ".." << last);
            const bool reverse = op[0] == 'r', fadeIn = op[5] == 'i';
            const double step = FadeStep(static_cast<int32_t>(last - first));
            TSamples expected = source;
            int16_t* range = expected.data() + first * channels;
            if (reverse) {
              ReverseFrames(range, last - first, channels);
            } else {
              FadeFramesExact(range, last - first, channels, 0, step, fadeIn);
            }
            TStores stores(channels, source);
            TBlockPass pass(stores.Source.get(), stores.Target.get(), channels, blockFrames, threads);
            pass.CopySame(0, first);
            if (reverse) {
              pass.TransformFrom(
                  first, last, [&](uint64_t At, uint64_t Frames) { return first + last - At - Frames; },
                  [&](int16_t* Samples, uint64_t Frames, uint64_t) { ReverseFrames(Samples, Frames, channels); });
            } else {
              pass.Transform(first, last, [&](int16_t* Samples, uint64_t Frames, uint64_t Offset) {
                FadeFrames(Samples, Frames, channels, Offset, step, fadeIn);
              });
            }
            pass.CopySame(last, frames);
            const auto overview = pass.BuiltOverview();
            ASSERT_EQ(stores.Result(), expected);
            if (first > 0) {
              EXPECT_EQ(overview, nullptr);
              continue;
            }
            TFilter filter(channels);
            filter.Write(expected.data(), static_cast<int64_t>(2 * expected.size()));
            TIndexData entries;
            filter.GetOverview(entries);
            ASSERT_NE(overview, nullptr);
            ASSERT_EQ(overview->FOverview.size(), entries.size());
            EXPECT_EQ(std::memcmp(overview->FOverview.data(), entries.data(), entries.size() * sizeof(TIndexType)), 0);
          }
        }
      }
    }
  }
}

// A change that fails on one block fails the pass, and neither that block nor any after
// it reaches the target.
TEST(BlockPass, AFailedChangeFailsThePassAndWritesNothingFromItsBlockOn) {
  constexpr uint64_t frames = 1000, blockFrames = 64;
  const TSamples source = Noise(2 * frames);
  for (unsigned threads : {1u, 3u, 8u}) {
    for (uint64_t failing : {0u, 1u, 7u, 15u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, block " << failing);
      TStores stores(2, TSamples(source.size(), 1));
      TBlockPass pass(stores.Source.get(), stores.Target.get(), 2, blockFrames, threads);
      EXPECT_THROW(pass.Transform(0, frames,
                                  [&](int16_t*, uint64_t, uint64_t Offset) {
                                    if (Offset == failing * blockFrames) throw std::runtime_error("no memory");
                                  }),
                   std::runtime_error);
      const TSamples result = stores.Result();
      EXPECT_TRUE(
          std::all_of(result.begin() + 2 * failing * blockFrames, result.end(), [](int16_t v) { return v == 0; }));
    }
  }
}
