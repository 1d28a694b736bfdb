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

// Sleeps a short random while, so blocks worked on several threads finish out of order.
void Dawdle(uint64_t Seed) {
  std::this_thread::sleep_for(std::chrono::microseconds(std::minstd_rand(static_cast<uint32_t>(Seed) + 1)() % 300));
}

}  // namespace

// Whatever order the threads finish their work in, every block is worked once and passed
// on once, in order, by the thread that worked it, and no more threads run than asked.
TEST(BlockStages, PassesEveryWorkedBlockOnInOrder) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    for (uint64_t blocks : {0u, 1u, 2u, 40u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << blocks << " blocks");
      std::mutex lock;
      std::vector<int> workedBy(blocks, -1);
      std::vector<uint64_t> passed;
      std::vector<std::thread::id> ids(threads);
      bool sameThread = true;
      RunBlocksInOrder(
          threads, blocks,
          [&](unsigned Thread, uint64_t Block) {
            Dawdle(Block);
            std::lock_guard guard(lock);
            ASSERT_LT(Thread, threads);
            ASSERT_EQ(workedBy[Block], -1);
            workedBy[Block] = static_cast<int>(Thread);
            if (ids[Thread] == std::thread::id()) ids[Thread] = std::this_thread::get_id();
            sameThread = sameThread && ids[Thread] == std::this_thread::get_id();
          },
          [&](unsigned Thread, uint64_t Block) {
            Dawdle(Block * 7);
            passed.push_back(Block);
            std::lock_guard guard(lock);
            sameThread = sameThread && workedBy[Block] == static_cast<int>(Thread) &&
                         ids[Thread] == std::this_thread::get_id();
          });
      std::vector<uint64_t> expected(blocks);
      for (uint64_t b = 0; b < blocks; ++b) expected[b] = b;
      EXPECT_EQ(passed, expected);
      EXPECT_TRUE(sameThread);
      EXPECT_TRUE(std::none_of(workedBy.begin(), workedBy.end(), [](int t) { return t < 0; }));
    }
  }
}

// A failure of one block's work, or of its passing on, is raised once every thread
// stopped, and no block from it on is passed on. A failed passing on comes after every
// block before it was passed on; a failed work may stop blocks before it.
TEST(BlockStages, AFailureIsRaisedAndNothingFromItOnIsPassedOn) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    for (bool inThen : {false, true}) {
      for (uint64_t failing : {0u, 1u, 5u, 19u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, block " << failing
                                        << (inThen ? " passing on" : " work"));
        std::atomic<int> running{0};
        std::vector<uint64_t> passed;
        EXPECT_THROW(RunBlocksInOrder(
                         threads, 20,
                         [&](unsigned, uint64_t Block) {
                           ++running;
                           Dawdle(Block);
                           --running;
                           if (!inThen && Block == failing) throw std::runtime_error("no memory");
                         },
                         [&](unsigned, uint64_t Block) {
                           if (inThen && Block == failing) throw std::runtime_error("disk full");
                           passed.push_back(Block);
                         }),
                     std::runtime_error);
        EXPECT_EQ(running, 0);
        std::vector<uint64_t> before;
        for (uint64_t b = 0; b < failing; ++b) before.push_back(b);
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
