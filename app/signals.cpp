#include "app/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <cerrno>

namespace {

// The pipe the handler writes into; one per process, as signal dispositions are.
int SignalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int Signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(Signal);
  // Nothing else is safe here. A full pipe drops the signal: one already waits.
  [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &number, 1);
  errno = saved;
}

}  // namespace

TSignalWatcher::TSignalWatcher(std::initializer_list<int> Signals, std::function<void(int)> OnSignal)
    : FOnSignal(std::move(OnSignal)), FSignals(Signals) {
  if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : FSignals) sigaction(s, &action, nullptr);
}

TSignalWatcher::~TSignalWatcher() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int s : FSignals) sigaction(s, &action, nullptr);
}

void TSignalWatcher::Drain() {
  unsigned char number = 0;
  while (read(SignalPipe[0], &number, 1) == 1) {
    if (FOnSignal) FOnSignal(number);
  }
}
