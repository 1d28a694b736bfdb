// A second instance for the clipboard test: "copy HEX" puts the bytes on the system
// clipboard in our format, prints "ready" and keeps serving them until its standard
// input closes; "paste" prints the bytes the clipboard offers in our format as HEX, or
// "none".
#include <QApplication>
#include <QByteArray>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/qtwaveclipboard.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  TQtWaveClipboard clipboard;
  if (std::strcmp(argv[1], "copy") == 0 && argc == 3) {
    const QByteArray bytes = QByteArray::fromHex(argv[2]);
    if (!clipboard.WriteWaveData({reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<size_t>(bytes.size())})) {
      return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] { app.quit(); });
    return app.exec();
  }
  if (std::strcmp(argv[1], "paste") == 0) {
    std::vector<uint8_t> payload;
    if (!clipboard.HasWaveData() || !clipboard.ReadWaveData(payload)) {
      std::printf("none\n");
      return 0;
    }
    std::printf("%s\n", QByteArray(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()))
                            .toHex()
                            .constData());
    return 0;
  }
  return 2;
}
