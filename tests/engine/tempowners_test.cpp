// The temporary files of an instance that died without its shut-down are removed by the
// next start (or the next save into their folder); those of living instances stay.
// Instances are real processes: the ownership locks are the kernel's, per process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "document_probe.h"
#include "document_support.h"
#include "engine/savewriter.h"
#include "engine/tempowners.h"
#include "scopedenv.h"

namespace {

namespace fs = std::filesystem;

// Every entry of Folder, hidden ones included, whose name begins with Prefix.
std::set<std::string> EntriesOf(const TTestDir& Folder, const std::string& Prefix = "") {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(Prefix, 0) == 0) names.insert(name);
  }
  return names;
}

std::set<std::string> TempFiles(const TTestDir& Folder) {
  std::set<std::string> names;
  for (const std::string& name : EntriesOf(Folder, "~sv")) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") names.insert(name);
  }
  return names;
}

// Variables set (or, without a value, removed) in a peer's environment.
using TEnvChanges = std::map<QString, std::optional<QString>>;

// The other instance, in a process of its own.
class TPeer {
public:
  // InChild runs in the new process before the peer starts (AsUser, WithFileLimit);
  // Program is the peer's copy to run (PeerReachableByOthers).
  explicit TPeer(const QStringList& Args, const TEnvChanges& Env = {}, std::function<void()> InChild = {},
                 const QString& Program = QStringLiteral(SNAPSHOT_PEER)) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : Env) {
      if (value) env.insert(name, *value);
      else env.remove(name);
    }
    FProcess.setProcessEnvironment(env);
    if (InChild) FProcess.setChildProcessModifier(InChild);
    FProcess.setWorkingDirectory(QFileInfo(Program).absolutePath());
    FProcess.start(Program, Args);
  }
  ~TPeer() { Kill(); }
  // The first line the peer prints, once it has done its work.
  std::string FirstLine() {
    while (!FProcess.canReadLine()) {
      if (!FProcess.waitForReadyRead(20000)) return "(no line: " + FProcess.readAllStandardError().toStdString() + ")";
    }
    return FProcess.readLine().trimmed().toStdString();
  }
  void Send(const char* Line) {
    FProcess.write(Line);
    FProcess.waitForBytesWritten(20000);
  }
  // SIGKILL: the peer gets no chance to clean up.
  void Kill() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();
    FProcess.waitForFinished(10000);
  }
  void Signal(int Number) { ::kill(static_cast<pid_t>(FProcess.processId()), Number); }
  bool Finished() { return FProcess.waitForFinished(20000) && FProcess.exitCode() == 0; }
  // Ended by a signal, as the peers that kill themselves do.
  bool Crashed() { return FProcess.waitForFinished(20000) && FProcess.exitStatus() == QProcess::CrashExit; }

private:
  QProcess FProcess;
};

// The peer runs as another user (the test must be privileged).
std::function<void()> AsUser(uid_t User) {
  return [User] {
    if (::setgid(User) != 0 || ::setuid(User) != 0) ::_exit(9);
  };
}

// The peer may have at most Files descriptors open at once.
std::function<void()> WithFileLimit(rlim_t Files) {
  return [Files] {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(9);
    limit.rlim_cur = Files;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(9);
  };
}

// A copy of the peer that another user may run, in Folder (made open to all): the
// build's own may lie in a folder only its owner may enter (a clone in a home of mode
// 0700). The reason why not, when the folders above Folder let no other user through.
std::string PeerReachableByOthers(const TTestDir& Folder, QString& Program) {
  if (::chmod(Folder.Path().c_str(), 0755) != 0) return std::strerror(errno);
  for (fs::path up = fs::path(Folder.Path()).parent_path();; up = up.parent_path()) {
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return up.string() + " is closed to other users";
    if (up == up.root_path()) break;
  }
  const std::string copy = Folder.File("snapshot_peer");
  std::error_code error;
  fs::copy_file(SNAPSHOT_PEER, copy, error);
  if (error || ::chmod(copy.c_str(), 0755) != 0) return "cannot copy the peer: " + error.message();
  Program = QString::fromStdString(copy);
  return "";
}

