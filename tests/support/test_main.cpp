#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
  // No display and no sound card: widgets draw offscreen, audio goes nowhere, unless a
  // test chooses otherwise.
  // The offscreen screen is 1280 x 800 at 96 dpi (its own default, 800 x 600, is
  // narrower than the main window's design size).
  QTemporaryDir screenDir;
  const QString screenFile = screenDir.filePath(QStringLiteral("screen.json"));
  if (QFile file(screenFile); file.open(QIODevice::WriteOnly)) {
    file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 800,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  }
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + QFile::encodeName(screenFile)).constData(), 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
