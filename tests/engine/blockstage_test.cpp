#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "blockstage.h"

TEST(BlockStage, WritesEveryBlockInOrder) {
  std::vector<uint64_t> written;
  std::vector<int16_t> seen;
  int16_t blocks[3][2] = {{1, 2}, {3, 4}, {5, 6}};
  TBlockStage writer([&](int16_t* Samples, uint64_t First, uint64_t Frames) {
    written.push_back(First);
    seen.insert(seen.end(), Samples, Samples + Frames);
  });
  for (uint64_t i = 0; i < 3; ++i) writer.Submit(blocks[i], 10 * i, 2);
  writer.Finish();
  EXPECT_EQ(written, (std::vector<uint64_t>{0, 10, 20}));
  EXPECT_EQ(seen, (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
}

TEST(BlockStage, AFailedWriteIsRaisedByTheNextCallAndNothingMoreIsWritten) {
  int calls = 0;
  int16_t block[1] = {0};
  TBlockStage writer([&](int16_t*, uint64_t First, uint64_t) {
    ++calls;
    if (First == 1) throw std::runtime_error("disk full");
  });
  writer.Submit(block, 0, 1);
  writer.Submit(block, 1, 1);
  EXPECT_THROW(
      {
        writer.Submit(block, 2, 1);
        writer.Finish();
      },
      std::runtime_error);
  EXPECT_THROW(writer.Finish(), std::runtime_error);
  EXPECT_EQ(calls, 2);
}

TEST(BlockStage, DestroyedWithABlockInFlightWaitsForIt) {
  bool done = false;
  int16_t block[1] = {0};
  {
    TBlockStage writer([&](int16_t*, uint64_t, uint64_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
    });
    writer.Submit(block, 0, 1);
  }
  EXPECT_TRUE(done);
}