// What a start of the program does for the temporary folder, in a new process: the
// clean-up, or "skipped" when it could not read the folder.
std::string StartAnotherInstance(const TTestDir& Folder, const TEnvChanges& Env = {}) {
  TPeer start({"start", QString::fromStdString(Folder.Folder())}, Env);
  return start.FirstLine();
}

// The files an instance that ended leaves: an owner file nobody holds, and the file it
// lists.
void PlantLeftoverOfAnEndedInstance(const TTestDir& Folder) {
  WriteFileBytes(Folder.File("~sv0000DEAD.tmp"), {1});
  const std::string list = "~sv0000DEAD.tmp\n";
  WriteFileBytes(Folder.File(".sonvarix-owner-0000DEAD"), std::vector<uint8_t>(list.begin(), list.end()));
}

// The name of the I-th file of a planted list.
std::string PlantedName(int I) {
  char name[16];
  std::snprintf(name, sizeof name, "~sv%08X.tmp", I);
  return name;
}

void WriteText(const std::string& File, const std::string& Text) {
  WriteFileBytes(File, std::vector<uint8_t>(Text.begin(), Text.end()));
}

// Plants the owner file nobody holds of an ended instance (the Owner-th) listing the
// Files files PlantedName(First) on, which exist.
void PlantDeadList(const TTestDir& Folder, int Owner, int First, int Files) {
  std::string list;
  for (int i = First; i < First + Files; ++i) {
    WriteFileBytes(Folder.File(PlantedName(i)), {1});
    list += PlantedName(i) + "\n";
  }
  char name[32];
  std::snprintf(name, sizeof name, ".sonvarix-owner-%08X", Owner);
  WriteText(Folder.File(name), list);
}

// Writes Bytes bytes to the new file Name; false when the volume was full before the
// end (the file keeps what fitted).
bool WriteUntilFull(const std::string& Name, size_t Bytes) {
  const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::vector<char> block(64 * 1024, 1);
  bool whole = true;
  for (size_t done = 0; done < Bytes && whole;) {
    const ssize_t written = ::write(fd, block.data(), std::min(block.size(), Bytes - done));
    whole = written > 0;
    done += whole ? static_cast<size_t>(written) : 0;
  }
  ::close(fd);
  return whole;
}

// A small volume of its own (a tmpfs), mounted over a test folder while it lives.
class TSmallVolume {
public:
  TSmallVolume(const TTestDir& Folder, const char* Options) : FPath(Folder.Path()) {
    if (::mount("tmpfs", FPath.c_str(), "tmpfs", 0, Options) != 0) FError = std::strerror(errno);
  }
  ~TSmallVolume() {
    if (FError.empty()) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  // Why it could not be mounted; "" once mounted.
  const std::string& Error() const { return FError; }

private:
  std::string FPath;
  std::string FError;
};

// Writes what it gets, so the saved file holds the samples.
class TRawWriter : public TSaveWriter {
public:
  explicit TRawWriter(std::string Name) : FName(std::move(Name)) {}
  void Open(const TWaveFormatEx&, const TMP3Settings*) override { FOut.open(FName, std::ios::binary); }
  int64_t Write(const void* Buffer, uint32_t Count) override {
    FOut.write(static_cast<const char*>(Buffer), Count);
    return Count;
  }
  void Close() override { FOut.close(); }

private:
  std::string FName;
  std::ofstream FOut;
};

class TRawWriterFactory : public TSaveWriterFactory {
public:
  std::unique_ptr<TSaveWriter> CreateWriter(TSaveFormat, const std::string& FileName) override {
    return std::make_unique<TRawWriter>(FileName);
  }
};

}  // namespace

