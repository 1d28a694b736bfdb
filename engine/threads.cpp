/*
 * Counts the processors this process may use, and runs a function on a QObject's thread while the
 * caller waits, carrying any exception back to the caller.
 */
#include "engine/threads.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <exception>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

int32_t AvailableProcessors() {
  // hardware_concurrency() may be 0 when it cannot tell.
  const int32_t present = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
#ifdef __linux__
  cpu_set_t set;
  // The affinity count is clamped to 1..present: a mask of 4 processors on an 8-processor machine
  // gives 4.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp(CPU_COUNT(&set), 1, present);
#endif
  return present;
}

void RunOnThreadOf(QObject& Context, const std::function<void()>& F) {
  if (QThread::currentThread() == Context.thread()) {
    F();
    return;
  }
  // The lambda writes this by reference, which stays valid because the blocking connection returns
  // only after the lambda has run.
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      &Context,
      [&] {
        try {
          F();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}
