// A one-way gate between a test and a worker thread it starts: Wait blocks, without
// spinning, until Open; once open it stays open.
#pragma once

#include <condition_variable>
#include <mutex>

class TLatch {
public:
  void Open() {
    {
      std::lock_guard guard(FLock);
      FOpen = true;
    }
    FOpened.notify_all();
  }
  bool IsOpen() const {
    std::lock_guard guard(FLock);
    return FOpen;
  }
  void Wait() {
    std::unique_lock guard(FLock);
    FOpened.wait(guard, [this] { return FOpen; });
  }

private:
  mutable std::mutex FLock;
  std::condition_variable FOpened;
  bool FOpen = false;
};