TEST(TempOwners, AStartRemovesEveryFileOfAKilledInstanceAndNoneOfALivingOne) {
  const std::vector<int16_t> original = {1000, -2000, 3000, -4000};
  const std::vector<int16_t> inverted = {-1000, 2000, -3000, 4000};
  TDocFixture fx;
  fx.OpenSamples(2, original);
  fx.Doc->Invert();
  ASSERT_TRUE(fx.WaitIdle());
  fx.Doc->Invert();
  ASSERT_TRUE(fx.WaitIdle());
  fx.Doc->Undo();
  ASSERT_TRUE(fx.WaitIdle());
  // Undo entry, current snapshot, redo entry: two of them closed files.
  const std::set<std::string> living = TempFiles(fx.Dir);
  ASSERT_EQ(living.size(), 3u);

  TPeer dead({"hold", QString::fromStdString(fx.Dir.Folder()), QString::fromStdString(fx.GateDir.File("gate.lock"))});
  ASSERT_EQ(dead.FirstLine(), "ready");
  const std::set<std::string> all = TempFiles(fx.Dir);
  ASSERT_EQ(all.size(), 6u);
  ASSERT_EQ(EntriesOf(fx.Dir, ".sonvarix-owner-").size(), 2u);
  dead.Kill();
  EXPECT_EQ(TempFiles(fx.Dir), all);

  // A file no owner file lists (a version without them made it) may be anybody's.
  WriteFileBytes(fx.Dir.File("~sv0000ABCD.tmp"), {1, 2, 3});
  ASSERT_EQ(StartAnotherInstance(fx.Dir), "cleaned");
  std::set<std::string> expected = living;
  expected.insert("~sv0000ABCD.tmp");
  EXPECT_EQ(TempFiles(fx.Dir), expected);
  EXPECT_EQ(EntriesOf(fx.Dir, ".sonvarix-owner-").size(), 1u);

  // The living instance's history is whole.
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), inverted);
  fx.Doc->Undo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), original);
  fx.Doc->Redo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), inverted);
  fx.Doc->Redo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), original);

  // Closed, the living instance leaves no file or owner file behind.
  fx.Doc->Close();
  fs::remove(fx.Dir.File("~sv0000ABCD.tmp"));
  EXPECT_EQ(EntriesOf(fx.Dir), std::set<std::string>{});
}

// An instance killed while it makes a file, just before the file exists or just after
// it, leaves nothing that the next start does not remove: every file is listed as the
// instance's before it is made.
TEST(TempOwners, AKillWhileAFileIsMadeLeavesNothingAfterTheNextStart) {
  const std::pair<const char*, size_t> cases[] = {{"create", 0}, {"created", 1}};
  for (const auto& [step, files] : cases) {
    SCOPED_TRACE(step);
    TTestDir dir;
    TPeer killed({"die-at", step, QString::fromStdString(dir.Folder())});
    ASSERT_TRUE(killed.Crashed());
    EXPECT_EQ(TempFiles(dir).size(), files);
    ASSERT_EQ(StartAnotherInstance(dir), "cleaned");
    EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});
  }
}

// In a folder that every user may write (as /tmp), another user makes the name under
// which an older version kept the user's guard before the user does: a file of his own
// that anybody may write, or a folder. The leftovers of a killed instance still go, and
// nothing is made in the user's runtime folder: the clean-up needs no guard.
TEST(TempOwners, AGuardPlantedByAnotherUserDoesNotStopTheCleanUp) {
  TTestDir runtime;
  TScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.Path());
  const std::string planted = ".sonvarix-guard-" + std::to_string(::geteuid());
  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "another user's file" : "a folder");
    TTestDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    if (file) {
      // Only a privileged test can give a file to another user.
      if (::geteuid() != 0) continue;
      WriteFileBytes(dir.File(planted), {});
      ASSERT_EQ(::chown(dir.File(planted).c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(dir.File(planted).c_str(), 0666), 0);
    } else {
      fs::create_directory(dir.File(planted));
    }
    TPeer killed({"make", QString::fromStdString(dir.Folder())});
    const std::string leftover = killed.FirstLine();
    ASSERT_TRUE(fs::exists(leftover)) << leftover;
    killed.Kill();

    ASSERT_EQ(StartAnotherInstance(dir), "cleaned");
    EXPECT_EQ(EntriesOf(dir), std::set<std::string>{planted});
    EXPECT_EQ(EntriesOf(runtime), std::set<std::string>{});
  }
}

