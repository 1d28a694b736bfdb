// A file-size limit (ulimit -f, a service's limit) while the document loads, edits and
// saves: each write beyond it fails as on a full volume and is reported, and the program
// goes on. The limit is lowered in a child process of its own (a death test run as a
// new process), never in the test program's.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio_io/audio_decoder.h"
#include "audio_io/writerfactory.h"
#include "document_probe.h"
#include "document_support.h"
#include "engine/fileio.h"
#include "engine/largefile.h"
#include "engine/messages.h"

namespace {

constexpr uint32_t Rate = 44100;
constexpr uint32_t Frames = Rate;  // one second of stereo: 176,444 bytes as a snapshot

// The soft limit of the bytes a file may reach; lowering and raising it within the hard
// limit are both allowed.
bool LimitFileSize(rlim_t Bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = std::min(Bytes, limit.rlim_max);
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

std::vector<uint8_t> SourceWav() {
  std::vector<int16_t> samples(2 * Frames);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  const TWavHeader header = MakeWavHeader(2, Rate, static_cast<uint32_t>(2 * samples.size()));
  std::vector<uint8_t> bytes(sizeof header + 2 * samples.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, samples.data(), 2 * samples.size());
  return bytes;
}

// The snapshot files the document's folder holds.
size_t Snapshots(const TTestDir& Dir) {
  const auto names = Dir.Entries();
  return static_cast<size_t>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
    return n.rfind("~sv", 0) == 0;
  }));
}

// Load, edit and save under limits each step passes; returns what went otherwise, ""
// when everything held. Runs in the child process.
std::string LoadEditAndSaveUnderLimits() {
  std::string wrong;
  auto check = [&wrong](bool Holds, const std::string& What) {
    if (!Holds && wrong.empty()) wrong = What;
  };
  IgnoreFileSizeSignal();
  TTestDir sources, targets;
  TDocumentServices services;
  services.Decoders = std::make_shared<TAudioDecoderFactory>();
  services.Writers = std::make_shared<TAudioWriterFactory>();
  TDocFixture fx(services);
  Twavefile& doc = *fx.Doc;
  const std::string source = sources.File("source.wav");
  WriteFileBytes(source, SourceWav());
  auto lastMessage = [&fx]() -> std::string {
    for (auto it = fx.Log.rbegin(); it != fx.Log.rend(); ++it)
      if (it->rfind("message ", 0) == 0) return *it;
    return "no message";
  };
  const std::string tooLarge = SystemErrorText(EFBIG);

  // The load's snapshot reaches the limit half way.
  check(LimitFileSize(100000), "the limit could not be lowered");
  doc.Load(source);
  check(fx.WaitIdle(20000), "the load did not end");
  check(!doc.Ready(), "a load beyond the limit succeeded");
  check(lastMessage().find(tooLarge) != std::string::npos, "the load said: " + lastMessage());
  check(Snapshots(fx.Dir) == 0, "the failed load left its snapshot");

  // Without a limit it loads; an edit whose snapshot would pass the limit is rolled back.
  check(LimitFileSize(RLIM_INFINITY), "the limit could not be raised");
  fx.Log.clear();
  doc.Load(source);
  check(fx.WaitIdle(20000) && doc.Ready(), "the load failed: " + lastMessage());
  doc.Invert();
  check(fx.WaitIdle(), "the invert did not end");
  const std::string inverted = Probe(doc).FSnapshotName;
  check(LimitFileSize(300000), "the limit could not be lowered");
  doc.InsertSilence(0, Frames);
  check(fx.WaitIdle(), "the insert did not end");
  check(lastMessage().rfind("message Operation failed: " + tooLarge, 0) == 0, "the edit said: " + lastMessage());
  check(Probe(doc).FSnapshotName == inverted && doc.State().Length == Frames, "the failed edit was not rolled back");
  check(Snapshots(fx.Dir) == 2, "the failed edit left a snapshot");
  try {
    doc.Undo();  // back to the loaded audio, before the invert
    check(fx.WaitIdle(), "the undo did not end");
    doc.Undo();
    check(fx.WaitIdle(), "the second undo did not end");
  } catch (const std::exception& e) {
    check(false, std::string("undo failed: ") + e.what());
  }
  check(Probe(doc).FUndoStack.IsEmpty() && doc.Ready(), "the history did not lead back to the load");

  // Every writer, and a range, reaches the limit; the file each would replace stays.
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const char* name : {"whole.wav", "whole.aiff", "whole.mp3", "range.wav"}) {
    WriteFileBytes(targets.File(name), old);
  }
  check(LimitFileSize(8000), "the limit could not be lowered");
  for (const char* name : {"whole.wav", "whole.aiff", "whole.mp3", "range.wav"}) {
    fx.Log.clear();
    const std::string target = targets.File(name);
    const bool started = std::strncmp(name, "range", 5) == 0 ? doc.SaveRange(target, 100, Frames - 100)
                                                              : doc.SaveAs(target);
    check(started && fx.WaitIdle(30000), std::string("the save of ") + name + " did not run");
    check(lastMessage().rfind("message Operation failed: Stream write error: " + SystemReason(EFBIG), 0) == 0,
          std::string("the save of ") + name + " said: " + lastMessage());
    check(ReadFileBytes(target) == old, std::string("the save changed ") + name);
  }
  check(targets.Entries().size() == 4, "a failed save left a file");
  check(doc.SourceName() == source, "a failed save renamed the document");

  // Once the limit is gone the same document saves.
  check(LimitFileSize(RLIM_INFINITY), "the limit could not be raised");
  fx.Log.clear();
  check(doc.SaveAs(targets.File("whole.wav")) && fx.WaitIdle(30000), "the last save did not run");
  check(lastMessage() == "no message", "the last save said: " + lastMessage());
  check(ReadFileBytes(targets.File("whole.wav")) == SourceWav(), "the last save wrote other audio");
  return wrong;
}

TEST(FileSizeLimit, WritesBeyondItFailAsOnAFullVolume) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string wrong = LoadEditAndSaveUnderLimits();
        std::fputs(wrong.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
