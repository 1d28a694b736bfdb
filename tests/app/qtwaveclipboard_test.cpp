/*
 * Tests a Qt-backed wave clipboard: a copy in one document reaches another document's paste
 * through the system clipboard under a format of its own, data held only as "audio/wav" is
 * refused, and calls made on the main thread work directly. WavBytes builds a WAV image from a
 * header plus 16-bit samples, and SamplesOf reads the samples back from a snapshot file. TQtDoc
 * opens a document on such a file in its own temporary folder, then waits until the document is no
 * longer busy.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <cstring>

#include "app/qtwaveclipboard.h"
#include "document_probe.h"
#include "document_support.h"
#include "engine/wavfile.h"
#include "testdir.h"

namespace {

// Collects every error text so a test can check that there were none, or exactly which ones
// appeared.
class TListSink : public TMessageSink {
public:
  void ShowError(const std::string& Text) override { Texts.push_back(Text); }
  std::vector<std::string> Texts;
};

std::vector<uint8_t> WavBytes(uint16_t Channels, uint32_t Rate, const std::vector<int16_t>& Samples) {
  // The data size is two bytes per sample, so four samples give 8 bytes.
  const TWavHeader header = MakeWavHeader(Channels, Rate, static_cast<uint32_t>(2 * Samples.size()));
  std::vector<uint8_t> bytes(WavHeaderSize + 2 * Samples.size());
  std::memcpy(bytes.data(), &header, WavHeaderSize);
  std::memcpy(bytes.data() + WavHeaderSize, Samples.data(), 2 * Samples.size());
  return bytes;
}

std::vector<int16_t> SamplesOf(const std::string& Snapshot) {
  const std::vector<uint8_t> bytes = ReadFileBytes(Snapshot);
  // The sample count is (file size - header) / 2, which assumes the file is at least a header
  // long.
  std::vector<int16_t> samples((bytes.size() - WavHeaderSize) / 2);
  std::memcpy(samples.data(), bytes.data() + WavHeaderSize, 2 * samples.size());
  return samples;
}

// A document on the Qt clipboard, with its snapshots and gate in a folder of its own.
struct TQtDoc {
  explicit TQtDoc(const std::vector<int16_t>& Samples) {
    TDocumentServices services = ServicesWith(Sink);
    services.Clipboard = std::make_shared<TQtWaveClipboard>();
    Doc = std::make_unique<Twavefile>(Gate.File("gate.lock"), services);
    // Set before OpenSnapshot so that the document's snapshots land in Dir and not elsewhere.
    Doc->TempFolder = [this] { return Dir.Folder(); };
    const std::string name = MakeTempFileName(Dir.Folder());
    WriteFileBytes(name, WavBytes(2, 8000, Samples));
    EXPECT_TRUE(Doc->OpenSnapshot(name));
    EXPECT_TRUE(WaitIdle());
  }
  // The worker's clipboard calls are served by the main thread's event loop, which
  // keeps running while the test waits.
  bool WaitIdle() {
    // Returns false if the document is still busy after 10000 ms.
    return QTest::qWaitFor([this] { return !Doc->Busy(); }, 10000);
  }

  TTestDir Dir;
  TTestDir Gate;
  std::shared_ptr<TListSink> Sink = std::make_shared<TListSink>();
  std::unique_ptr<Twavefile> Doc;
};

}  // namespace

TEST(QtWaveClipboard, CopyInOneDocumentPastesInAnother) {
  QGuiApplication::clipboard()->clear();
  TQtDoc source({1, 2, 3, 4, 5, 6});
  // The stereo frames are (1,2), (3,4) and (5,6); the clipboard must end up holding the last two,
  // {3,4,5,6}.
  source.Doc->Copy(1, 3);
  ASSERT_TRUE(source.WaitIdle());
  EXPECT_TRUE(source.Sink->Texts.empty());
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  const QByteArray bytes = data->data("application/x-sonvarix-wave");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), WavBytes(2, 8000, {3, 4, 5, 6}));

  TQtDoc target({10, 11});
  // Pasting at 1, after the single frame (10,11), appends the copied frames.
  target.Doc->Paste(1);
  ASSERT_TRUE(target.WaitIdle());
  EXPECT_TRUE(target.Sink->Texts.empty());
  EXPECT_EQ(SamplesOf(Probe(*target.Doc).FSnapshotName), (std::vector<int16_t>{10, 11, 3, 4, 5, 6}));
}

TEST(QtWaveClipboard, ForeignFormatOnlyIsNoWaveData) {
  TQtDoc doc({1, 2});
  const std::vector<uint8_t> wav = WavBytes(2, 8000, {7, 8});
  // Qt's clipboard takes ownership of the mime data passed to setMimeData.
  auto* foreign = new QMimeData;
  foreign->setData("audio/wav", QByteArray(reinterpret_cast<const char*>(wav.data()), wav.size()));
  QGuiApplication::clipboard()->setMimeData(foreign);
  doc.Doc->Paste(0);
  ASSERT_TRUE(doc.WaitIdle());
  EXPECT_EQ(doc.Sink->Texts,
            std::vector<std::string>{"Operation failed: Paste error: Clipboard does not contain WAV data."});
  // A refused paste leaves the samples unchanged and adds no undo step.
  EXPECT_EQ(SamplesOf(Probe(*doc.Doc).FSnapshotName), (std::vector<int16_t>{1, 2}));
  EXPECT_TRUE(Probe(*doc.Doc).FUndoStack.IsEmpty());
}

TEST(QtWaveClipboard, CallsOnTheMainThreadRunInPlace) {
  TQtWaveClipboard clipboard;
  const std::vector<uint8_t> payload = WavBytes(1, 22050, {1, -1, 2});
  ASSERT_TRUE(clipboard.WriteWaveData(payload));
  EXPECT_TRUE(clipboard.HasWaveData());
  std::vector<uint8_t> read;
  ASSERT_TRUE(clipboard.ReadWaveData(read));
  EXPECT_EQ(read, payload);
  // Clearing removes the wave format, so the check and the read both fail afterwards.
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(clipboard.HasWaveData());
  EXPECT_FALSE(clipboard.ReadWaveData(read));
}
