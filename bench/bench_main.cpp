#include <QApplication>
#include <cstdlib>

#include "engine/fileio.h"

int RunBenchCommand(int argc, char** argv);

int main(int argc, char** argv) {
  // As the program does: a file-size limit makes a command fail with its message.
  IgnoreFileSizeSignal();
  // The render command draws a widget; no display is needed for that.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  return RunBenchCommand(argc, argv);
}
