/*
 * Tests saving a document through TSaveWriter objects that a factory from TDocumentServices
 * creates. TFakeWriter copies the bytes it gets straight to its file and records every call and
 * the document's progress in a shared TWriterLog. The same log chooses the TFault to inject.
 * TFakeMp3Provider answers or cancels the MP3 settings request. SaveTest starts SaveRange, waits
 * for idle, then checks the writer log, the fixture's logged messages and the files on disk. This
 * covers writer choice, block sizes, progress, the modified mark, failures at each step,
 * temporary-file-then-rename saving, links and refusals.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "busydocument.h"
#include "document_probe.h"
#include "document_support.h"
#include "engine/fileio.h"
#include "engine/messages.h"
#include "engine/mp3settings.h"
#include "engine/savewriter.h"
#include "samples.h"

namespace {

namespace fs = std::filesystem;

// Each value makes TFakeWriter fail at a different point. Open throws, the write at FaultAt
// returns -1, a write shorter than 4096 returns -1, every write throws, or Close throws after the
// stream is closed. A save whose size is a multiple of 4096 has no short write, so FailFinalWrite
// never fires for it.
enum class TFault { None, RefuseOpen, FailWrite, FailFinalWrite, RaiseInWrite, FailClose };

// What the writers of one test saw, and the fault they are told to show.
struct TWriterLog {
  std::vector<std::string> Calls;          // "create OP", "open", "write N", "close"
  std::string FileName;
  std::optional<TMP3Settings> Settings;    // given to Open
  // Read from Doc at each write, so it shows the progress as it stands before that block is
  // written.
  std::vector<int32_t> Progress;           // the document's progress at each write
  TFault Fault = TFault::None;
  size_t FaultAt = 0;                      // the write that fails (FailWrite)
  // Set by SaveTest once the fixture exists; Write dereferences it.
  const Twavefile* Doc = nullptr;
};

// Writes the bytes it receives, unchanged, so the file shows what the save streamed.
class TFakeWriter : public TSaveWriter {
public:
  TFakeWriter(TWriterLog& Log, std::string FileName) : FLog(Log), FFileName(std::move(FileName)) {}

  void Open(const TWaveFormatEx&, const TMP3Settings* EncoderSettings) override {
    FLog.Calls.push_back("open");
    if (EncoderSettings) FLog.Settings = *EncoderSettings;
    if (FLog.Fault == TFault::RefuseOpen) throw EError("format refused");
    // Opened only after the refusal check, so RefuseOpen leaves no file behind from the writer
    // itself.
    FOut.open(FFileName, std::ios::binary | std::ios::trunc);
  }
  int64_t Write(const void* Buffer, uint32_t Count) override {
    // Counts writes from 0, so FaultAt 1 fails the second write.
    const size_t index = FWrites++;
    FLog.Calls.push_back("write " + std::to_string(Count));
    FLog.Progress.push_back(FLog.Doc->Progress());
    if (FLog.Fault == TFault::FailWrite && index == FLog.FaultAt) return -1;
    // Blocks are 4096 bytes, so only a final partial block is shorter.
    if (FLog.Fault == TFault::FailFinalWrite && Count < 4096) return -1;
    if (FLog.Fault == TFault::RaiseInWrite) throw EError("Stream write error");
    FOut.write(static_cast<const char*>(Buffer), Count);
    // Returning Count reports every byte as written.
    return Count;
  }
  void Close() override {
    FLog.Calls.push_back("close");
    FOut.close();
    // The stream is closed first, so the file exists with its data when the error is raised; the
    // tests still expect no extra file and the old target kept.
    if (FLog.Fault == TFault::FailClose) throw EError("disk full at close");
  }

private:
  TWriterLog& FLog;
  std::string FFileName;
  std::ofstream FOut;
  size_t FWrites = 0;
};

class TFakeWriterFactory : public TSaveWriterFactory {
public:
  explicit TFakeWriterFactory(TWriterLog& Log) : FLog(Log) {}
  std::unique_ptr<TSaveWriter> CreateWriter(TSaveFormat Format, const std::string& FileName) override {
    // Logged as the save operation that asks for Format.
    const int32_t operation = Format == TSaveFormat::MP3 ? opSaveMP3 : Format == TSaveFormat::AIFF ? opSaveAIFF : opSaveWAV;
    FLog.Calls.push_back("create " + std::to_string(operation));
    FLog.FileName = FileName;
    // Every writer shares one log, so calls accumulate until a test clears them.
    return std::make_unique<TFakeWriter>(FLog, FileName);
  }

private:
  TWriterLog& FLog;
};

class TFakeMp3Provider : public TMp3SettingsProvider {
public:
  // Records the rate it was asked about. An empty Answer means a cancel and leaves Choices
  // untouched.
  bool AskMp3Settings(uint32_t SampleRate, TMp3Choices& Choices) override {
    AskedRate = SampleRate;
    if (Answer) Choices = *Answer;
    return Answer.has_value();
  }
  std::optional<TMp3Choices> Answer;
  uint32_t AskedRate = 0;
};

// Reads the file as raw native-order 16-bit samples and drops an odd trailing byte. Because
// TFakeWriter writes bytes unchanged, this recovers exactly the samples the save streamed.
std::vector<int16_t> FileSamples(const std::string& Name) {
  const std::vector<uint8_t> bytes = ReadFileBytes(Name);
  std::vector<int16_t> s(bytes.size() / 2);
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), 2 * s.size());
  return s;
}

std::vector<std::string> FolderEntries(const std::string& Folder) {
  std::vector<std::string> names;
  // Sorted because directory_iterator gives no defined order.
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Builds the expected log line for a refusal during setup: the prefix, the system's text for Code,
// then the state the fixture prints.
std::string SetupFailure(const std::string& Prefix, int Code) {
  return "message Operation failed: " + Prefix + SystemErrorText(Code) + " busy=1 ready=1 progress=0";
}

class SaveTest : public ::testing::Test {
protected:
  // Services() captures Log and Mp3, and they are declared before Fixture, so both exist when
  // Fixture is built. Log.Doc can only be set once Fixture exists.
  SaveTest() : Fixture(Services()) { Log.Doc = Fixture.Doc.get(); }

  TDocumentServices Services() {
    TDocumentServices s;
    s.Writers = std::make_shared<TFakeWriterFactory>(Log);
    s.Mp3Settings = Mp3;
    return s;
  }
  Twavefile& Doc() { return *Fixture.Doc; }
  // Starts the save and waits for its end; false when nothing started.
  bool SaveAndWait(const std::string& Target, uint32_t Start, uint32_t End) {
    // SaveRange returns false when it refuses at once: no writer for the name, cancelled MP3
    // settings, or a busy document. There is then nothing to wait for.
    if (!Doc().SaveRange(Target, Start, End)) return false;
    EXPECT_TRUE(Fixture.WaitIdle());
    return true;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> m;
    for (const auto& line : Fixture.Log) {
      if (line.rfind("message ", 0) == 0) m.push_back(line);
    }
    return m;
  }

  TWriterLog Log;
  std::shared_ptr<TFakeMp3Provider> Mp3 = std::make_shared<TFakeMp3Provider>();
  TDocFixture Fixture;
  TTestDir Out;  // targets, apart from the snapshots
};

TEST_F(SaveTest, ExtensionChoosesTheWriter) {
  // Default choices, so the .mp3 case is not taken as a cancel.
  Mp3->Answer = TMp3Choices{};
  Fixture.OpenSamples(2, Ramp(200), 44100);
  // A folder name containing a dot checks that only the file's own name decides the extension.
  ASSERT_TRUE(fs::create_directory(Out.File("dotted.folder")));
  // Matching ignores case ("b.WAV", "c.Mp3"). "aif", a trailing dot, no extension and a last
  // extension of "txt" get no writer.
  const struct {
    std::string Name;
    int32_t Operation;  // 0: refused
  } cases[] = {
      {"a.wav", opSaveWAV},       {"b.WAV", opSaveWAV},      {"c.Mp3", opSaveMP3},
      {"d.aiff", opSaveAIFF},     {"e.AIFF", opSaveAIFF},    {"f.aif", 0},
      {"noextension", 0},         {"dotted.folder/plain", 0}, {"g.wav.txt", 0},
      {"h.", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.Calls.clear();
    const std::string target = Out.File(c.Name);
    // 200 samples in 2 channels are 100 frames, so 0..100 saves the whole Ramp(200).
    const bool started = SaveAndWait(target, 0, 100);
    EXPECT_EQ(started, c.Operation != 0);
    EXPECT_EQ(fs::exists(target), c.Operation != 0);
    if (c.Operation != 0) {
      ASSERT_FALSE(Log.Calls.empty());
      EXPECT_EQ(Log.Calls.front(), "create " + std::to_string(c.Operation));
      EXPECT_EQ(FileSamples(target), Ramp(200));
    } else {
      EXPECT_TRUE(Log.Calls.empty());
      // A refused save must not leave the document busy.
      EXPECT_FALSE(Doc().Busy());
    }
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SaveTest, BlocksOfSamplesWithTheRest) {
  // Writes come in 4096-byte blocks with the remainder last. 3 channels by 1000 frames is 6000
  // bytes, written as 4096 + 1904. Frames 1..1400 of 3 channels are 1399 * 6 = 8394 bytes, written
  // as 4096 + 4096 + 202, and blocks split frames because 4096 is not a multiple of 6. An empty or
  // reversed range opens and closes with no writes.
  const struct {
    uint16_t Channels;
    uint32_t Frames;  // of the document
    uint32_t Start, End;
    std::vector<std::string> Writes;
  } cases[] = {
      {2, 1000, 0, 1000, {"write 4000"}},
      {2, 1024, 0, 1024, {"write 4096"}},
      {3, 1000, 0, 1000, {"write 4096", "write 1904"}},
      {3, 1500, 1, 1400, {"write 4096", "write 4096", "write 202"}},  // blocks end inside frames
      {1, 5000, 0, 4096, {"write 4096", "write 4096"}},
      {2, 1000, 500, 500, {}},
      {2, 1000, 700, 300, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Channels) + " channels " + std::to_string(c.Start) + ".." + std::to_string(c.End));
    const std::vector<int16_t> samples = Ramp(size_t{c.Channels} * c.Frames);
    Fixture.OpenSamples(c.Channels, samples);
    Log.Calls.clear();
    const std::string target = Out.File("blocks.wav");
    ASSERT_TRUE(SaveAndWait(target, c.Start, c.End));
    std::vector<std::string> expected = {"create " + std::to_string(opSaveWAV), "open"};
    expected.insert(expected.end(), c.Writes.begin(), c.Writes.end());
    expected.push_back("close");
    EXPECT_EQ(Log.Calls, expected);
    const size_t from = size_t{c.Channels} * c.Start;
    // A reversed range such as 700..300 writes nothing.
    const size_t to = c.End > c.Start ? size_t{c.Channels} * c.End : from;
    EXPECT_EQ(FileSamples(target), std::vector<int16_t>(samples.begin() + from, samples.begin() + to));
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SaveTest, ProgressPerBlockThenZero) {
  Fixture.OpenSamples(1, Ramp(10 * 2048 + 100));
  ASSERT_TRUE(SaveAndWait(Out.File("p.wav"), 0, 10 * 2048 + 100));
  // 20580 mono samples are 41160 bytes, written as ten blocks of 4096 and one of 200. Progress is
  // read before each of these 11 writes.
  EXPECT_EQ(Log.Progress, (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90}));
  // The last event is the ready line with progress back at 0.
  EXPECT_EQ(Fixture.Log.back(), "ready busy=1 ready=1 progress=0");
  EXPECT_EQ(Doc().Progress(), 0);
}

TEST_F(SaveTest, OnlyASuccessfulSaveOfTheWholeDocumentClearsTheModifiedMark) {
  Fixture.OpenSamples(2, Ramp(4000));
  const std::string whole = Out.File("whole.wav");
  struct TCase {
    const char* Name;
    TFault Fault;
    bool Whole;  // Save of the document, else a save of frames [0, 2000)
    bool Modified;
  };
  const TCase cases[] = {
      {"failed save", TFault::FailWrite, true, true},
      {"range save", TFault::None, false, true},
      {"whole save", TFault::None, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Marked modified before each case, so each case shows whether its save cleared the mark.
    Probe(Doc()).FModified = true;
    Log.Fault = c.Fault;
    // Save writes to FSourceName, the document's own file. The other case saves only half the
    // frames.
    if (c.Whole) {
      Probe(Doc()).FSourceName = whole;
      ASSERT_TRUE(Doc().Save());
      ASSERT_TRUE(Fixture.WaitIdle());
    } else {
      ASSERT_TRUE(SaveAndWait(Out.File("part.wav"), 0, 2000));
    }
    EXPECT_EQ(Doc().Modified(), c.Modified);
  }
  // The audio after an undo or a redo differs from what was saved.
  Fixture.StartInvert();
  ASSERT_TRUE(Fixture.WaitIdle());
  ASSERT_TRUE(Doc().Save());
  ASSERT_TRUE(Fixture.WaitIdle());
  ASSERT_FALSE(Doc().Modified());
  // Undo returns to the audio from before the invert, which is not what the last Save wrote.
  Doc().Undo();
  ASSERT_TRUE(Fixture.WaitIdle());
  EXPECT_TRUE(Doc().Modified());
  ASSERT_TRUE(Doc().Save());
  ASSERT_TRUE(Fixture.WaitIdle());
  ASSERT_FALSE(Doc().Modified());
  Doc().Redo();
  ASSERT_TRUE(Fixture.WaitIdle());
  EXPECT_TRUE(Doc().Modified());
}

TEST_F(SaveTest, Mp3SettingsFromTheProvider) {
  Fixture.OpenSamples(2, Ramp(400), 44100);
  TMp3Choices choices;
  // The expected Bitrate, MinBitrate, MaxBitrate and VbrQuality below are what the document makes
  // of these indexes.
  choices.ModeIndex = 2;
  choices.BitrateIndex = 0;
  choices.AvgBitrateIndex = 9;
  choices.MaxBitrateIndex = 0;
  choices.QualityPosition = 10;
  choices.Crc = true;
  Mp3->Answer = choices;
  ASSERT_TRUE(SaveAndWait(Out.File("s.mp3"), 0, 200));
  EXPECT_EQ(Mp3->AskedRate, 44100u);
  ASSERT_TRUE(Log.Settings.has_value());
  EXPECT_EQ(Log.Settings->Mode, 2);
  EXPECT_EQ(Log.Settings->Bitrate, 64);
  EXPECT_EQ(Log.Settings->MinBitrate, 0);
  EXPECT_EQ(Log.Settings->MaxBitrate, 320);
  EXPECT_EQ(Log.Settings->VbrQuality, -1);
  EXPECT_TRUE(Log.Settings->CRC);
  // The index-to-bitrate lookup is also checked directly through the probe.
  EXPECT_EQ(Probe(Doc()).Mp3BitrateAt(5), 128);
  // Two channels of 2-byte samples give a block align of 4 and 4 * 44100 bytes per second.
  EXPECT_EQ(Probe(Doc()).FRequest.SaveFormat.nBlockAlign, 4);
  EXPECT_EQ(Probe(Doc()).FRequest.SaveFormat.nAvgBytesPerSec, 4u * 44100);

  // WAV and AIFF writers get no encoder settings.
  Log.Settings.reset();
  ASSERT_TRUE(SaveAndWait(Out.File("s.aiff"), 0, 200));
  EXPECT_FALSE(Log.Settings.has_value());
}

TEST_F(SaveTest, CancelledMp3SettingsStartNothing) {
  Fixture.OpenSamples(2, Ramp(400), 22050);
  // Kept so the test can show that a cancelled request leaves the stored settings untouched.
  const TMP3Settings before = Probe(Doc()).FRequest.Mp3Settings;
  Mp3->Answer.reset();
  EXPECT_FALSE(Doc().SaveRange(Out.File("c.mp3"), 0, 200));
  EXPECT_EQ(Mp3->AskedRate, 22050u);
  EXPECT_FALSE(Doc().Busy());
  EXPECT_TRUE(Log.Calls.empty());
  EXPECT_TRUE(Out.Entries().empty());
  EXPECT_EQ(Probe(Doc()).FRequest.Mp3Settings.Bitrate, before.Bitrate);
  // Not even a message is logged, because a cancel is not a failure.
  EXPECT_TRUE(Fixture.Log.empty());
}

TEST_F(SaveTest, FailureKeepsTheOldTargetAndLeavesNoFile) {
  const std::string wavPrefix = "WAV Writer setup failed: ";
  // Each fault hits a different stage. Every case must log exactly one failure and leave the
  // target with its old bytes and no other entry in the folder. Only a refused Open carries the
  // writer setup prefix.
  const struct {
    TFault Fault;
    std::string Message;
  } cases[] = {
      {TFault::RefuseOpen, wavPrefix + "format refused"},
      {TFault::FailWrite, "Error writing audio data"},
      {TFault::FailFinalWrite, "Error writing final audio data"},
      {TFault::RaiseInWrite, "Stream write error"},
      {TFault::FailClose, "disk full at close"},
  };
  Fixture.OpenSamples(2, Ramp(6000));
  const std::string target = Out.File("keep.wav");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    // Rewritten each round so every case starts from the same old target.
    WriteFileBytes(target, old);
    Fixture.Log.clear();
    Log.Fault = c.Fault;
    // 2500 stereo frames are 10000 bytes, written as 4096, 4096 and 1808. FailWrite therefore hits
    // the second write and FailFinalWrite hits the 1808-byte one.
    Log.FaultAt = 1;
    ASSERT_TRUE(SaveAndWait(target, 0, 2500));
    EXPECT_EQ(Messages(), std::vector<std::string>{"message Operation failed: " + c.Message +
                                                   " busy=1 ready=1 progress=0"});
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(Out.Entries(), std::vector<std::string>{"keep.wav"});
  }
}

TEST_F(SaveTest, WrittenIntoTheTargetsFolderAndRenamedOverIt) {
  Fixture.OpenSamples(2, Ramp(300));
  const std::string target = Out.File("old.wav");
  WriteFileBytes(target, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(SaveAndWait(target, 0, 150));
  // The writer was given a temporary name in the target's folder, not the target itself; a rename
  // then puts the result in place.
  EXPECT_EQ(fs::path(Log.FileName).parent_path(), fs::path(Out.Path()));
  EXPECT_NE(Log.FileName, target);
  EXPECT_EQ(FileSamples(target), Ramp(300));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The replaced target keeps the old file's permission bits, 0640, rather than those of a new
  // file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Out.Entries(), std::vector<std::string>{"old.wav"});

  // A new target gets the mode of any newly created file.
  const mode_t mask = ::umask(027);
  ASSERT_TRUE(SaveAndWait(Out.File("new.wav"), 0, 150));
  ::umask(mask);
  ASSERT_EQ(::stat(Out.File("new.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SaveTest, LinkedTargetReplacesTheFileBehindTheLink) {
  Fixture.OpenSamples(1, Ramp(100));
  TTestDir real;
  const std::string file = real.File("real.wav");
  WriteFileBytes(file, {'o', 'l', 'd'});
  const std::string link = Out.File("link.wav");
  fs::create_symlink(file, link);
  ASSERT_TRUE(SaveAndWait(link, 0, 100));
  EXPECT_TRUE(fs::is_symlink(link));
  // The temporary file is created next to the file the link resolves to, so the rename replaces
  // that file and the link stays in place.
  EXPECT_EQ(fs::path(Log.FileName).parent_path(), fs::path(real.Path()));
  EXPECT_EQ(FileSamples(file), Ramp(100));
  EXPECT_EQ(real.Entries(), std::vector<std::string>{"real.wav"});
}

// Runs as an unprivileged user while it lives, when the tests run as root (whose writes
// no permission stops). seteuid changes every thread of the process.
class TUnprivileged {
public:
  TUnprivileged() {
    if (::geteuid() == 0) FChanged = ::seteuid(65534) == 0;
  }
  ~TUnprivileged() {
    // Switches back to root so later tests and cleanup keep their privileges.
    if (FChanged) (void)::seteuid(0);
  }

private:
  bool FChanged = false;
};

TEST_F(SaveTest, ReadOnlyTargetIsRefused) {
  Fixture.OpenSamples(2, Ramp(300));
  const std::string target = Out.File("ro.wav");
  WriteFileBytes(target, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  // The folder is writable by everyone, so the refusal must come from the target's own mode.
  ASSERT_EQ(::chmod(Out.Path().c_str(), 0777), 0);  // only the file is protected
  {
    TUnprivileged user;
    ASSERT_TRUE(SaveAndWait(target, 0, 150));
  }
  // The refusal comes before any writer is created, so Calls stays empty.
  EXPECT_EQ(Messages(), std::vector<std::string>{SetupFailure("WAV Writer setup failed: ", EACCES)});
  EXPECT_TRUE(Log.Calls.empty());
  EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(Out.Entries(), std::vector<std::string>{"ro.wav"});
}

TEST_F(SaveTest, LinkToAFileOfAnotherTypeGetsThatTypesWriter) {
  Mp3->Answer = TMp3Choices{};
  Fixture.OpenSamples(1, Ramp(100));
  // The writer follows the extension of the file the link resolves to, not the link's own name. A
  // resolved "txt" file starts nothing.
  const struct {
    std::string Link, File;
    int32_t Operation;
  } cases[] = {
      {"a.wav", "b.aiff", opSaveAIFF},
      {"c.aiff", "d.MP3", opSaveMP3},
      {"e.mp3", "f.wav", opSaveWAV},
      {"g.txt", "h.wav", opSaveWAV},  // the link's own name has no writer
      {"i.wav", "j.txt", 0},          // nor has the file it leads to: nothing starts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Link + " -> " + c.File);
    Log.Calls.clear();
    WriteFileBytes(Out.File(c.File), {'o', 'l', 'd'});
    fs::create_symlink(c.File, Out.File(c.Link));  // relative to the link's folder
    EXPECT_EQ(SaveAndWait(Out.File(c.Link), 0, 100), c.Operation != 0);
    EXPECT_TRUE(fs::is_symlink(Out.File(c.Link)));
    if (c.Operation == 0) {
      EXPECT_TRUE(Log.Calls.empty());
      EXPECT_EQ(ReadFileBytes(Out.File(c.File)), (std::vector<uint8_t>{'o', 'l', 'd'}));
      continue;
    }
    ASSERT_FALSE(Log.Calls.empty());
    EXPECT_EQ(Log.Calls.front(), "create " + std::to_string(c.Operation));
    EXPECT_EQ(FileSamples(Out.File(c.File)), Ramp(100));
  }
  EXPECT_TRUE(Messages().empty());
}

// Makes one step of the file layer fail while it lives.
class TFileFault {
public:
  TFileFault(TFileStep Step, int Error) {
    // The hook returns Error at Step and 0 at every other step.
    SetFileFaultForTest([=](TFileStep At) { return At == Step ? Error : 0; });
  }
  // Cleared on destruction so no later test runs with the hook installed.
  ~TFileFault() { SetFileFaultForTest(nullptr); }
  TFileFault(const TFileFault&) = delete;
  TFileFault& operator=(const TFileFault&) = delete;
};

TEST_F(SaveTest, FailureAtTheSyncOrTheRenameKeepsTheOldTarget) {
  Fixture.OpenSamples(2, Ramp(600));
  // Set so the test can show that a failed save leaves the document modified.
  Probe(Doc()).FModified = true;
  const struct {
    TFileStep Step;
    int Error;
    bool Exists;  // an old target is there
  } cases[] = {
      {TFileStep::SyncFile, EIO, true},
      {TFileStep::Rename, ENOSPC, true},
      {TFileStep::SyncFile, EIO, false},
      {TFileStep::Rename, EXDEV, false},
  };
  const std::string target = Out.File("keep.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Step)) + (c.Exists ? " over the old target" : " new target"));
    std::error_code ec;
    // The error_code overload keeps an absent target from being an error.
    fs::remove(target, ec);
    if (c.Exists) WriteFileBytes(target, {'o', 'l', 'd'});
    Fixture.Log.clear();
    {
      TFileFault fault(c.Step, c.Error);
      ASSERT_TRUE(SaveAndWait(target, 0, 300));
    }
    // These failures log the plain system text, with no writer setup prefix.
    EXPECT_EQ(Messages(), std::vector<std::string>{"message Operation failed: " + SystemErrorText(c.Error) +
                                                   " busy=1 ready=1 progress=0"});
    EXPECT_TRUE(Doc().Modified());
    if (c.Exists) {
      EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
      EXPECT_EQ(Out.Entries(), std::vector<std::string>{"keep.wav"});
    } else {
      // Even with no old target, the temporary file must be gone.
      EXPECT_TRUE(Out.Entries().empty());
    }
  }
  // Without the fault the same save goes through.
  ASSERT_TRUE(SaveAndWait(target, 0, 300));
  EXPECT_EQ(FileSamples(target), Ramp(600));
}

TEST_F(SaveTest, HostileTargetsAreRefusedBeforeAnyFileExists) {
  Fixture.OpenSamples(1, Ramp(100));
  // Links owned by another user need root to create, so without root those cases are skipped.
  const bool root = ::geteuid() == 0;
  constexpr uid_t Nobody = 65534;
  TTestDir victim;
  const std::vector<uint8_t> precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
  // Every save must leave these files unchanged unless its case names one of them as written.
  for (const char* name : {"precious.wav", "mine.wav", "owners.wav"}) WriteFileBytes(victim.File(name), precious);

  // Shared folders: everybody may write them, the sticky bit set; the second belongs
  // to another user.
  const std::string shared = Out.File("shared");
  const std::string othersShared = Out.File("others");
  // Mode 01777 makes each folder writable by everyone with the sticky bit set.
  for (const std::string& folder : {shared, othersShared}) {
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  }
  fs::create_symlink(victim.File("precious.wav"), shared + "/planted.wav");
  fs::create_symlink(victim.File("mine.wav"), shared + "/mine.wav");
  fs::create_symlink(victim.File("owners.wav"), othersShared + "/owners.wav");
  if (root) {
    // As another user would have planted them (lchown changes the link itself).
    ASSERT_EQ(::lchown((shared + "/planted.wav").c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::chown(othersShared.c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::lchown((othersShared + "/owners.wav").c_str(), Nobody, Nobody), 0);
  }
  fs::create_symlink(victim.File("nothing.wav"), Out.File("dangling.wav"));
  ASSERT_EQ(::mkfifo(Out.File("fifo.wav").c_str(), 0600), 0);
  fs::create_symlink(Out.File("fifo.wav"), Out.File("tofifo.wav"));
  fs::create_symlink("/dev/null", Out.File("null.wav"));
  // A link to itself fails to resolve with ELOOP.
  fs::create_symlink("loop.wav", Out.File("loop.wav"));
  ASSERT_TRUE(fs::create_directory(Out.File("folder.wav")));

  const std::string notRegular = "Not a regular file.";
  // A link in the sticky shared folder that belongs to neither the saving user nor the folder's
  // owner gets EACCES. A dangling link gets ENOENT. A FIFO or device, direct or through a link, is
  // "Not a regular file.". A self-link gets ELOOP and a folder gets EISDIR. Links owned by the
  // user or by the folder's owner go through to the file behind them.
  const struct {
    std::string Name;
    std::string Target;
    bool NeedsRoot;
    std::string Refusal;   // "" when the save goes through
    std::string Written;   // the file it then writes
  } cases[] = {
      {"link planted by another user in a shared folder", shared + "/planted.wav", true, SystemErrorText(EACCES), ""},
      {"own link in a shared folder", shared + "/mine.wav", false, "", victim.File("mine.wav")},
      {"link of the shared folder's owner", othersShared + "/owners.wav", true, "", victim.File("owners.wav")},
      {"dangling link", Out.File("dangling.wav"), false, SystemErrorText(ENOENT), ""},
      {"FIFO", Out.File("fifo.wav"), false, notRegular, ""},
      {"link to a FIFO", Out.File("tofifo.wav"), false, notRegular, ""},
      {"link to a device", Out.File("null.wav"), false, notRegular, ""},
      {"link to itself", Out.File("loop.wav"), false, SystemErrorText(ELOOP), ""},
      {"folder", Out.File("folder.wav"), false, SystemErrorText(EISDIR), ""},
  };
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && !root) {
      skipped.push_back(c.Name);
      continue;
    }
    const auto outBefore = Out.Entries();
    const auto sharedBefore = FolderEntries(shared);
    const auto victimBefore = victim.Entries();
    Fixture.Log.clear();
    Log.Calls.clear();
    ASSERT_TRUE(SaveAndWait(c.Target, 0, 100));
    if (!c.Refusal.empty()) {
      EXPECT_EQ(Messages(), std::vector<std::string>{"message Operation failed: WAV Writer setup failed: " +
                                                     c.Refusal + " busy=1 ready=1 progress=0"});
      EXPECT_TRUE(Log.Calls.empty());
    } else {
      EXPECT_TRUE(Messages().empty());
      EXPECT_EQ(FileSamples(c.Written), Ramp(100));
      EXPECT_TRUE(fs::is_symlink(c.Target));
    }
    // No folder may gain or lose an entry, whether the save was refused or not.
    EXPECT_EQ(Out.Entries(), outBefore);
    EXPECT_EQ(FolderEntries(shared), sharedBefore);
    EXPECT_EQ(victim.Entries(), victimBefore);
    EXPECT_EQ(ReadFileBytes(victim.File("precious.wav")), precious);
    EXPECT_FALSE(fs::exists(victim.File("nothing.wav")));
    // The FIFO and /dev/null must not have been replaced by a rename.
    EXPECT_EQ(fs::status(Out.File("fifo.wav")).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
  }
  if (!skipped.empty()) {
    // Skipping after the other cases have run reports the test as skipped rather than passed, and
    // names the first and last cases left out.
    GTEST_SKIP() << "links of another user need root to be made (lchown); not run: " << skipped.front()
                 << (skipped.size() > 1 ? ", " + skipped.back() : "");
  }
}

// A target's volume too full to list the save's temporary file says so.
TEST_F(SaveTest, AFullTargetVolumeSaysSo) {
  Fixture.OpenSamples(2, Ramp(300));
  // Clearing the hook before any ASSERT means a failed assertion, which returns early, cannot
  // leave it installed.
  SetFileFaultForTest([](TFileStep At) { return At == TFileStep::OwnerFileWrite ? ENOSPC : 0; });
  const bool saved = SaveAndWait(Out.File("full.wav"), 0, 150);
  SetFileFaultForTest(nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(Messages(), std::vector<std::string>{"message Operation failed: WAV Writer setup failed: Not enough disk "
                                                 "space. busy=1 ready=1 progress=0"});
  EXPECT_TRUE(Log.Calls.empty());
  EXPECT_TRUE(Out.Entries().empty());
}

TEST_F(SaveTest, MissingFolderIsRefused) {
  Mp3->Answer = TMp3Choices{};
  Fixture.OpenSamples(2, Ramp(300), 44100);
  // The prefix names the MP3 writer, chosen by extension, even though the failure is the missing
  // folder.
  ASSERT_TRUE(SaveAndWait(Out.File("missing/x.mp3"), 0, 150));
  EXPECT_EQ(Messages(), std::vector<std::string>{SetupFailure("MP3 Writer setup failed: ", ENOENT)});
  EXPECT_TRUE(Log.Calls.empty());
  EXPECT_TRUE(Out.Entries().empty());
}

TEST_F(SaveTest, RangeBeyondTheLengthIsRefused) {
  Fixture.OpenSamples(2, Ramp(200));  // 100 frames
  // The document has 100 frames. An end past 100 is refused, and so is a start past the length,
  // even with end 0 below it.
  const std::pair<uint32_t, uint32_t> ranges[] = {{0, 101}, {101, 102}, {150, 0}};
  for (const auto& [start, end] : ranges) {
    SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
    Fixture.Log.clear();
    ASSERT_TRUE(SaveAndWait(Out.File("r.wav"), start, end));
    EXPECT_EQ(Messages(), std::vector<std::string>{"message Operation failed: The range lies outside the audio "
                                                   "data. busy=1 ready=1 progress=0"});
    EXPECT_TRUE(Log.Calls.empty());
    EXPECT_TRUE(Out.Entries().empty());
  }
  // The whole document, end at the length, is fine.
  ASSERT_TRUE(SaveAndWait(Out.File("r.wav"), 0, 100));
  EXPECT_EQ(FileSamples(Out.File("r.wav")), Ramp(200));
}

TEST_F(SaveTest, BusyDocumentStartsNoSave) {
  Fixture.OpenSamples(1, Ramp(100));
  // Holds the document busy with an invert until Release, so SaveRange sees a busy document and
  // starts nothing.
  TBusyDocument busy(Doc(), opInvert);
  EXPECT_FALSE(Doc().SaveRange(Out.File("b.wav"), 0, 100));
  busy.Release();
  // Waits for the held operation to finish before checking that no writer was made.
  ASSERT_TRUE(Fixture.WaitIdle());
  EXPECT_TRUE(Log.Calls.empty());
}

}  // namespace
