// The stages of a block pipeline after the read: blocks are changed on several threads
// at once, then passed on one at a time in the order they were read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs Work on each submitted block on one of Count threads of its own, then Then on
// the same thread, one block at a time and in the order of submission: a block's turn
// comes once the block before it went through Then. Blocks go to the threads in turn;
// Submit waits until the thread it hands the block to is done with its previous block
// (submitted Count blocks earlier), which has then gone through Then, as has every block
// before it. So a caller that cycles through Count + 1 buffers may fill the next while
// Count blocks are in hand.
// A failure of Work or Then stops every block not yet through Then before its Then (and
// before its Work when not yet begun), and is raised again by the next Submit (which
// hands nothing over) or by Finish. Destruction waits for the blocks in hand, which no
// longer go through Then.
class TBlockStages {
public:
  using TWork = std::function<void(int16_t* Samples, uint64_t First, uint64_t Frames)>;

  TBlockStages(unsigned Count, TWork Work, TWork Then)
      : FWork(std::move(Work)), FThen(std::move(Then)), FSlots(Count < 1 ? 1 : Count) {
    try {
      for (auto& slot : FSlots) FThreads.emplace_back([this, &slot] { Run(slot); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~TBlockStages() { Stop(); }
  TBlockStages(const TBlockStages&) = delete;
  TBlockStages& operator=(const TBlockStages&) = delete;

  void Submit(int16_t* Samples, uint64_t First, uint64_t Frames) {
    std::unique_lock guard(FLock);
    TSlot& slot = FSlots[FSubmitted % FSlots.size()];
    FChanged.wait(guard, [&] { return !slot.Busy || FError; });
    if (FError) std::rethrow_exception(FError);
    slot = {Samples, First, Frames, FSubmitted, true};
    ++FSubmitted;
    FChanged.notify_all();
  }
  // Waits until every block submitted went through Then.
  void Finish() {
    std::unique_lock guard(FLock);
    FChanged.wait(guard, [this] { return Idle(); });
    if (FError) std::rethrow_exception(FError);
  }

private:
  struct TSlot {
    int16_t* Samples = nullptr;
    uint64_t First = 0;
    uint64_t Frames = 0;
    uint64_t Turn = 0;  // the block's place in the order of submission
    bool Busy = false;  // handed over, not yet done
  };

  bool Idle() const {
    for (const auto& slot : FSlots) {
      if (slot.Busy) return false;
    }
    return true;
  }

  void Run(TSlot& Slot) {
    std::unique_lock guard(FLock);
    for (;;) {
      FChanged.wait(guard, [&] { return Slot.Busy || FQuit; });
      if (!Slot.Busy) return;
      if (!FError && !FQuit) {
        guard.unlock();
        std::exception_ptr error;
        try {
          FWork(Slot.Samples, Slot.First, Slot.Frames);
        } catch (...) {
          error = std::current_exception();
        }
        guard.lock();
        if (error && !FError) FError = error;
        FChanged.wait(guard, [&] { return FDone == Slot.Turn || FError || FQuit; });
        if (!FError && !FQuit) {
          guard.unlock();
          try {
            FThen(Slot.Samples, Slot.First, Slot.Frames);
          } catch (...) {
            error = std::current_exception();
          }
          guard.lock();
          if (error && !FError) FError = error;
          ++FDone;
        }
      }
      Slot.Busy = false;
      FChanged.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard guard(FLock);
      FQuit = true;
    }
    FChanged.notify_all();
    for (auto& thread : FThreads) thread.join();
  }

  TWork FWork;
  TWork FThen;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TSlot> FSlots;  // one per thread, fixed in size once the threads run
  uint64_t FSubmitted = 0;
  uint64_t FDone = 0;  // blocks through Then (or failed in it)
  bool FQuit = false;
  std::exception_ptr FError;  // the first failure
  std::vector<std::thread> FThreads;
};
