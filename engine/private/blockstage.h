// Blocks worked on several threads at once and passed on one at a time, in order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Thread: 0 .. Threads - 1, the thread of RunBlocksInOrder it runs on; Block: the block.
using TBlockWork = std::function<void(unsigned Thread, uint64_t Block)>;

// Runs Work and then Then for blocks 0 .. Blocks - 1 on Threads threads: the calling
// thread and Threads - 1 threads started here and joined before it returns. Each thread
// takes the next block not yet taken, runs Work for it, waits until every block before
// it went through Then, runs Then for it and takes the next block. So Work runs for
// several blocks at once, Then for one block at a time and in the order of the blocks,
// and a thread may keep its block in a buffer of its own (by Thread) from Work to Then.
// The first failure of Work or Then, or of starting a thread, stops every thread before
// its next Work or Then, and is raised again here once they all stopped.
inline void RunBlocksInOrder(unsigned Threads, uint64_t Blocks, const TBlockWork& Work, const TBlockWork& Then) {
  const unsigned threads = static_cast<unsigned>(std::clamp<uint64_t>(Blocks, 1, std::max(Threads, 1u)));
  std::mutex lock;
  // The blocks taken and not yet through Then are at most one per thread and follow one
  // another, so block B waits on turns[B % threads] alone: each turn wakes one thread.
  std::vector<std::condition_variable> turns(threads);
  uint64_t next = 0;               // the first block not yet taken
  uint64_t done = 0;               // blocks through Then
  std::exception_ptr error;        // the first failure
  auto fail = [&](std::exception_ptr Error) {
    {
      std::lock_guard guard(lock);
      if (!error) error = Error;
    }
    for (auto& turn : turns) turn.notify_all();
  };
  auto run = [&](unsigned Thread) {
    try {
      for (;;) {
        uint64_t block;
        {
          std::lock_guard guard(lock);
          if (error || next >= Blocks) return;
          block = next++;
        }
        Work(Thread, block);
        {
          std::unique_lock guard(lock);
          turns[block % threads].wait(guard, [&] { return done == block || error; });
          if (error) return;
        }
        Then(Thread, block);
        {
          std::lock_guard guard(lock);
          ++done;
        }
        turns[(block + 1) % threads].notify_one();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  };
  std::vector<std::thread> others;
  try {
    for (unsigned t = 1; t < threads; ++t) others.emplace_back(run, t);
  } catch (...) {
    fail(std::current_exception());
  }
  run(0);
  for (auto& thread : others) thread.join();
  if (error) std::rethrow_exception(error);
}
