/*
 * Drives each edit of the document on tiny, large and failing snapshots and checks the samples,
 * header, size fields, undo entry and overview it leaves. Each case opens samples in a fresh
 * fixture, starts the edit, requires the document to be busy at once, then waits for idle before
 * reading the probe's fields. Expected audio is worked out by hand or by in-memory references that
 * use the same rounding: nearest for gains, truncation for amplify. Failure tests cut the snapshot
 * short, throw from a block, or point the temp folder nowhere, then check for one message, a
 * rollback and no leftover file.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "blockpass.h"
#include "document_probe.h"
#include "document_support.h"
#include "engine/effects.h"
#include "engine/messages.h"

namespace {

using TSamples = std::vector<int16_t>;
using TStart = std::function<void(Twavefile&)>;

// A refusal is reported while the document still shows busy, with progress at 0.
const std::string BadRange = "message Operation failed: The range lies outside the audio data. busy=1 ready=1 progress=0";

std::vector<std::string> FolderFiles(const TTestDir& dir) { return dir.Entries(); }

std::string FileOf(const std::string& Name) { return std::filesystem::path(Name).filename(); }

TWavHeader FileHeader(const std::string& Name) {
  const auto bytes = ReadFileBytes(Name);
  TWavHeader h{};
  // A file shorter than a header yields a zeroed header, so the comparison fails instead of
  // reading past the bytes.
  if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
  return h;
}

// Compares raw bytes, so every field must match exactly.
bool SameHeader(const TWavHeader& A, const TWavHeader& B) { return std::memcmp(&A, &B, sizeof A) == 0; }

// Runs Start on a document of Samples and waits for it to end.
void RunEdit(TDocFixture& Fx, uint16_t Channels, const TSamples& Samples, const TStart& Start) {
  ASSERT_NO_FATAL_FAILURE(Fx.OpenSamples(Channels, Samples));
  Start(*Fx.Doc);
  // The edit must run in the background: the document is busy as soon as Start returns.
  ASSERT_TRUE(Fx.Doc->Busy());
  ASSERT_TRUE(Fx.WaitIdle());
}

}  // namespace

// Each edit on a tiny document, with the samples it must leave worked out by hand. Rates
// are 8000 Hz; the new snapshot's header must be the plain header of its new size.
TEST(Edits, TinyDocuments) {
  // Expected is the whole interleaved sample list after the edit; ranges are in frames with the
  // end excluded.
  struct TCase {
    const char* Name;
    uint16_t Channels;
    TSamples Samples;
    TStart Start;
    TSamples Expected;
  };
  // Example: amplify 150% over frames 1 to 3 of 3 channels changes frames 1 and 2 only,
  // truncating, so 21 becomes 31.5, then 31, and 31 becomes 46.5, then 46. A fade over 2 frames
  // uses gains at 0 and 45 degrees, so sin gives 0 and 707 from 1000; a fade over 1 frame uses
  // only angle 0, which zeroes a fade in and leaves a fade out unchanged.
  const TCase cases[] = {
      // gain exactly 0.5: halves go to the even neighbour
      {"normalize 25% of peak 16384", 1, {3, 5, -3, 16384, 7}, [](Twavefile& d) { d.Normalize(25); },
       {2, 2, -2, 8192, 4}},
      // gain 32768/32767: 32767 becomes 32768, clamped
      {"normalize 100% of peak 32767", 2, {32767, -32767, -100, 0}, [](Twavefile& d) { d.Normalize(100); },
       {32767, -32768, -100, 0}},
      {"normalize a silent document", 1, {0, 0, 0}, [](Twavefile& d) { d.Normalize(95); }, {0, 0, 0}},
      {"normalize 0%", 2, {5, -7, 1, 0}, [](Twavefile& d) { d.Normalize(0); }, {0, 0, 0, 0}},
      // truncation, where rounding would give 2 and -2
      {"amplify 50%", 1, {3, -3, 3}, [](Twavefile& d) { d.Amplify(50, 0, 3); }, {1, -1, 1}},
      {"amplify 200% clamps", 2, {20000, -20000, 100, -1}, [](Twavefile& d) { d.Amplify(200, 0, 2); },
       {32767, -32768, 200, -2}},
      {"amplify a range of 3 channels", 3, {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42},
       [](Twavefile& d) { d.Amplify(150, 1, 3); }, {10, 11, 12, 30, 31, 33, 45, 46, 48, 40, 41, 42}},
      {"amplify 0%", 1, {9, 9, 9}, [](Twavefile& d) { d.Amplify(0, 1, 2); }, {9, 0, 9}},
      {"amplify 100%", 1, {-32768, 32767}, [](Twavefile& d) { d.Amplify(100, 0, 2); }, {-32768, 32767}},
      {"amplify an empty range", 1, {9, 9}, [](Twavefile& d) { d.Amplify(0, 1, 1); }, {9, 9}},
      // gains 0 and sin 45 deg; the frame after the range is copied
      {"fade in over 2 frames", 1, {1000, 1000, 1000}, [](Twavefile& d) { d.FadeIn(0, 2); }, {0, 707, 1000}},
      {"fade out over 2 frames", 2, {5, 5, 1000, -1000, 1000, -1000, 5, 5}, [](Twavefile& d) { d.FadeOut(1, 3); },
       {5, 5, 1000, -1000, 707, -707, 5, 5}},
      {"fade in over 1 frame", 2, {7, 7, 300, -300, 7, 7}, [](Twavefile& d) { d.FadeIn(1, 2); }, {7, 7, 0, 0, 7, 7}},
      {"fade out over 1 frame", 2, {7, 7, 300, -300}, [](Twavefile& d) { d.FadeOut(1, 2); }, {7, 7, 300, -300}},
      {"fade with start = end", 1, {4, 5, 6}, [](Twavefile& d) { d.FadeIn(1, 1); }, {4, 5, 6}},
      {"delete a middle range of 3 channels", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       [](Twavefile& d) { d.Delete(1, 3); }, {1, 2, 3, 10, 11, 12}},
      {"delete everything", 2, {1, 2, 3, 4}, [](Twavefile& d) { d.Delete(0, 2); }, {}},
      {"delete an empty range", 1, {1, 2, 3}, [](Twavefile& d) { d.Delete(2, 2); }, {1, 2, 3}},
      {"delete the last frame", 1, {1, 2, 3}, [](Twavefile& d) { d.Delete(2, 3); }, {1, 2}},
      {"insert silence at 0", 2, {1, 2, 3, 4}, [](Twavefile& d) { d.InsertSilence(0, 2); }, {0, 0, 0, 0, 1, 2, 3, 4}},
      {"insert silence at the end", 2, {1, 2, 3, 4}, [](Twavefile& d) { d.InsertSilence(2, 1); }, {1, 2, 3, 4, 0, 0}},
      {"insert silence inside", 3, {1, 2, 3, 4, 5, 6}, [](Twavefile& d) { d.InsertSilence(1, 1); },
       {1, 2, 3, 0, 0, 0, 4, 5, 6}},
      {"insert no silence", 1, {1, 2}, [](Twavefile& d) { d.InsertSilence(1, 0); }, {1, 2}},
      {"insert into an empty document", 1, {}, [](Twavefile& d) { d.InsertSilence(0, 3); }, {0, 0, 0}},
      {"invert in 8 channels", 8, {-32768, 32767, 0, 1, -1, 100, -100, 5, 1, 2, 3, 4, 5, 6, 7, -32768},
       [](Twavefile& d) { d.Invert(); }, {32767, -32767, 0, -1, 1, -100, 100, -5, -1, -2, -3, -4, -5, -6, -7, 32767}},
      {"reverse 3 channels", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, [](Twavefile& d) { d.Reverse(); },
       {7, 8, 9, 4, 5, 6, 1, 2, 3}},
      {"reverse one frame", 2, {1, 2}, [](Twavefile& d) { d.Reverse(); }, {1, 2}},
      {"reverse an empty document", 2, {}, [](Twavefile& d) { d.Reverse(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(RunEdit(fx, c.Channels, c.Samples, c.Start));
    Twavefile& doc = *fx.Doc;
    ASSERT_EQ(fx.Log.size(), 3u);  // two history changes and the ready event: no failure
    EXPECT_EQ(fx.Log.back(), "ready busy=1 ready=1 progress=0");
    // The new snapshot holds the edited samples, and the storage in use is that same file.
    EXPECT_EQ(SnapshotSamples(Probe(doc).FSnapshotName), c.Expected);
    EXPECT_EQ(Probe(doc).Storage()->FileName(), Probe(doc).FSnapshotName);
    const uint32_t frames = static_cast<uint32_t>(c.Expected.size() / c.Channels);
    // The reference header is built from the expected size; for example, deleting everything gives
    // 0 frames and a data size of 0.
    const TWavHeader header = MakeWavHeader(c.Channels, 8000, 2 * frames * c.Channels);
    EXPECT_TRUE(SameHeader(Probe(doc).FHeader, header));
    EXPECT_TRUE(SameHeader(FileHeader(Probe(doc).FSnapshotName), header));
    EXPECT_EQ(Probe(doc).FLength, frames);
    EXPECT_EQ(Probe(doc).FDataBytes, 2 * frames * c.Channels);
    EXPECT_EQ(Probe(doc).FDuration, frames / 8000.0);
    EXPECT_EQ(Probe(doc).FUndoStack.Names().size(), 1u);
    // The single undo entry names a snapshot still holding the original samples.
    EXPECT_EQ(SnapshotSamples(Probe(doc).FUndoStack.Top()), c.Samples);
    int32_t peak = 0;
    // Widening to int32 before abs lets -32768 give a peak of 32768.
    for (int16_t s : c.Expected) peak = std::max(peak, std::abs(int32_t{s}));
    EXPECT_EQ(doc.Overview()->FPeak, peak);
  }
}

TEST(Edits, HeaderFieldsAfterDeleteAndInsert) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, TSamples(2 * 1000, 3), 44100));
  Twavefile& doc = *fx.Doc;
  // Deletes 250 frames of 2 channels at 2 bytes each, which is 1000 bytes, taking the data from
  // 4000 to 3000 bytes and the length to 750 frames.
  doc.Delete(100, 350);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(Probe(doc).FHeader.DataSize, 4000u - 1000u);
  // RiffSize is 36 plus the data size.
  EXPECT_EQ(Probe(doc).FHeader.RiffSize, 36u + 3000u);
  EXPECT_EQ(Probe(doc).FLength, 750u);
  EXPECT_EQ(Probe(doc).FDataBytes, 3000u);
  EXPECT_DOUBLE_EQ(Probe(doc).FDuration, 750.0 / 44100);
  EXPECT_EQ(Probe(doc).FHeader.SampleRate, 44100u);
  EXPECT_EQ(Probe(doc).FHeader.ByteRate, 4u * 44100);
  // Inserts one second at 44100 Hz at the very end, adding 4 times 44100 bytes.
  doc.InsertSilence(750, 44100);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(Probe(doc).FHeader.DataSize, 3000u + 4u * 44100);
  EXPECT_EQ(Probe(doc).FHeader.RiffSize, 36u + 3000u + 4u * 44100);
  EXPECT_EQ(Probe(doc).FLength, 750u + 44100);
  EXPECT_DOUBLE_EQ(Probe(doc).FDuration, (750.0 + 44100) / 44100);
  EXPECT_TRUE(SameHeader(FileHeader(Probe(doc).FSnapshotName), Probe(doc).FHeader));
  // The file is the 44-byte header plus the data.
  EXPECT_EQ(std::filesystem::file_size(Probe(doc).FSnapshotName), 44u + 3000u + 4u * 44100);
}

// A document of several 1 MiB blocks of 5-channel frames (a block is not a whole
// number of frames' bytes) against in-memory references.
TEST(Edits, LargeDocumentAgainstReference) {
  constexpr uint16_t channels = 5;
  // 3145728 / 10 gives 314572, plus 777 makes 315349 frames, or 3153490 bytes: more than three 1
  // MiB blocks, with block edges falling inside frames.
  constexpr uint32_t frames = 3 * (1u << 20) / (2 * channels) + 777;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-30000, 30000);
  TSamples source(uint64_t{frames} * channels);
  for (auto& s : source) s = static_cast<int16_t>(sample(random));
  // Samples are drawn within ±30000, so this one sample fixes the peak at 31000 and the normalize
  // gain at 0.95 × 32768 / 31000.
  source[12345] = -31000;
  const double peak = 31000;

  TSamples reversed(source.size());
  for (uint32_t i = 0; i < frames; ++i) {
    std::copy_n(&source[uint64_t{frames - 1 - i} * channels], channels, &reversed[uint64_t{i} * channels]);
  }
  // Rounds to the nearest value, with halves to even under the default rounding mode, then clamps
  // to the int16 range.
  auto rounded = [](double x) { return static_cast<int16_t>(std::clamp(std::nearbyint(x), -32768.0, 32767.0)); };
  TSamples normalized(source.size());
  const double gain = 95 / 100.0 * 32768.0 / peak;
  for (size_t i = 0; i < source.size(); ++i) normalized[i] = rounded(source[i] * gain);
  // A fade out over a range that crosses blocks, starting and ending inside them.
  const uint32_t fadeStart = 1000, fadeEnd = frames - 2000;
  TSamples faded = source;
  // The step is 90 degrees over the range length, computed in float and then widened; the constant
  // below turns degrees into radians.
  const double step = static_cast<double>(90.0f / static_cast<float>(fadeEnd - fadeStart));
  for (uint32_t i = fadeStart; i < fadeEnd; ++i) {
    const double g = std::cos((i - fadeStart) * step * 0.017453292519943295);
    for (uint32_t c = 0; c < channels; ++c) {
      faded[uint64_t{i} * channels + c] = rounded(source[uint64_t{i} * channels + c] * g);
    }
  }
  TSamples amplified = source;
  for (uint32_t i = fadeStart; i < fadeEnd; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      // Amplify multiplies in float, clamps, then truncates toward zero.
      const float v = std::clamp(static_cast<float>(source[uint64_t{i} * channels + c]) * 1.3f, -32768.0f, 32767.0f);
      amplified[uint64_t{i} * channels + c] = static_cast<int16_t>(std::trunc(v));
    }
  }
  TSamples inverted = source;
  // Negating -32768 gives 32768, which is capped to 32767.
  for (auto& v : inverted) v = static_cast<int16_t>(std::min(-int32_t{v}, 32767));
  TSamples amplifiedWhole = source;
  for (auto& v : amplifiedWhole) {
    v = static_cast<int16_t>(std::trunc(std::clamp(static_cast<float>(v) * 1.3f, -32768.0f, 32767.0f)));
  }
  TSamples deleted(source.begin(), source.begin() + uint64_t{fadeStart} * channels);
  // Keeps the frames before fadeStart and those from fadeEnd on.
  deleted.insert(deleted.end(), source.begin() + uint64_t{fadeEnd} * channels, source.end());

  const struct {
    const char* Name;
    TStart Start;
    // Refers to the vectors above, which outlive the loop.
    const TSamples& Expected;
  } cases[] = {
      {"reverse", [](Twavefile& d) { d.Reverse(); }, reversed},
      {"normalize", [](Twavefile& d) { d.Normalize(95); }, normalized},
      {"fade out", [=](Twavefile& d) { d.FadeOut(fadeStart, fadeEnd); }, faded},
      {"amplify", [=](Twavefile& d) { d.Amplify(130, fadeStart, fadeEnd); }, amplified},
      {"delete", [=](Twavefile& d) { d.Delete(fadeStart, fadeEnd); }, deleted},
      {"invert", [](Twavefile& d) { d.Invert(); }, inverted},
      {"amplify everything", [=](Twavefile& d) { d.Amplify(130, 0, frames); }, amplifiedWhole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(RunEdit(fx, channels, source, c.Start));
    ASSERT_EQ(fx.Log.size(), 3u);
    // With == a mismatch reports only true or false, rather than printing millions of samples.
    EXPECT_TRUE(SnapshotSamples(Probe(*fx.Doc).FSnapshotName) == c.Expected);
    // The overview, built during the edit or by the rescan after it, is the one the
    // overview builder gives for the new samples.
    TFilter filter(channels);
    // The filter takes a byte count: 2 bytes per sample.
    filter.Write(c.Expected.data(), static_cast<int64_t>(2 * c.Expected.size()));
    TIndexData expected;
    filter.GetOverview(expected);
    TChannelPeaks peaks;
    int32_t peak, peakDb;
    filter.GetPeaks(peaks, peak, peakDb);
    const auto overview = fx.Doc->Overview();
    ASSERT_EQ(overview->FOverview.size(), expected.size());
    EXPECT_EQ(overview->FOverviewCount, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::memcmp(overview->FOverview.data(), expected.data(), expected.size() * sizeof(TIndexType)), 0);
    EXPECT_EQ(overview->FChannelPeaks, peaks);
    EXPECT_EQ(overview->FPeak, peak);
    EXPECT_EQ(overview->FPeakDb, peakDb);
  }
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(RunEdit(fx, channels, source, [](Twavefile& d) { d.Reverse(); }));
  // Reversing a reversed document must give back the source exactly.
  fx.Doc->Reverse();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_TRUE(SnapshotSamples(Probe(*fx.Doc).FSnapshotName) == source);
}

// A snapshot cut short behind the document's back fails a pass in the middle, with the
// block stages busy: the failure is reported once and the edit rolled back.
TEST(Edits, AFailureInTheMiddleOfAPassRollsBack) {
  constexpr uint16_t channels = 2;
  // 5 MiB at 4 bytes per frame gives 1310720 frames.
  const uint32_t frames = 5 * (1u << 20) / (2 * channels);  // five blocks
  TSamples source(uint64_t{frames} * channels, 1234);
  for (const auto& [name, start] : std::vector<std::pair<std::string, TStart>>{
           {"invert", [](Twavefile& d) { d.Invert(); }},
           {"reverse", [](Twavefile& d) { d.Reverse(); }},
           {"normalize", [](Twavefile& d) { d.Normalize(50); }}}) {
    SCOPED_TRACE(name);
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(channels, source));
    const std::string current = Probe(*fx.Doc).FSnapshotName;
    // Truncated to the header plus 3 MiB, so reading fails in the fourth block while earlier
    // blocks are still being processed.
    std::filesystem::resize_file(current, WavHeaderSize + 3 * (1u << 20));
    start(*fx.Doc);
    ASSERT_TRUE(fx.WaitIdle());
    ASSERT_FALSE(fx.Log.empty());
    EXPECT_EQ(std::count_if(fx.Log.begin(), fx.Log.end(), [](const std::string& l) { return l.rfind("message", 0) == 0; }), 1);
    // Only the start of the message is checked.
    EXPECT_EQ(fx.Log.back().rfind("message Operation failed: System error. Code: 5.", 0), 0u) << fx.Log.back();
    EXPECT_EQ(Probe(*fx.Doc).FSnapshotName, current);
    EXPECT_TRUE(fx.Doc->Ready());
    EXPECT_EQ(Probe(*fx.Doc).FLength, frames);
    // The partly written new snapshot is gone; only the current file is left.
    EXPECT_EQ(FolderFiles(fx.Dir), std::vector<std::string>{FileOf(current)});
  }
}

// Whole-document and partial fades over documents of one to many blocks of the pass,
// whose blocks are faded on several threads at once, against the fade computed frame by
// frame; the overview a whole fade builds is the overview of its samples.
TEST(Edits, FadesOverManyBlocksAgainstThePlainFade) {
  constexpr uint16_t channels = 2;
  // 1048576 / 4 gives 262144 frames per block.
  constexpr uint32_t block = (1u << 20) / (2 * channels);  // frames of one block of the pass
  std::mt19937 random(3);
  // Lengths below one block, just past three, and past nine.
  for (uint32_t frames : {block - 1, 3 * block + 5, 9 * block + 123}) {
    TSamples source(uint64_t{frames} * channels);
    // Takes the top 16 bits of each 32-bit draw as a sample.
    for (auto& s : source) s = static_cast<int16_t>(random() >> 16);
    for (bool fadeIn : {true, false}) {
      // The whole document, and a range that starts and ends inside blocks.
      for (auto [start, end] : {std::pair<uint32_t, uint32_t>{0, frames}, {777, frames - 4321}}) {
        SCOPED_TRACE(testing::Message() << (fadeIn ? "fade in " : "fade out ") << start << ".." << end << " of "
                                        << frames);
        TSamples expected = source;
        const double step = static_cast<double>(90.0f / static_cast<float>(end - start));
        for (uint32_t i = start; i < end; ++i) {
          const double angle = (i - start) * step * 0.017453292519943295;
          const double gain = fadeIn ? std::sin(angle) : std::cos(angle);
          for (uint32_t c = 0; c < channels; ++c) {
            int16_t& v = expected[uint64_t{i} * channels + c];
            v = static_cast<int16_t>(std::clamp(std::nearbyint(v * gain), -32768.0, 32767.0));
          }
        }
        TDocFixture fx;
        ASSERT_NO_FATAL_FAILURE(RunEdit(fx, channels, source, [&](Twavefile& d) {
          if (fadeIn) {
            d.FadeIn(start, end);
          } else {
            d.FadeOut(start, end);
          }
        }));
        ASSERT_TRUE(SnapshotSamples(Probe(*fx.Doc).FSnapshotName) == expected);
        TFilter filter(channels);
        filter.Write(expected.data(), static_cast<int64_t>(2 * expected.size()));
        TIndexData entries;
        filter.GetOverview(entries);
        const auto overview = fx.Doc->Overview();
        ASSERT_EQ(overview->FOverview.size(), entries.size());
        EXPECT_EQ(std::memcmp(overview->FOverview.data(), entries.data(), entries.size() * sizeof(TIndexType)), 0);
      }
    }
  }
}

// A block whose change fails on one of the pass's threads fails the edit, which is
// rolled back as any other failure: reported once, the old snapshot current, no new file.
TEST(Edits, AFailedBlockChangeRollsTheEditBack) {
  constexpr uint16_t channels = 2;
  const uint32_t frames = 6000;
  const TSamples source(uint64_t{frames} * channels, 1234);
  for (unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(threads);
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(channels, source));
    const std::string current = Probe(*fx.Doc).FSnapshotName;
    Twavefile* doc = fx.Doc.get();
    // The edit runs its own block pass, so the failure comes from one of the pass's threads.
    fx.StartEdit([doc, threads] {
      const auto store = Probe(*doc).Storage();
      TBlockPass pass(store.get(), Probe(*doc).FNewStorage.get(), channels, 100, threads);
      pass.Transform(0, frames, [](int16_t* Samples, uint64_t Frames, uint64_t Offset) {
        // Only the block at offset 3000 throws; the EError text becomes the reported message.
        if (Offset == 3000) throw EError("Out of memory");
        Invert(Samples, Frames * channels);
      });
    });
    ASSERT_TRUE(fx.WaitIdle());
    const auto isMessage = [](const std::string& l) { return l.rfind("message", 0) == 0; };
    EXPECT_EQ(std::count_if(fx.Log.begin(), fx.Log.end(), isMessage), 1);
    EXPECT_EQ(fx.Log.back().rfind("message Operation failed: Out of memory", 0), 0u) << fx.Log.back();
    EXPECT_EQ(Probe(*fx.Doc).FSnapshotName, current);
    EXPECT_TRUE(fx.Doc->Ready());
    EXPECT_EQ(Probe(*fx.Doc).FLength, frames);
    // The old snapshot's samples are untouched by the blocks that did succeed.
    EXPECT_EQ(SnapshotSamples(current), source);
    EXPECT_EQ(FolderFiles(fx.Dir), std::vector<std::string>{FileOf(current)});
  }
}

// A refused edit takes no undo entry, creates no file and leaves the document as it was.
TEST(Edits, RefusedRanges) {
  // Data of 12 bytes, 2 channels, 3 frames.
  const TSamples stereo = {1, 2, 3, 4, 5, 6};  // 3 frames
  const struct {
    const char* Name;
    TStart Start;
    std::string Message;
  } cases[] = {
      {"delete with start after end", [](Twavefile& d) { d.Delete(2, 1); }, BadRange},
      {"delete past the end", [](Twavefile& d) { d.Delete(1, 4); }, BadRange},
      {"delete starting past the end", [](Twavefile& d) { d.Delete(4, 4); }, BadRange},
      {"insert past the end", [](Twavefile& d) { d.InsertSilence(4, 1); }, BadRange},
      {"fade in past the end", [](Twavefile& d) { d.FadeIn(0, 4); }, BadRange},
      {"fade out starting past the end", [](Twavefile& d) { d.FadeOut(5, 3); }, BadRange},
      {"amplify past the end", [](Twavefile& d) { d.Amplify(50, 2, UINT32_MAX); }, BadRange},
      {"insert beyond 2 GB", [](Twavefile& d) { d.InsertSilence(3, 536870900); },
       "message Operation failed: File size exceeds 2GB limit. busy=1 ready=1 progress=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(RunEdit(fx, 2, stereo, c.Start));
    Twavefile& doc = *fx.Doc;
    // The refused edit logs ready and then its message, with no history change.
    EXPECT_EQ(fx.Log, (std::vector<std::string>{"ready busy=1 ready=1 progress=0", c.Message}));
    EXPECT_TRUE(Probe(doc).FUndoStack.IsEmpty());
    EXPECT_FALSE(doc.Modified());
    EXPECT_TRUE(doc.Ready());
    EXPECT_EQ(FolderFiles(fx.Dir), std::vector<std::string>{FileOf(Probe(doc).FSnapshotName)});
    EXPECT_EQ(SnapshotSamples(Probe(doc).FSnapshotName), stereo);
    EXPECT_EQ(Probe(doc).FLength, 3u);
  }
}

// An edit that fails inside the frame leaves an undo entry naming the unchanged audio;
// stepping back through it and a later edit always gives the original samples.
TEST(Edits, FailedEditUndoEditUndoUndo) {
  const TSamples original = {1, -2, 3, -4, 5, -6, 32767, -32768};
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, original));
  Twavefile& doc = *fx.Doc;
  auto current = [&] { return SnapshotSamples(Probe(doc).Storage()->FileName()); };
  // A folder that does not exist, so the new snapshot cannot be created.
  fx.Doc->TempFolder = [&fx] { return fx.Dir.File("missing/"); };
  doc.Normalize(50);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log.back(), "message Operation failed: Cannot create temporary file. busy=1 ready=1 progress=0");
  // Restored so that the later edits can create their snapshots.
  fx.Doc->TempFolder = [&fx] { return fx.Dir.Folder(); };
  EXPECT_EQ(current(), original);
  // Steps back over the entry the failed edit left, which still holds the original audio.
  doc.Undo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(current(), original);
  doc.Reverse();
  ASSERT_TRUE(fx.WaitIdle());
  // Reverse swaps whole frames: (32767, -32768) moves from the last frame to the first.
  EXPECT_EQ(current(), (TSamples{32767, -32768, 5, -6, 3, -4, 1, -2}));
  doc.Undo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(current(), original);
  doc.Undo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(current(), original);
  // Nothing is left to undo after the second step back.
  EXPECT_TRUE(Probe(doc).FUndoStack.IsEmpty());
  // The rebuilt overview's peak is 32768, from the -32768 sample.
  EXPECT_EQ(doc.Overview()->FPeak, 32768);
  // Redo brings back the reversed audio.
  doc.Redo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(current(), (TSamples{32767, -32768, 5, -6, 3, -4, 1, -2}));
  EXPECT_EQ(FolderFiles(fx.Dir).size(), 2u);
}