// While another instance is in the middle of making a file, a start removes the files
// of an ended one all the same; the file being made stays while its maker lives.
TEST(TempOwners, AStartCleansUpWhileAnotherInstanceMakesAFile) {
  TTestDir dir;
  TPeer busy({"pause", "create", QString::fromStdString(dir.Folder())});
  ASSERT_EQ(busy.FirstLine(), "paused");
  PlantLeftoverOfAnEndedInstance(dir);

  EXPECT_EQ(StartAnotherInstance(dir), "cleaned");
  EXPECT_FALSE(fs::exists(dir.File("~sv0000DEAD.tmp")));

  busy.Send("go\n");
  const std::string made = busy.FirstLine();
  EXPECT_TRUE(fs::exists(made)) << made;
  EXPECT_EQ(StartAnotherInstance(dir), "cleaned");
  EXPECT_TRUE(fs::exists(made)) << made;
  busy.Kill();
  EXPECT_EQ(StartAnotherInstance(dir), "cleaned");
  EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});
}

// An owner file nobody holds names files of a dead instance; only the user's regular
// files of our names go, never what a living instance lists under the same name (it
// made a new file of a name the dead one had deleted), nor a link or a folder.
TEST(TempOwners, ALeftoverListRemovesOnlyTheUsersUnclaimedFiles) {
  TTestDir elsewhere;
  WriteFileBytes(elsewhere.File("keep.wav"), {1});
  TDocFixture fx;
  fx.OpenSamples(1, {5, 6});
  const std::string reused = fs::path(Probe(*fx.Doc).FSnapshotName).filename().string();
  WriteFileBytes(fx.Dir.File("~sv00000D01.tmp"), {1});
  fs::create_symlink(elsewhere.File("keep.wav"), fx.Dir.File("~sv00000D02.tmp"));
  fs::create_directory(fx.Dir.File("~sv00000D03.tmp"));
  WriteFileBytes(fx.Dir.File("notes.txt"), {1});
  const std::string list = reused + "\n~sv00000D01.tmp\n~sv00000D02.tmp\n~sv00000D03.tmp\nnotes.txt\n../keep.wav\n";
  WriteFileBytes(fx.Dir.File(".sonvarix-owner-0000DEAD"), std::vector<uint8_t>(list.begin(), list.end()));

  ASSERT_TRUE(RemoveTempLeftovers(fx.Dir.Folder()));

  EXPECT_EQ(TempFiles(fx.Dir), (std::set<std::string>{reused, "~sv00000D02.tmp", "~sv00000D03.tmp"}));
  EXPECT_TRUE(fs::exists(fx.Dir.File("notes.txt")));
  EXPECT_TRUE(fs::exists(elsewhere.File("keep.wav")));
  EXPECT_FALSE(fs::exists(fx.Dir.File(".sonvarix-owner-0000DEAD")));
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), (std::vector<int16_t>{5, 6}));
}

// An owner file removed under a running instance (a cleaner of old files in the
// temporary folder) is made again at its next file; what the instance made before stays
// its own, even where a dead list names it.
TEST(TempOwners, AnInstanceWhoseOwnerFileWasRemovedKeepsItsFiles) {
  TDocFixture fx;
  fx.OpenSamples(1, {5, 6});
  const std::string before = Probe(*fx.Doc).FSnapshotName;
  for (const std::string& owner : EntriesOf(fx.Dir, ".sonvarix-owner-")) fs::remove(fx.Dir.File(owner));
  WriteText(fx.Dir.File(".sonvarix-owner-0000DEAD"), fs::path(before).filename().string() + "\n");

  fx.Doc->Invert();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), (std::vector<int16_t>{-5, -6}));
  ASSERT_TRUE(fs::exists(before));
  fx.Doc->Undo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), (std::vector<int16_t>{5, 6}));
}

// A save killed after it made its new file beside the target leaves that file; the next
// save into the folder removes it, and leaves nothing of its own there.
TEST(TempOwners, ASaveRemovesTheLeftoverOfAKilledSaveBesideItsTarget) {
  TTestDir out;
  TPeer killedSave({"make", QString::fromStdString(out.Folder())});
  const std::string leftover = killedSave.FirstLine();
  ASSERT_TRUE(fs::exists(leftover)) << leftover;
  killedSave.Kill();

  TDocumentServices services;
  services.Writers = std::make_shared<TRawWriterFactory>();
  TDocFixture fx(services);
  fx.OpenSamples(1, {7, 8, 9});
  ASSERT_TRUE(fx.Doc->SaveRange(out.File("song.wav"), 0, 3));
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(EntriesOf(out), std::set<std::string>{"song.wav"});
}

