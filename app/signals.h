// Termination signals turned into calls on the main thread: the handler only writes
// the signal's number into a pipe, and the main thread's event loop reads it there, so
// the program shuts down in order (its snapshot files deleted) when the session ends.
#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

class TSignalWatcher : public QObject {
public:
  // Catches Signals from now on, until destruction. OnSignal runs on the main thread
  // with the signal's number.
  TSignalWatcher(std::initializer_list<int> Signals, std::function<void(int)> OnSignal);
  ~TSignalWatcher() override;

private:
  void Drain();

  std::function<void(int)> FOnSignal;
  QSocketNotifier* FNotifier = nullptr;
  std::vector<int> FSignals;
};
