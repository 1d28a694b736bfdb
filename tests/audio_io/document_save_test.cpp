// Saves of a document through the real writers, read back by other programs.
#include <gtest/gtest.h>

#include <QTest>
#include <cstring>
#include <filesystem>

#include "audio_io/writerfactory.h"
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

}  // namespace
