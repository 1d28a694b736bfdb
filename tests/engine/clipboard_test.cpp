/*
 * Tests the document's copy, cut and paste through a fake clipboard service. Each test opens
 * samples in a fixture, starts an operation and waits for the document to go idle. It then checks
 * the clipboard payload, the fixture's log of state reports, the undo stack, the modified mark and
 * the files left in the test folder. Payloads are a WAV header of WavHeaderSize bytes followed by
 * 16-bit samples: MakePayload builds them, and WithHeader changes single header fields to make
 * malformed ones. ExpectAudio and ExpectNoStrayFiles check that the snapshot, its stored header
 * and the folder agree after each operation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "document_probe.h"
#include "document_support.h"
#include "fake_clipboard.h"
#include "samples.h"

namespace {

// Only the clipboard is set; every other service keeps the default of TDocumentServices.
TDocumentServices WithClipboard(std::shared_ptr<TWaveClipboard> Clipboard) {
  TDocumentServices services;
  services.Clipboard = std::move(Clipboard);
  return services;
}

// Ready is the log line of an operation ending with the document ready. EditStarted is the first
// line logged by an edit that takes an undo entry, as the paste and failed-paste cases expect.
const std::string Ready = "ready busy=1 ready=1 progress=0";
const std::string EditStarted = "history 1 0 busy=1 ready=0 progress=0";

// The data size is two bytes per sample. For example, stereo {10, 11} gives a data size of 4 and a
// payload of WavHeaderSize + 4 bytes. The sample copy is skipped when empty, leaving a header-only
// payload.
std::vector<uint8_t> MakePayload(uint16_t Channels, uint32_t Rate, const std::vector<int16_t>& Samples) {
  const TWavHeader header = MakeWavHeader(Channels, Rate, static_cast<uint32_t>(2 * Samples.size()));
  std::vector<uint8_t> bytes(WavHeaderSize + 2 * Samples.size());
  std::memcpy(bytes.data(), &header, WavHeaderSize);
  if (!Samples.empty()) std::memcpy(bytes.data() + WavHeaderSize, Samples.data(), 2 * Samples.size());
  return bytes;
}

// At most WavHeaderSize bytes are copied, so a shorter payload gives a header whose missing tail
// stays zero.
TWavHeader HeaderOf(const std::vector<uint8_t>& Bytes) {
  TWavHeader header{};
  std::memcpy(&header, Bytes.data(), std::min<size_t>(Bytes.size(), WavHeaderSize));
  return header;
}

// Writes the changed header back over the first WavHeaderSize bytes, so Bytes must already hold a
// whole header.
std::vector<uint8_t> WithHeader(std::vector<uint8_t> Bytes, const std::function<void(TWavHeader&)>& Change) {
  TWavHeader header = HeaderOf(Bytes);
  Change(header);
  std::memcpy(Bytes.data(), &header, WavHeaderSize);
  return Bytes;
}

// Frames Start up to but not including End, as interleaved samples; stereo frames 4..9 are samples
// 8..17.
std::vector<int16_t> Frames(const std::vector<int16_t>& Samples, uint16_t Channels, size_t Start, size_t End) {
  return {Samples.begin() + Start * Channels, Samples.begin() + End * Channels};
}

std::vector<int16_t> Joined(std::vector<int16_t> A, const std::vector<int16_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The document's audio, its length and its snapshot's header are those of Samples,
// and it is ready.
void ExpectAudio(const TDocFixture& Fx, uint16_t Channels, const std::vector<int16_t>& Samples) {
  Twavefile& doc = *Fx.Doc;
  EXPECT_TRUE(doc.Ready());
  EXPECT_EQ(SnapshotSamples(Probe(doc).FSnapshotName), Samples);
  EXPECT_EQ(Probe(doc).FLength, Samples.size() / Channels);
  // Length counts frames while the data bytes count two per sample, so a stereo document of 32
  // samples has length 16 and 64 data bytes.
  EXPECT_EQ(Probe(doc).FDataBytes, 2 * Samples.size());
  // The header written in the snapshot file must match as well, not only the document's own
  // fields.
  EXPECT_EQ(HeaderOf(ReadFileBytes(Probe(doc).FSnapshotName)).DataSize, 2 * Samples.size());
}

// The folder holds the current snapshot and the files of the undo entries, nothing
// else.
void ExpectNoStrayFiles(const TDocFixture& Fx) {
  // Only file names are compared, since the folder listing holds names; the set also merges an
  // undo file that shares the snapshot's name.
  std::set<std::string> named = {std::filesystem::path(Probe(*Fx.Doc).FSnapshotName).filename()};
  for (const auto& n : Probe(*Fx.Doc).FUndoStack.Names()) named.insert(std::filesystem::path(n).filename());
  EXPECT_EQ(Fx.Dir.Entries(), std::vector<std::string>(named.begin(), named.end()));
}

}  // namespace

TEST(Clipboard, CopyPutsHeaderWithRangeSizesThenFrames) {
  auto clip = std::make_shared<TFakeClipboard>();
  TDocFixture fx(WithClipboard(clip));
  std::vector<int16_t> samples = Ramp(32);
  // Frames 10 and 11 carry extreme and mixed-byte values, so the golden bytes show little-endian
  // order and sign: -2 is FE FF, 0x1234 is 34 12, -32768 is 00 80 and 32767 is FF 7F.
  samples[20] = -2;
  samples[21] = 0x1234;
  samples[22] = -32768;
  samples[23] = 32767;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, samples, 8000));
  const std::string snapshot = Probe(*fx.Doc).FSnapshotName;
  fx.Doc->Copy(10, 12);
  ASSERT_TRUE(fx.WaitIdle());
  // The RIFF size 44 is 36 plus 8 data bytes; 0x1F40 is 8000 Hz; 0x7D00 is 32000 bytes per second,
  // that is 8000 frames of 2 channels times 2 bytes; block align is 4 and the data size is 8 for
  // two stereo frames.
  const std::vector<uint8_t> golden = {
      'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0, 1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0x00, 0x7D, 0, 0,
      4, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0,
      0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F};
  EXPECT_EQ(clip->Payload(), golden);
  // A copy is no edit: no undo entry, no new snapshot, no modified mark.
  EXPECT_EQ(fx.Log, std::vector<std::string>{Ready});
  EXPECT_EQ(Probe(*fx.Doc).FSnapshotName, snapshot);
  EXPECT_TRUE(Probe(*fx.Doc).FUndoStack.IsEmpty());
  EXPECT_FALSE(fx.Doc->Modified());
  ExpectAudio(fx, 2, samples);
  ExpectNoStrayFiles(fx);
}

TEST(Clipboard, CopyOfManyBlocksKeepsEveryFrame) {
  auto clip = std::make_shared<TFakeClipboard>();
  TDocFixture fx(WithClipboard(clip));
  const std::vector<int16_t> samples = Ramp(2 * 400000);
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, samples, 44100));
  // Frames 7 to 399990 are 399983 frames, so the payload must hold exactly 399983 × 4 data bytes
  // after the header.
  fx.Doc->Copy(7, 399990);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(clip->Payload(), MakePayload(2, 44100, Frames(samples, 2, 7, 399990)));
}

TEST(Clipboard, EmptyRangeCopiesHeaderAloneAndItsPasteStillEdits) {
  auto clip = std::make_shared<TFakeClipboard>();
  TDocFixture fx(WithClipboard(clip));
  const std::vector<int16_t> samples = Ramp(10);
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, samples));
  fx.Doc->Copy(5, 5);
  ASSERT_TRUE(fx.WaitIdle());
  const auto payload = clip->Payload();
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload, MakePayload(2, 8000, {}));
  // With no data the RIFF size is the 36 bytes of the header after its first 8.
  EXPECT_EQ(HeaderOf(*payload).RiffSize, 36u);

  const std::string before = Probe(*fx.Doc).FSnapshotName;
  fx.Log.clear();
  // Pasting a header-only payload still counts as an edit: a new snapshot and one undo entry,
  // though the samples stay the same.
  fx.Doc->Paste(3);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{EditStarted, "history 1 0 busy=1 ready=1 progress=0", Ready}));
  EXPECT_NE(Probe(*fx.Doc).FSnapshotName, before);
  EXPECT_EQ(Probe(*fx.Doc).FUndoStack.Names().size(), 1u);
  ExpectAudio(fx, 2, samples);
  ExpectNoStrayFiles(fx);
}

TEST(Clipboard, CutThenPasteAtTheSamePlaceRestoresTheAudio) {
  auto clip = std::make_shared<TFakeClipboard>();
  TDocFixture fx(WithClipboard(clip));
  const std::vector<int16_t> samples = Ramp(32);
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, samples));
  // Ramp(32) in stereo is 16 frames; cutting 4..9 leaves frames 0..4 followed by 9..16.
  fx.Doc->Cut(4, 9);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(clip->Payload(), MakePayload(2, 8000, Frames(samples, 2, 4, 9)));
  EXPECT_EQ(Probe(*fx.Doc).FUndoStack.Names().size(), 1u);
  ExpectAudio(fx, 2, Joined(Frames(samples, 2, 0, 4), Frames(samples, 2, 9, 16)));

  fx.Log.clear();
  // Pasting the cut frames at the cut's start restores the original audio; the cut and the paste
  // each leave an undo entry.
  fx.Doc->Paste(4);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{EditStarted, "history 1 0 busy=1 ready=1 progress=0", Ready}));
  EXPECT_EQ(Probe(*fx.Doc).FUndoStack.Names().size(), 2u);
  ExpectAudio(fx, 2, samples);
  ExpectNoStrayFiles(fx);
}

TEST(Clipboard, PasteInsertsAtTheStartInsideAndAtTheEnd) {
  const std::vector<int16_t> doc = {1, 2, 3};
  const struct {
    uint32_t Pos;
    std::vector<int16_t> Expected;
  } cases[] = {{0, {7, 8, 1, 2, 3}}, {1, {1, 7, 8, 2, 3}}, {3, {1, 2, 3, 7, 8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pos);
    auto clip = std::make_shared<TFakeClipboard>();
    TDocFixture fx(WithClipboard(clip));
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(1, doc, 8000));
    clip->Offer(MakePayload(1, 8000, {7, 8}));
    fx.Doc->Paste(c.Pos);
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), c.Expected);
    EXPECT_EQ(Probe(*fx.Doc).FLength, 5u);
    const TWavHeader header = HeaderOf(ReadFileBytes(Probe(*fx.Doc).FSnapshotName));
    EXPECT_EQ(header.DataSize, 10u);
    // Two pasted samples make 5 in all: a data size of 10 bytes and a RIFF size of 36 + 10.
    EXPECT_EQ(header.RiffSize, 46u);
    EXPECT_TRUE(fx.Doc->Modified());
  }
}

TEST(Clipboard, PasteTakesOnlyChannelsDataSizeAndSamples) {
  const std::vector<int16_t> doc = {1, 2, 3, 4};
  const std::vector<int16_t> pasted = {10, 11, 12, 13, 14};
  const struct {
    const char* Name;
    std::vector<uint8_t> Payload;
    std::vector<int16_t> Expected;
  } cases[] = {
      // Inserted without conversion; the document keeps its rate.
      {"another rate", MakePayload(2, 22050, Frames(pasted, 2, 0, 2)), {1, 2, 10, 11, 12, 13, 3, 4}},
      {"data size not a multiple of a frame",
       WithHeader(MakePayload(2, 44100, pasted), [](TWavHeader& h) { h.DataSize = 10; }),
       {1, 2, 10, 11, 12, 13, 3, 4}},
      {"bytes beyond the data size", WithHeader(MakePayload(2, 44100, pasted), [](TWavHeader& h) { h.DataSize = 4; }),
       {1, 2, 10, 11, 3, 4}},
      {"another format tag and width",
       WithHeader(MakePayload(2, 44100, Frames(pasted, 2, 0, 1)),
                  [](TWavHeader& h) {
                    // With a float tag and 32-bit width declared, the bytes are still inserted as
                    // 16-bit samples.
                    h.FormatTag = 3;
                    h.BitsPerSample = 32;
                  }),
       {1, 2, 10, 11, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto clip = std::make_shared<TFakeClipboard>();
    TDocFixture fx(WithClipboard(clip));
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, doc, 44100));
    const TWavHeader before = Probe(*fx.Doc).FHeader;
    clip->Offer(c.Payload);
    fx.Doc->Paste(1);
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), c.Expected);
    const TWavHeader after = HeaderOf(ReadFileBytes(Probe(*fx.Doc).FSnapshotName));
    EXPECT_EQ(after.SampleRate, 44100u);
    EXPECT_EQ(after.FormatTag, 1);
    EXPECT_EQ(after.BitsPerSample, 16);
    EXPECT_EQ(after.DataSize, 2 * c.Expected.size());
    // The RIFF size grows by exactly the data bytes added.
    EXPECT_EQ(after.RiffSize - before.RiffSize, after.DataSize - before.DataSize);
    EXPECT_EQ(Probe(*fx.Doc).FSampleRate, 44100u);
  }
}

TEST(Clipboard, BadPayloadIsAPasteErrorWithTheAudioUnchanged) {
  const std::vector<int16_t> doc = {1, 2, 3, 4};
  const auto valid = MakePayload(2, 8000, {10, 11});
  auto truncated = valid;
  // One byte short of a whole header.
  truncated.resize(43);
  auto shortOfData = valid;
  // The header still declares 4 data bytes while only 2 follow it.
  shortOfData.resize(WavHeaderSize + 2);
  const struct {
    const char* Name;
    std::optional<std::vector<uint8_t>> Payload;
    bool FailRead;
    const char* Text;
  } cases[] = {
      {"no payload", std::nullopt, false, "Clipboard does not contain WAV data."},
      {"read fails", valid, true, "Clipboard data is incomplete."},
      {"under 44 bytes", truncated, false, "Clipboard data is incomplete."},
      {"shorter than its data size", shortOfData, false, "Clipboard data is incomplete."},
      {"another channel count", MakePayload(1, 8000, {10, 11}), false, "Channel count mismatch"},
      {"channel count 0", WithHeader(valid, [](TWavHeader& h) { h.Channels = 0; }), false, "Division by zero"},
      {"beyond 2 GB", WithHeader(valid, [](TWavHeader& h) { h.DataSize = 0xFFFFFFF8u; }), false,
       "File size exceeds 2GB limit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto clip = std::make_shared<TFakeClipboard>();
    TDocFixture fx(WithClipboard(clip));
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, doc));
    const std::string snapshot = Probe(*fx.Doc).FSnapshotName;
    clip->Offer(c.Payload);
    clip->FailRead(c.FailRead);
    fx.Doc->Paste(1);
    ASSERT_TRUE(fx.WaitIdle());
    const std::string message =
        "message Operation failed: Paste error: " + std::string(c.Text) + " busy=1 ready=1 progress=0";
    // Only a paste that finds our format takes the undo entry before it fails; the
    // entry and the modified mark stay, as after every failed edit.
    const bool edited = c.Payload.has_value();
    // Log lines expected per case: with no payload the paste is refused before it takes an undo
    // entry, so EditStarted is absent.
    const std::vector<std::string> expected =
        edited ? std::vector<std::string>{EditStarted, Ready, message} : std::vector<std::string>{Ready, message};
    EXPECT_EQ(fx.Log, expected);
    // Even after a failed edit the snapshot keeps its name and contents, and the folder holds no
    // other file.
    EXPECT_EQ(Probe(*fx.Doc).FSnapshotName, snapshot);
    EXPECT_EQ(Probe(*fx.Doc).FUndoStack.Names().size(), edited ? 1u : 0u);
    EXPECT_EQ(fx.Doc->Modified(), edited);
    EXPECT_TRUE(fx.Doc->Ready());
    EXPECT_EQ(SnapshotSamples(snapshot), doc);
    EXPECT_EQ(Probe(*fx.Doc).FLength, 2u);
    EXPECT_EQ(Probe(*fx.Doc).FDataBytes, 8u);
    EXPECT_EQ(Probe(*fx.Doc).FHeader.DataSize, 8u);
    EXPECT_EQ(fx.Dir.Entries(), std::vector<std::string>{std::filesystem::path(snapshot).filename()});
  }
}

TEST(Clipboard, RangeOutsideTheAudioIsRefusedBeforeAnythingChanges) {
  // Ramp(8) in stereo is 4 frames, so positions 5 and end 5 lie beyond the audio, and 3..2 has its
  // start after its end.
  const std::vector<int16_t> doc = Ramp(8);
  const auto sentinel = MakePayload(2, 8000, {5, 6});
  const std::string clipboardError = "Clipboard error: ", pasteError = "Paste error: ";
  const struct {
    const char* Name;
    std::function<void(Twavefile&)> Start;
    std::string Prefix;
  } cases[] = {
      {"copy start after end", [](Twavefile& d) { d.Copy(3, 2); }, clipboardError},
      {"copy end beyond length", [](Twavefile& d) { d.Copy(0, 5); }, clipboardError},
      {"copy start beyond length", [](Twavefile& d) { d.Copy(5, 5); }, clipboardError},
      {"cut start after end", [](Twavefile& d) { d.Cut(3, 2); }, clipboardError},
      {"cut end beyond length", [](Twavefile& d) { d.Cut(2, 5); }, clipboardError},
      {"paste beyond length", [](Twavefile& d) { d.Paste(5); }, pasteError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto clip = std::make_shared<TFakeClipboard>();
    TDocFixture fx(WithClipboard(clip));
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, doc));
    // The sentinel payload shows that a refused copy or cut leaves the clipboard untouched and
    // that a refused paste does not read it.
    clip->Offer(sentinel);
    const std::string snapshot = Probe(*fx.Doc).FSnapshotName;
    c.Start(*fx.Doc);
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(fx.Log, (std::vector<std::string>{Ready, "message Operation failed: " + c.Prefix +
                                                           "The range lies outside the audio data. busy=1 ready=1 "
                                                           "progress=0"}));
    EXPECT_EQ(clip->Payload(), sentinel);
    EXPECT_TRUE(Probe(*fx.Doc).FUndoStack.IsEmpty());
    EXPECT_FALSE(fx.Doc->Modified());
    EXPECT_EQ(SnapshotSamples(snapshot), doc);
    EXPECT_EQ(fx.Dir.Entries(), std::vector<std::string>{std::filesystem::path(snapshot).filename()});
  }
}

TEST(Clipboard, RefusedCopyIsAClipboardErrorAndACutThenDeletesNothing) {
  const std::vector<int16_t> doc = Ramp(8);
  const std::function<void(Twavefile&)> starts[] = {[](Twavefile& d) { d.Copy(1, 3); },
                                                    [](Twavefile& d) { d.Cut(1, 3); }};
  for (const auto& start : starts) {
    auto clip = std::make_shared<TFakeClipboard>();
    TDocFixture fx(WithClipboard(clip));
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, doc));
    // The fake clipboard now refuses writes; the cut must then delete nothing and take no undo
    // entry.
    clip->FailWrite(true);
    const std::string snapshot = Probe(*fx.Doc).FSnapshotName;
    start(*fx.Doc);
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(fx.Log,
              (std::vector<std::string>{
                  Ready,
                  "message Operation failed: Clipboard error: The clipboard did not accept the data. busy=1 ready=1 "
                  "progress=0"}));
    EXPECT_EQ(Probe(*fx.Doc).FSnapshotName, snapshot);
    EXPECT_TRUE(Probe(*fx.Doc).FUndoStack.IsEmpty());
    EXPECT_EQ(SnapshotSamples(snapshot), doc);
    EXPECT_EQ(fx.Dir.Entries(), std::vector<std::string>{std::filesystem::path(snapshot).filename()});
  }
}

TEST(Clipboard, DocumentWithoutAClipboardServiceRefusesCopyAndPaste) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(1, {1, 2}));
  // Without a clipboard service, copy fails as a write the clipboard did not accept and paste as a
  // clipboard holding no WAV data.
  fx.Doc->Copy(0, 1);
  ASSERT_TRUE(fx.WaitIdle());
  fx.Doc->Paste(0);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{
                        Ready,
                        "message Operation failed: Clipboard error: The clipboard did not accept the data. busy=1 "
                        "ready=1 progress=0",
                        Ready,
                        "message Operation failed: Paste error: Clipboard does not contain WAV data. busy=1 ready=1 "
                        "progress=0"}));
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), (std::vector<int16_t>{1, 2}));
}
