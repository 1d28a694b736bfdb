#include <QApplication>
#include <cstdlib>

int RunBenchCommand(int argc, char** argv);

int main(int argc, char** argv) {
  // The render command draws a widget; no display is needed for that.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  return RunBenchCommand(argc, argv);
}
