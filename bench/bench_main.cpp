#include <QCoreApplication>

int RunBenchCommand(int argc, char** argv);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return RunBenchCommand(argc, argv);
}