// Another instance stopped (SIGSTOP: Ctrl+Z, a debugger, a hung mount) while it holds
// what an instance may hold: its owner file, or the owner file of an ended instance
// whose files it is removing, or while it makes a file or its owner file. The others
// still open, edit, save and close documents there, and a start still ends.
TEST(TempOwners, AStoppedInstanceHoldsUpNoOther) {
  const std::pair<const char*, QStringList> cases[] = {
      {"owning a file", {"make"}},
      {"making a file", {"pause", "create"}},
      {"making its owner file", {"pause", "owner-made"}},
      {"removing a leftover", {"pause", "remove"}},
  };
  for (const auto& [what, args] : cases) {
    SCOPED_TRACE(what);
    TTestDir dir, gate;
    PlantLeftoverOfAnEndedInstance(dir);
    TPeer stopped(QStringList(args) << QString::fromStdString(dir.Folder()));
    const std::string first = stopped.FirstLine();
    ASSERT_TRUE(first == "paused" || fs::exists(first)) << first;
    stopped.Signal(SIGSTOP);

    TPeer user({"work", QString::fromStdString(dir.Folder()), QString::fromStdString(gate.File("gate.lock")),
                QString::fromStdString(dir.File("saved.wav"))});
    EXPECT_EQ(user.FirstLine(), "done");
    EXPECT_TRUE(user.Finished());
    EXPECT_EQ(ReadFileBytes(dir.File("saved.wav")).size(), 12u);
    const std::string start = StartAnotherInstance(dir);
    EXPECT_TRUE(start == "cleaned" || start == "skipped") << start;

    stopped.Signal(SIGCONT);
    stopped.Kill();
    EXPECT_EQ(StartAnotherInstance(dir), "cleaned");
    EXPECT_EQ(EntriesOf(dir), std::set<std::string>{"saved.wav"});
  }
}

