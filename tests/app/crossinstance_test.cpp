// Copy in one running instance, paste in another, through a real X server's clipboard.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace {

// An X server of the test's own, on a display number it chooses itself.
class TXServer {
public:
  bool Start() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) return false;
    // -displayfd 1: the server picks a free display and writes its number to stdout.
    FServer.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    if (!FServer.waitForStarted(10000)) return false;
    while (!FServer.canReadLine()) {
      if (!FServer.waitForReadyRead(10000)) return false;
    }
    FDisplay = ":" + QString::fromLatin1(FServer.readLine()).trimmed();
    return true;
  }
  ~TXServer() {
    FServer.kill();
    FServer.waitForFinished(5000);
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", FDisplay);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    // The X and D-Bus client libraries keep memory until exit; not ours to report.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    return env;
  }

private:
  QProcess FServer;
  QString FDisplay;
};

}  // namespace

TEST(CrossInstance, APayloadCopiedInOneInstanceIsPastedInAnother) {
  TXServer server;
  if (!server.Start()) GTEST_SKIP() << "no X server (Xvfb) to run two instances on";
  // A 44-byte stereo header with two frames behind it, as a copy makes it.
  const QByteArray payload = QByteArray::fromHex(
      "52494646" "2c000000" "57415645" "666d7420" "10000000" "0100" "0200" "44ac0000" "10b10200" "0400" "1000"
      "64617461" "08000000" "0100ffff" "7fff0080");

  QProcess copier;
  copier.setProcessEnvironment(server.Environment());
  copier.start(CLIPBOARD_PEER, {"copy", QString::fromLatin1(payload.toHex())});
  ASSERT_TRUE(copier.waitForStarted(10000));
  while (!copier.canReadLine()) ASSERT_TRUE(copier.waitForReadyRead(20000)) << copier.readAllStandardError().toStdString();
  ASSERT_EQ(copier.readLine().trimmed().toStdString(), "ready");

  QProcess paster;
  paster.setProcessEnvironment(server.Environment());
  paster.start(CLIPBOARD_PEER, {"paste"});
  ASSERT_TRUE(paster.waitForFinished(20000));
  EXPECT_EQ(paster.exitCode(), 0) << paster.readAllStandardError().toStdString();
  EXPECT_EQ(paster.readAllStandardOutput().trimmed().toStdString(), payload.toHex().toStdString());

  copier.closeWriteChannel();  // the copying instance ends
  EXPECT_TRUE(copier.waitForFinished(10000));
  EXPECT_EQ(copier.exitCode(), 0) << copier.readAllStandardError().toStdString();
}
