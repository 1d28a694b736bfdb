// A stage of a block pipeline: a thread of its own that works on one block at a time
// while the caller prepares the next.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs Work for one block at a time on a thread of its own. Submit hands over the next
// block once the stage is done with the previous one, so the caller may refill another
// buffer meanwhile. A failure of Work is raised again by the next Submit (which then
// hands nothing over) or by Finish. Destruction waits for a block in hand.
class TBlockStage {
public:
  using TWork = std::function<void(int16_t* Samples, uint64_t First, uint64_t Frames)>;

  explicit TBlockStage(TWork Work) : FWork(std::move(Work)), FThread([this] { Run(); }) {}
  ~TBlockStage() {
    {
      std::lock_guard guard(FLock);
      FQuit = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

  void Submit(int16_t* Samples, uint64_t First, uint64_t Frames) {
    std::unique_lock guard(FLock);
    FChanged.wait(guard, [this] { return !FBusy; });
    if (FError) std::rethrow_exception(FError);
    FSamples = Samples;
    FFirst = First;
    FFrames = Frames;
    FBusy = true;
    FChanged.notify_all();
  }
  void Finish() {
    std::unique_lock guard(FLock);
    FChanged.wait(guard, [this] { return !FBusy; });
    if (FError) std::rethrow_exception(FError);
  }

private:
  void Run() {
    std::unique_lock guard(FLock);
    for (;;) {
      FChanged.wait(guard, [this] { return FBusy || FQuit; });
      if (!FBusy) return;
      guard.unlock();
      std::exception_ptr error;
      try {
        FWork(FSamples, FFirst, FFrames);
      } catch (...) {
        error = std::current_exception();
      }
      guard.lock();
      if (error && !FError) FError = error;
      FBusy = false;
      FChanged.notify_all();
    }
  }

  TWork FWork;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FBusy = false;  // a block is handed over and not yet done
  bool FQuit = false;
  int16_t* FSamples = nullptr;
  uint64_t FFirst = 0;
  uint64_t FFrames = 0;
  std::exception_ptr FError;
  std::thread FThread;  // last: starts once everything above exists
};
