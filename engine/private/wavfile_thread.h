// The worker thread of the document's operations. The engine's own: only its source
// files include it, so the document's public header stays free of QThread.
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

class Twavefile;

// The worker thread of one operation (4 MiB stack). Waits for the playback gate, runs
// the worker and reports what it throws to the document on the main thread.
class CThread : public QThread {
public:
  static constexpr uint32_t StackSize = 4u << 20;

  CThread(Twavefile* Owner, std::function<void()> Worker);

  // 1: no failure; -1: an exception was reported; 0: the worker reported a failure
  // without raising (with its text in FErrorText, or none).
  int ReturnValue() const { return FReturnValue; }
  void SetReturnValue(int Value) { FReturnValue = Value; }

  ~CThread() override;

  // Main thread, at shut-down: true when the worker has not yet passed the playback
  // gate; it then never runs and never touches its document again, so the document
  // may go while the thread still waits. False once the worker has begun.
  bool Abandon();
  // Abandoned threads not yet deleted; each deletes itself on the main thread once the
  // gate opens and it ends (tests wait for 0).
  static int AbandonedThreads() { return FAbandonedAlive; }

protected:
  void run() override;
  // Worker thread: records E in the document through the main thread.
  virtual void HandleException(std::exception_ptr E);

private:
  void ReportException();  // main thread

  // Worker thread, once the gate has opened: false when the thread was abandoned.
  bool PassGate();

  std::function<void()> FWorker;
  std::exception_ptr FException;
  Twavefile* FOwner;
  std::string FGatePath;  // the owner's gate, which may be gone while this thread waits
  std::atomic<int> FReturnValue{1};
  std::mutex FGateLock;   // orders PassGate and Abandon
  bool FPassedGate = false;
  bool FAbandoned = false;
  static inline std::atomic<int> FAbandonedAlive{0};
};