// An instance stopped between the making of its owner file and its lock, and a clean-up
// started from another environment in that moment: whatever the clean-up made of the
// new file, the instance's files are listed once it goes on, so they stay while it
// lives and go after it was killed.
TEST(TempOwners, AnOwnerFileNotYetLockedIsNeverTakenForADeadOne) {
  TTestDir dir, runtime, home;
  TPeer maker({"pause", "owner-made", QString::fromStdString(dir.Folder())},
              {{"XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path())}});
  ASSERT_EQ(maker.FirstLine(), "paused");
  const TEnvChanges elsewhere = {{"XDG_RUNTIME_DIR", std::nullopt},
                                 {"XDG_CACHE_HOME", std::nullopt},
                                 {"HOME", QString::fromStdString(home.Path())}};
  const std::string during = StartAnotherInstance(dir, elsewhere);
  EXPECT_TRUE(during == "cleaned" || during == "skipped") << during;

  maker.Send("go\n");
  const std::string made = maker.FirstLine();
  ASSERT_TRUE(fs::exists(made)) << made;
  EXPECT_EQ(StartAnotherInstance(dir, elsewhere), "cleaned");
  EXPECT_TRUE(fs::exists(made));

  maker.Kill();
  EXPECT_EQ(StartAnotherInstance(dir, elsewhere), "cleaned");
  EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});
}

// However HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR are set, and whatever another user
// made of the folders they name, the files of a killed instance go at the next start,
// and nothing is made in a folder reached through a link or open to others.
TEST(TempOwners, TheCleanUpWorksWhateverTheUsersFoldersAre) {
  const bool root = ::geteuid() == 0;
  struct TCase {
    const char* What;
    bool NeedsRoot;
    // Makes the layout in Home (a folder of the user's) and Shared (a folder every user
    // may write, as /tmp); returns the environment.
    std::function<TEnvChanges(const TTestDir& Home, const TTestDir& Shared)> Layout;
  };
  const auto q = [](const std::string& Text) { return std::optional<QString>(QString::fromStdString(Text)); };
  const auto homeOnly = [q](const TTestDir& Home) {
    return TEnvChanges{{"HOME", q(Home.Path())}, {"XDG_CACHE_HOME", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
  };
  const auto giveAway = [](const std::string& Path) {
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
  };
  const TCase cases[] = {
      {"no HOME", false,
       [](const TTestDir&, const TTestDir&) {
         return TEnvChanges{{"HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
       }},
      {"a relative HOME", false,
       [q](const TTestDir&, const TTestDir&) {
         return TEnvChanges{{"HOME", q("home")}, {"XDG_CACHE_HOME", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
       }},
      {"a HOME nobody may write", false,
       [homeOnly](const TTestDir& Home, const TTestDir&) {
         ::chmod(Home.Path().c_str(), 0555);
         return homeOnly(Home);
       }},
      {"~/.cache a file", false,
       [homeOnly](const TTestDir& Home, const TTestDir&) {
         WriteFileBytes(Home.File(".cache"), {});
         return homeOnly(Home);
       }},
      {"~/.cache a link into a shared folder", false,
       [homeOnly](const TTestDir& Home, const TTestDir& Shared) {
         fs::create_symlink(Shared.Path(), Home.File(".cache"));
         return homeOnly(Home);
       }},
      {"~/.cache/sonvarix a link into a shared folder", false,
       [homeOnly](const TTestDir& Home, const TTestDir& Shared) {
         fs::create_directory(Home.File(".cache"));
         fs::create_symlink(Shared.Path(), Home.File(".cache/sonvarix"));
         return homeOnly(Home);
       }},
      {"~/.cache/sonvarix open to all", false,
       [homeOnly](const TTestDir& Home, const TTestDir&) {
         fs::create_directories(Home.File(".cache/sonvarix"));
         ::chmod(Home.File(".cache/sonvarix").c_str(), 0777);
         return homeOnly(Home);
       }},
      {"~/.cache/sonvarix another user's", true,
       [homeOnly, giveAway](const TTestDir& Home, const TTestDir&) {
         fs::create_directories(Home.File(".cache/sonvarix"));
         giveAway(Home.File(".cache/sonvarix"));
         return homeOnly(Home);
       }},
      {"XDG_CACHE_HOME a shared folder where another user made sonvarix", true,
       [q, giveAway](const TTestDir&, const TTestDir& Shared) {
         fs::create_directory(Shared.File("sonvarix"));
         ::chmod(Shared.File("sonvarix").c_str(), 0700);
         giveAway(Shared.File("sonvarix"));
         return TEnvChanges{{"XDG_CACHE_HOME", q(Shared.Path())}, {"XDG_RUNTIME_DIR", std::nullopt}};
       }},
      {"XDG_CACHE_HOME a link into a shared folder", false,
       [q](const TTestDir& Home, const TTestDir& Shared) {
         fs::create_symlink(Shared.Path(), Home.File("cache"));
         return TEnvChanges{{"XDG_CACHE_HOME", q(Home.File("cache"))}, {"XDG_RUNTIME_DIR", std::nullopt}};
       }},
      {"XDG_RUNTIME_DIR a shared folder", false,
       [q, homeOnly](const TTestDir& Home, const TTestDir& Shared) {
         fs::create_directory(Home.File(".cache"));
         ::chmod(Home.File(".cache").c_str(), 0777);
         TEnvChanges env = homeOnly(Home);
         env["XDG_RUNTIME_DIR"] = q(Shared.Path());
         return env;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.NeedsRoot && !root) continue;
    TTestDir dir, home, shared;
    ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
    const TEnvChanges env = c.Layout(home, shared);
    const std::set<std::string> sharedBefore = EntriesOf(shared);
    TPeer killed({"make", QString::fromStdString(dir.Folder())}, env);
    const std::string leftover = killed.FirstLine();
    ASSERT_TRUE(fs::exists(leftover)) << leftover;
    killed.Kill();

    EXPECT_EQ(StartAnotherInstance(dir, env), "cleaned");
    EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});
    EXPECT_EQ(EntriesOf(shared), sharedBefore);
    ::chmod(home.Path().c_str(), 0700);
  }
}

// A folder the user may write but not read (a drop box: mode 1733, another user's): a
// save killed midway leaves its temporary file there, which no later save can find (the
// README says so); a save there still replaces its target and leaves nothing else.
TEST(TempOwners, ASaveIntoAFolderTheUserCannotReadLeavesOnlyAKilledSavesFile) {
  // The user must be another than the folder's owner, who may read it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a privileged test to act as another user";
  const uid_t user = 65534;
  TTestDir dropBox, snapshots, programs;
  QString peer;
  const std::string unreachable = PeerReachableByOthers(programs, peer);
  if (!unreachable.empty()) GTEST_SKIP() << "another user cannot run the peer: " << unreachable;
  ASSERT_EQ(::chmod(dropBox.Path().c_str(), 01733), 0);
  ASSERT_EQ(::chown(snapshots.Path().c_str(), user, user), 0);
  const QString box = QString::fromStdString(dropBox.Folder());
  TPeer killed({"die-at", "created", box}, {}, AsUser(user), peer);
  ASSERT_TRUE(killed.Crashed());
  const std::set<std::string> leftover = EntriesOf(dropBox);
  ASSERT_EQ(leftover.size(), 1u);
  ASSERT_EQ(TempFiles(dropBox), leftover);

  TPeer save({"work", QString::fromStdString(snapshots.Folder()), QString::fromStdString(snapshots.File("gate.lock")),
              QString::fromStdString(dropBox.File("song.wav"))},
             {}, AsUser(user), peer);
  EXPECT_EQ(save.FirstLine(), "done");
  std::set<std::string> expected = leftover;
  expected.insert("song.wav");
  EXPECT_EQ(EntriesOf(dropBox), expected);
  EXPECT_EQ(ReadFileBytes(dropBox.File("song.wav")).size(), 12u);
}

// A killed instance with a long history leaves more files than a process may hold open
// at once. A start short of descriptors still removes them, yet none that a living
// instance owns ("NAME") or whose removal another start has claimed ("?NAME"): when it
// cannot read every other owner file, it removes nothing it has not checked.
TEST(TempOwners, AStartShortOfDescriptorsRemovesOnlyWhatNoLivingInstanceLists) {
  TTestDir dir;
  constexpr int Files = 1100;
  std::string deadList;
  for (int i = 0; i < Files; ++i) {
    WriteFileBytes(dir.File(PlantedName(i)), {1});
    deadList += PlantedName(i) + "\n";
  }
  WriteText(dir.File(".sonvarix-owner-0000DEAD"), deadList);
  const std::string owned = PlantedName(5), removing = PlantedName(7);
  WriteText(dir.File(".sonvarix-owner-0000A11E"), owned + "\n?" + removing + "\n");
  // Locked through a descriptor of this test: the owner file of a living instance.
  const int living = ::open(dir.File(".sonvarix-owner-0000A11E").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(living, 0);
  ASSERT_EQ(::flock(living, LOCK_EX | LOCK_NB), 0);

  TPeer start({"start", QString::fromStdString(dir.Folder())}, {}, WithFileLimit(1024));
  EXPECT_EQ(start.FirstLine(), "cleaned");
  EXPECT_EQ(TempFiles(dir), (std::set<std::string>{owned, removing}));
  // The dead list names a file that stayed: it stays too, for a later start.
  EXPECT_TRUE(fs::exists(dir.File(".sonvarix-owner-0000DEAD")));
  ::close(living);
}

// An instance whose listing was cut short by a full volume makes no file it could not
// list, and the lines it adds once there is room again are whole: a start removes all
// it made after it was killed, and nothing while it lives.
TEST(TempOwners, AListingCutShortByAFullVolumeLeavesNoFileUnlisted) {
  TTestDir dir;
  TPeer filler({"fill", QString::fromStdString(dir.Folder())});
  EXPECT_EQ(filler.FirstLine(), "none");
  const std::string after = filler.FirstLine();
  ASSERT_TRUE(fs::exists(after)) << after;
  const std::set<std::string> made = TempFiles(dir);
  EXPECT_EQ(made.size(), 4u);
  EXPECT_EQ(StartAnotherInstance(dir), "cleaned");
  EXPECT_EQ(TempFiles(dir), made);
  filler.Kill();
  EXPECT_EQ(StartAnotherInstance(dir), "cleaned");
  EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});
}

// The owner file of an ended instance that is too long to be read names files nobody can
// tell: it stays, and so do they, while the readable list beside it is done with.
TEST(TempOwners, AnUnreadableDeadListStaysWithItsFiles) {
  TTestDir dir;
  WriteFileBytes(dir.File(PlantedName(1)), {1});
  WriteFileBytes(dir.File(PlantedName(2)), {1});
  std::string tooLong = PlantedName(1) + "\n";
  const std::string drop = "-~sv7FFFFFFF.tmp\n";
  while (tooLong.size() <= (16u << 20)) tooLong += drop;
  WriteText(dir.File(".sonvarix-owner-00000001"), tooLong);
  WriteText(dir.File(".sonvarix-owner-00000002"), PlantedName(2) + "\n");

  ASSERT_TRUE(RemoveTempLeftovers(dir.Folder()));
  EXPECT_EQ(EntriesOf(dir), (std::set<std::string>{PlantedName(1), ".sonvarix-owner-00000001"}));
}

// A killed instance filled the temporary volume with its snapshots, up to the last
// byte (a small tmpfs /tmp). The next start removes them all the same: claiming them
// needs no room. An edit on a volume full of a file nobody lists says why it fails.
TEST(TempOwners, AStartRemovesAKilledInstancesFilesFromAFullVolume) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a privileged test to mount a small volume";
  TTestDir dir, gate;
  const TSmallVolume volume(dir, "size=2m,mode=0700");
  if (!volume.Error().empty()) GTEST_SKIP() << "cannot mount a small volume here: " << volume.Error();
  // Every name listed before its file is made, as an instance does; the last ones the
  // instance never got to make.
  constexpr int Listed = 40;
  std::string list;
  for (int i = 0; i < Listed; ++i) list += PlantedName(i) + "\n";
  WriteText(dir.File(".sonvarix-owner-0000DEAD"), list);
  int made = 0;
  while (made < Listed && WriteUntilFull(dir.File(PlantedName(made)), 200000)) ++made;
  ASSERT_LT(made, Listed);
  struct statvfs space {};
  ASSERT_EQ(::statvfs(dir.Path().c_str(), &space), 0);
  ASSERT_EQ(space.f_bavail, 0u);

  EXPECT_EQ(StartAnotherInstance(dir), "cleaned");
  EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});

  ASSERT_FALSE(WriteUntilFull(dir.File("filler"), 1 << 30));
  TPeer edit({"edit", QString::fromStdString(dir.Folder()), QString::fromStdString(gate.File("gate.lock"))});
  EXPECT_EQ(edit.FirstLine(), "Operation failed: Not enough disk space.");
  EXPECT_TRUE(edit.Finished());
  EXPECT_EQ(EntriesOf(dir), std::set<std::string>{"filler"});
}

// The same where no volume can be mounted: every line an instance adds to an owner file
// fails as on a full volume. A start still removes what a killed instance left, and an
// edit says the volume is full.
TEST(TempOwners, AStartRemovesAKilledInstancesFilesWhenNoLineFits) {
  TTestDir dir, gate;
  PlantDeadList(dir, 0xDEAD, 0, 5);
  TPeer start({"full", "start", QString::fromStdString(dir.Folder())});
  EXPECT_EQ(start.FirstLine(), "cleaned");
  EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});

  TPeer edit({"full", "edit", QString::fromStdString(dir.Folder()), QString::fromStdString(gate.File("gate.lock"))});
  EXPECT_EQ(edit.FirstLine(), "Operation failed: Not enough disk space.");
  EXPECT_TRUE(edit.Finished());
  EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});
}

// A process may hold no more than 64 descriptors: one start still removes every file of
// many killed instances, of short and of long histories, and leaves no owner file.
TEST(TempOwners, AStartWithinSixtyFourDescriptorsRemovesEveryLeftover) {
  TTestDir dir;
  for (int owner = 0; owner < 10; ++owner) PlantDeadList(dir, owner, 30 * owner, 30);
  PlantDeadList(dir, 10, 300, 300);
  TPeer start({"start", QString::fromStdString(dir.Folder())}, {}, WithFileLimit(64));
  EXPECT_EQ(start.FirstLine(), "cleaned");
  EXPECT_EQ(EntriesOf(dir), std::set<std::string>{});
}
