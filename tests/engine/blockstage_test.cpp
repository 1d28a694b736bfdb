#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "blockstage.h"

namespace {

// Sleeps a short random while, so blocks given to several threads finish out of order.
void Dawdle(uint64_t Seed) {
  std::this_thread::sleep_for(std::chrono::microseconds(std::minstd_rand(static_cast<uint32_t>(Seed) + 1)() % 300));
}

}  // namespace

// Whatever order the threads finish their blocks in, each block is changed once and
// passed on once, in the order submitted, with the samples its change gave it.
TEST(BlockStages, PassesEveryChangedBlockOnInOrder) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    std::mutex lock;
    std::vector<int> changed;
    std::vector<uint64_t> passed;
    std::vector<int16_t> seen;
    TBlockStages stages(
        threads,
        [&](int16_t* Samples, uint64_t First, uint64_t Frames) {
          Dawdle(First);
          for (uint64_t i = 0; i < Frames; ++i) Samples[i] = static_cast<int16_t>(-Samples[i]);
          std::lock_guard guard(lock);
          changed.push_back(static_cast<int>(First));
        },
        [&](int16_t* Samples, uint64_t First, uint64_t Frames) {
          Dawdle(First * 7);
          passed.push_back(First);
          seen.insert(seen.end(), Samples, Samples + Frames);
        });
    // Buffers reused as the class allows: threads + 1 of them.
    std::vector<std::vector<int16_t>> buffers(threads + 1, std::vector<int16_t>(2));
    std::vector<uint64_t> expected;
    std::vector<int16_t> expectedSamples;
    for (uint64_t i = 0; i < 40; ++i) {
      auto& b = buffers[i % buffers.size()];
      b = {static_cast<int16_t>(2 * i), static_cast<int16_t>(2 * i + 1)};
      stages.Submit(b.data(), 10 * i, 2);
      expected.push_back(10 * i);
      expectedSamples.insert(expectedSamples.end(), {static_cast<int16_t>(-2 * i), static_cast<int16_t>(-2 * i - 1)});
    }
    stages.Finish();
    EXPECT_EQ(passed, expected);
    EXPECT_EQ(seen, expectedSamples);
    EXPECT_EQ(changed.size(), expected.size());
  }
}

// A failure of one block's change, or of one block's passing on, is raised by the next
// call, and no block from it on is passed on. A failed passing on comes after every
// block before it was passed on; a failed change may stop blocks before it.
TEST(BlockStages, AFailureIsRaisedAndNothingAfterItIsPassedOn) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    for (bool inThen : {false, true}) {
      for (uint64_t failing : {0u, 1u, 5u, 19u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, block " << failing << (inThen ? " passing on" : " changed"));
        std::vector<uint64_t> passed;
        int16_t block[1] = {0};
        {
          TBlockStages stages(
              threads,
              [&](int16_t*, uint64_t First, uint64_t) {
                Dawdle(First);
                if (!inThen && First == failing) throw std::runtime_error("no memory");
              },
              [&](int16_t*, uint64_t First, uint64_t) {
                if (inThen && First == failing) throw std::runtime_error("disk full");
                passed.push_back(First);
              });
          EXPECT_THROW(
              {
                for (uint64_t i = 0; i < 20; ++i) stages.Submit(block, i, 1);
                stages.Finish();
              },
              std::runtime_error);
          EXPECT_THROW(stages.Finish(), std::runtime_error);
          EXPECT_THROW(stages.Submit(block, 20, 1), std::runtime_error);
        }
        std::vector<uint64_t> before;
        for (uint64_t i = 0; i < failing; ++i) before.push_back(i);
        if (inThen) {
          EXPECT_EQ(passed, before);
        } else {
          ASSERT_LE(passed.size(), before.size());
          EXPECT_TRUE(std::equal(passed.begin(), passed.end(), before.begin()));
        }
      }
    }
  }
}

// Destroyed with blocks in hand (the caller failed), it waits for the changes under way.
TEST(BlockStages, DestroyedWithBlocksInHandWaitsForThem) {
  std::atomic<int> started{0}, finished{0};
  int16_t block[1] = {0};
  {
    TBlockStages stages(
        3,
        [&](int16_t*, uint64_t, uint64_t) {
          ++started;
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          ++finished;
        },
        [](int16_t*, uint64_t, uint64_t) {});
    for (uint64_t i = 0; i < 3; ++i) stages.Submit(block, i, 1);
  }
  EXPECT_EQ(started, finished);
}
