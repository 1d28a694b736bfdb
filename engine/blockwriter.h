// A second thread that writes blocks while the caller prepares the next one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs Write for one block at a time on a thread of its own. Submit hands over the next
// block once the previous one is written, so the caller may refill the other of two
// buffers meanwhile. A failed write is raised again by the next Submit or by Finish.
class TBlockWriter {
public:
  using TWrite = std::function<void(const int16_t* Samples, uint64_t First, uint64_t Frames)>;

  explicit TBlockWriter(TWrite Write) : FWrite(std::move(Write)), FThread([this] { Run(); }) {}
  ~TBlockWriter() {
    {
      std::lock_guard guard(FLock);
      FQuit = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

  void Submit(const int16_t* Samples, uint64_t First, uint64_t Frames) {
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
        FWrite(FSamples, FFirst, FFrames);
      } catch (...) {
        error = std::current_exception();
      }
      guard.lock();
      if (error && !FError) FError = error;
      FBusy = false;
      FChanged.notify_all();
    }
  }

  TWrite FWrite;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FBusy = false;  // a block is handed over and not yet written
  bool FQuit = false;
  const int16_t* FSamples = nullptr;
  uint64_t FFirst = 0;
  uint64_t FFrames = 0;
  std::exception_ptr FError;
  std::thread FThread;  // last: starts once everything above exists
};
