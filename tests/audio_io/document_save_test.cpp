// Saves of a document through the real writers, read back by other programs.
#include <gtest/gtest.h>

#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "audio_io/writerfactory.h"
#include "engine/fileio.h"
#include "engine/messages.h"
#include "engine/wavfile.h"
#include "player_support.h"
#include "tool_support.h"

namespace {

class TErrors : public TMessageSink {
public:
  void ShowError(const std::string& Text) override { Texts.push_back(Text); }
  std::vector<std::string> Texts;
};

std::vector<uint8_t> RampBytes(uint32_t FirstSample, uint32_t Samples) {
  std::vector<uint8_t> bytes(2ull * Samples);
  for (uint32_t i = 0; i < Samples; ++i) {
    const int16_t v = RampSample(FirstSample + i);
    std::memcpy(bytes.data() + 2ull * i, &v, 2);
  }
  return bytes;
}

TEST(DocumentSave, SavedFilesHoldTheRangesSamples) {
  TTestDir dir, gate;
  auto errors = std::make_shared<TErrors>();
  TDocumentServices services;
  services.Messages = errors;
  services.Writers = std::make_shared<TAudioWriterFactory>();
  Twavefile doc(gate.File("gate.lock"), services);
  doc.TempFolder = [&] { return dir.Folder(); };
  std::string snapshot = MakeStore(dir, 2, 44100, 44100)->FileName();
  ASSERT_TRUE(doc.OpenSnapshot(snapshot));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.Busy(); }, 10000));

  const uint32_t start = 1000, end = 31000;  // frames
  const std::vector<uint8_t> expected = RampBytes(2 * start, 2 * (end - start));
  for (const char* ext : {".wav", ".aiff", ".mp3"}) {
    SCOPED_TRACE(ext);
    const std::string target = dir.File(std::string("saved") + ext);
    ASSERT_TRUE(doc.SaveRange(target, start, end));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.Busy(); }, 30000));
    EXPECT_TRUE(errors->Texts.empty());

    if (std::strcmp(ext, ".wav") == 0) {
      const std::vector<uint8_t> file = ReadFileBytes(target);
      ASSERT_EQ(file.size(), WavHeaderSize + expected.size());
      TWavHeader header;
      std::memcpy(&header, file.data(), sizeof header);
      const TWavHeader plain = MakeWavHeader(2, 44100, static_cast<uint32_t>(expected.size()));
      EXPECT_EQ(std::memcmp(&header, &plain, sizeof header), 0);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + WavHeaderSize));
      continue;
    }
    auto raw = RunTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(target), "-f", "s16le", "-"});
    if (!raw) GTEST_SKIP() << "ffmpeg is not installed";
    if (std::strcmp(ext, ".aiff") == 0) {
      EXPECT_TRUE(std::vector<uint8_t>(raw->begin(), raw->end()) == expected);
    } else {
      // The encoder's delay and padding are trimmed through its tag: the length is kept.
      EXPECT_EQ(static_cast<size_t>(raw->size()), expected.size());
    }
  }
}

TEST(DocumentSave, LinkToAnAiffFileWritesAiff) {
  TTestDir dir, gate;
  auto errors = std::make_shared<TErrors>();
  TDocumentServices services;
  services.Messages = errors;
  services.Writers = std::make_shared<TAudioWriterFactory>();
  Twavefile doc(gate.File("gate.lock"), services);
  doc.TempFolder = [&] { return dir.Folder(); };
  ASSERT_TRUE(doc.OpenSnapshot(MakeStore(dir, 2, 44100, 4410)->FileName()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.Busy(); }, 10000));

  TTestDir out;
  WriteFileBytes(out.File("b.aiff"), {'o', 'l', 'd'});
  std::filesystem::create_symlink("b.aiff", out.File("a.wav"));
  ASSERT_TRUE(doc.SaveRange(out.File("a.wav"), 0, 4410));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.Busy(); }, 10000));
  EXPECT_TRUE(errors->Texts.empty());
  EXPECT_TRUE(std::filesystem::is_symlink(out.File("a.wav")));
  const std::vector<uint8_t> file = ReadFileBytes(out.File("b.aiff"));
  ASSERT_GE(file.size(), 12u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "FORM");
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "AIFF");
  EXPECT_EQ(out.Entries(), (std::vector<std::string>{"a.wav", "b.aiff"}));
}

