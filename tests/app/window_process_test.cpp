// The real program as a process: however it ends, its snapshot files go with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>

#include "window_support.h"

namespace {

// The program on the offscreen platform, with its settings, snapshots and playback gate
// in folders of the test's own (the snapshots in TempFolder when given), opening File
// when given, with the variables of Extra added to its environment.
class TProgram {
public:
  explicit TProgram(const std::string& File, const std::string& TempFolder = "",
                    const std::map<QString, QString>& Extra = {})
      : FTemp(TempFolder.empty() ? Temp.Path() : TempFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");  // the built-in English, whatever translations lie beside the program
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(Config.Path()));
    env.insert("TMPDIR", QString::fromStdString(FTemp));
    env.remove("TEMP");
    env.remove("TMP");
    env.insert("SONVARIX_GATE", QString::fromStdString(Gate.File("gate.lock")));
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    for (const auto& [name, value] : Extra) env.insert(name, value);
    FProcess.setProcessEnvironment(env);
    FProcess.start(SONVARIX_EXE, File.empty() ? QStringList() : QStringList{QString::fromStdString(File)});
  }
  ~TProgram() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(10000);
    }
  }
  // True once the document's first snapshot exists.
  bool WaitForSnapshot() {
    return QTest::qWaitFor([this] { return !SnapshotFiles(FTemp).empty(); }, 20000);
  }
  void Signal(int Number) { ::kill(static_cast<pid_t>(FProcess.processId()), Number); }
  bool WaitForExit() { return FProcess.waitForFinished(20000); }
  QProcess& Process() { return FProcess; }

  TTestDir Config;
  TTestDir Temp;
  TTestDir Gate;

private:
  std::string FTemp;
  QProcess FProcess;
};

}  // namespace

TEST(Program, NoSnapshotIsLeftHowEverItEnds) {
  TTestDir files;
  const std::string source = files.File("tone.wav");
  WriteWav(source, 2, 8000, std::vector<int16_t>(20000, 1000));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TProgram program(source);
    ASSERT_TRUE(program.Process().waitForStarted(10000));
    ASSERT_TRUE(program.WaitForSnapshot()) << signal;
    program.Signal(signal);
    ASSERT_TRUE(program.WaitForExit()) << signal;
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit) << signal;
    EXPECT_EQ(program.Process().exitCode(), 0) << signal;
    EXPECT_TRUE(SnapshotFiles(program.Temp.Path()).empty()) << signal;
    // An interrupt closes as the user would, once the load is done, and the settings
    // are written; the end of the session may come while the load still runs.
    if (signal == SIGINT) {
      EXPECT_TRUE(std::filesystem::exists(program.Config.File("Tolvenrack/Sonvarix.conf")));
    }
  }
}

TEST(Program, AStartRemovesTheSnapshotsOfAKilledInstance) {
  TTestDir files;
  const std::string source = files.File("tone.wav");
  WriteWav(source, 2, 8000, std::vector<int16_t>(20000, 1000));
  TProgram killed(source);
  ASSERT_TRUE(killed.Process().waitForStarted(10000));
  ASSERT_TRUE(killed.WaitForSnapshot());
  const auto leftovers = SnapshotFiles(killed.Temp.Path());
  killed.Process().kill();
  ASSERT_TRUE(killed.WaitForExit());
  ASSERT_EQ(SnapshotFiles(killed.Temp.Path()), leftovers);

  TProgram next("", killed.Temp.Path());
  ASSERT_TRUE(next.Process().waitForStarted(10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return SnapshotFiles(killed.Temp.Path()).empty(); }, 20000));
}

// Another instance stopped (SIGSTOP, a debugger, a hung mount) while it removes the
// files of an instance that ended, from the same environment: the program still loads
// its file, and ends in order on SIGTERM, leaving none of its own snapshots.
TEST(Program, AStoppedInstanceHoldsUpNeitherTheLoadNorTheEnd) {
  TTestDir files, temp, runtime;
  const std::string source = files.File("tone.wav");
  WriteWav(source, 2, 8000, std::vector<int16_t>(20000, 1000));
  WriteFileBytes(temp.File("~sv0000DEAD.tmp"), {1});
  const std::string list = "~sv0000DEAD.tmp\n";
  WriteFileBytes(temp.File(".sonvarix-owner-0000DEAD"), std::vector<uint8_t>(list.begin(), list.end()));
  const std::map<QString, QString> environment = {{"XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path())}};

  QProcess peer;
  QProcessEnvironment peerEnv = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : environment) peerEnv.insert(name, value);
  peer.setProcessEnvironment(peerEnv);
  peer.start(SNAPSHOT_PEER, {"pause", "remove", QString::fromStdString(temp.Folder())});
  ASSERT_TRUE(QTest::qWaitFor([&] { return peer.canReadLine(); }, 20000));
  ASSERT_EQ(peer.readLine().trimmed().toStdString(), "paused");
  ::kill(static_cast<pid_t>(peer.processId()), SIGSTOP);
  const auto before = SnapshotFiles(temp.Path());

  {
    TProgram program(source, temp.Path(), environment);
    ASSERT_TRUE(program.Process().waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return SnapshotFiles(temp.Path()).size() > before.size(); }, 20000));
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForExit());
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process().exitCode(), 0);
    EXPECT_EQ(SnapshotFiles(temp.Path()), before);
  }
  peer.kill();
  peer.waitForFinished(10000);
}