// A document over a snapshot of the ramp, saved through the real writers into Out.
struct TSaveFixture {
  TSaveFixture(uint16_t Channels, uint32_t Rate, uint32_t Frames) {
    TDocumentServices services;
    services.Messages = Errors;
    services.Writers = std::make_shared<TAudioWriterFactory>();
    Doc = std::make_unique<Twavefile>(Gate.File("gate.lock"), services);
    Doc->TempFolder = [this] { return Snapshots.Folder(); };
    EXPECT_TRUE(Doc->OpenSnapshot(MakeStore(Snapshots, Channels, Rate, Frames)->FileName()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Doc->Busy(); }, 10000));
  }
  // Starts the save (a range when End is given) and waits for its end; false when none
  // started.
  bool Save(const std::string& Target, std::optional<std::pair<uint32_t, uint32_t>> Range = std::nullopt) {
    const bool started = Range ? Doc->SaveRange(Target, Range->first, Range->second) : Doc->SaveAs(Target);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Doc->Busy(); }, 30000));
    return started;
  }

  TTestDir Snapshots, Gate, Out;
  std::shared_ptr<TErrors> Errors = std::make_shared<TErrors>();
  std::unique_ptr<Twavefile> Doc;
};

// Makes every write of the file layer fail with Error while it lives.
struct TWriteFault {
  explicit TWriteFault(int Error) {
    SetFileFaultForTest([Error](TFileStep Step) { return Step == TFileStep::Write ? Error : 0; });
  }
  ~TWriteFault() { SetFileFaultForTest(nullptr); }
};

// A save onto a full volume names the system's reason after the writer's text, for each
// writer and for a range; the file it would replace stays, and nothing is left beside it.
TEST(DocumentSave, AFullVolumeIsNamedAsTheReason) {
  TSaveFixture fx(2, 44100, 44100);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct TCase {
    const char* Target;
    bool Range;
  } cases[] = {{"whole.wav", false}, {"whole.aiff", false}, {"whole.mp3", false},
               {"range.wav", true},  {"range.mp3", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Target);
    const std::string target = fx.Out.File(c.Target);
    WriteFileBytes(target, old);
    fx.Errors->Texts.clear();
    {
      TWriteFault full(ENOSPC);
      ASSERT_TRUE(fx.Save(target, c.Range ? std::optional(std::pair<uint32_t, uint32_t>(100, 30000)) : std::nullopt));
    }
    EXPECT_EQ(fx.Errors->Texts, std::vector<std::string>{"Operation failed: Stream write error: No space left on device"});
    EXPECT_EQ(ReadFileBytes(target), old);
    std::filesystem::remove(target);
    EXPECT_TRUE(fx.Out.Entries().empty());
  }
}

// The encoder resamples a document below 8 kHz up to 8 kHz, and its output is many times
// what the input frames would give at their own rate, in the flush of a short document
// and in the blocks of a longer one: the save succeeds and replaces the target, and the
// file holds all of the audio.
TEST(DocumentSave, ADocumentBelow8kHzSavesAsMp3) {
  struct TCase {
    uint32_t Rate, Frames;
  } cases[] = {{1, 10}, {1000, 3000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rate);
    TSaveFixture fx(2, c.Rate, c.Frames);
    const std::string target = fx.Out.File("slow.mp3");
    WriteFileBytes(target, {'o', 'l', 'd'});
    ASSERT_TRUE(fx.Save(target));
    EXPECT_EQ(fx.Errors->Texts, std::vector<std::string>{});
    EXPECT_EQ(fx.Out.Entries(), std::vector<std::string>{"slow.mp3"});
    auto info = RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=sample_rate:format=duration", "-of",
                                    "default=noprint_wrappers=1:nokey=1", QString::fromStdString(target)});
    if (!info) GTEST_SKIP() << "ffprobe is not installed";
    const QStringList values = QString::fromUtf8(*info).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0], "8000");
    EXPECT_GT(values[1].toDouble(), static_cast<double>(c.Frames) / c.Rate - 0.06);
  }
}

// No decoder opens an MP3 without frames of audio, so an empty document (or an empty
// range) is not saved as MP3: it is refused before any file exists. As WAV it saves.
TEST(DocumentSave, AnEmptyDocumentIsNotSavedAsMp3) {
  TSaveFixture fx(2, 44100, 0);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const std::string target = fx.Out.File("empty.mp3");
  for (const bool range : {false, true}) {
    SCOPED_TRACE(range ? "range" : "whole");
    WriteFileBytes(target, old);
    fx.Errors->Texts.clear();
    EXPECT_FALSE(fx.Save(target, range ? std::optional(std::pair<uint32_t, uint32_t>(0, 0)) : std::nullopt));
    EXPECT_EQ(fx.Errors->Texts,
              std::vector<std::string>{"Operation failed: An MP3 file cannot be empty: there is no audio to save."});
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(fx.Out.Entries(), std::vector<std::string>{"empty.mp3"});
  }
  fx.Errors->Texts.clear();
  ASSERT_TRUE(fx.Save(fx.Out.File("empty.wav")));
  EXPECT_TRUE(fx.Errors->Texts.empty());
  EXPECT_EQ(ReadFileBytes(fx.Out.File("empty.wav")).size(), WavHeaderSize);
}

}  // namespace
