// What the view and the player read while the document works: the published state is
// always one store with its own length and format, and an overview it can tell apart;
// and a document with no snapshot refuses every operation that needs one.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "document_probe.h"
#include "document_support.h"
#include "engine/messages.h"
#include "engine/waveclipboard.h"
#include "fake_clipboard.h"
#include "samples.h"

namespace {

// Takes the published state at every turn of the event loop, as a paint does, and
// records every way it could mislead a reader.
class TStateReader {
public:
  // A zero-interval QTimer fires each time the event loop has run its pending events, so reads
  // interleave with whatever the loop delivers while the test waits for the document.
  explicit TStateReader(Twavefile& Doc) : FDoc(Doc) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Check(); });
    FTimer.start(0);
  }

  // Each counter records one way the published state could mislead. The test expects all except
  // Reads, Covered and Stale to stay at zero.
  void Check() {
    // The facts the properties dialog shows, all of one snapshot.
    const TDocumentInfo info = FDoc.Info();
    // Info must agree with itself. Each sample takes 2 bytes, so 1000 stereo frames must report
    // 4000 data bytes, and Duration must equal Length / SampleRate. Channels 0 means there is no
    // snapshot, and nothing is compared.
    if (info.Channels > 0 && (uint64_t{info.Length} * 2 * info.Channels != info.DataBytes ||
                              info.Duration != static_cast<double>(info.Length) / info.SampleRate)) {
      ++TornFacts;
    }
    const TDocumentState state = FDoc.State();
    ++Reads;
    // A null store is counted and not examined further, because every later check dereferences it.
    if (!state.Storage) {
      ++NullStores;
      return;
    }
    // Length counts frames and SampleCount counts samples, so frames times channels must not
    // exceed it. Widening to 64 bits keeps the product from overflowing.
    if (uint64_t{state.Length} * state.Channels > state.Storage->SampleCount()) ++LengthPastStore;
    // The published channel count may differ from the header only while an operation is running.
    if (state.Channels != Probe(FDoc).FHeader.Channels && !FDoc.Busy()) ++FormatMismatch;
    if (state.OverviewCovers()) {
      ++Covered;
      // Every entry a paint could read lies inside the overview.
      const uint64_t blocks = (uint64_t{state.Length} + OverviewBlockFrames - 1) / OverviewBlockFrames;
      if (blocks * state.Channels > state.Overview->FOverview.size()) ++OverviewTooShort;
    } else {
      // An overview that does not cover the store is allowed while the document works, so this
      // count is never asserted.
      ++Stale;
    }
  }

  int Reads = 0, NullStores = 0, LengthPastStore = 0, FormatMismatch = 0, Covered = 0, Stale = 0,
      OverviewTooShort = 0, TornFacts = 0;

private:
  Twavefile& FDoc;
  QTimer FTimer;
};

}  // namespace

TEST(PublishedState, StoreLengthAndOverviewAlwaysAgreeWhileTheDocumentWorks) {
  TDocFixture fx;
  Twavefile& doc = *fx.Doc;
  const uint32_t frames = 200000;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Ramp(2 * frames)));
  TStateReader reader(doc);

  // The steps mix length changes, in-place edits, a rescan and a rolled-back edit, so the reader
  // sees stores replaced in both directions.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"delete nine tenths", [&] { doc.Delete(frames / 10, frames); }},
      {"undo the delete", [&] { doc.Undo(); }},
      {"redo the delete", [&] { doc.Redo(); }},
      {"undo again", [&] { doc.Undo(); }},
      {"insert silence", [&] { doc.InsertSilence(1000, 300000); }},
      {"invert", [&] { doc.Invert(); }},
      {"reverse", [&] { doc.Reverse(); }},
      {"fade a part", [&] { doc.FadeIn(10, 90000); }},
      {"rescan", [&] {
         // Starts a peak scan directly through the probe, which rebuilds the overview without any
         // edit.
         Probe(doc).StartOperation(opScanPeaks);
       }},
      {"an edit that fails and rolls back", [&] {
         // The edit throws, so the document must roll back and still publish a consistent state.
         fx.StartEdit([] { throw EError("disk on fire"); });
       }},
      {"undo twice", [&] { doc.Undo(); }},
      {"", [&] { doc.Undo(); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    ASSERT_TRUE(fx.WaitIdle());
    // A check after each idle point makes sure the settled state is read at least once per step.
    reader.Check();
    // Once idle, the overview is the current store's.
    const TDocumentState state = doc.State();
    EXPECT_TRUE(state.OverviewCovers());
    EXPECT_EQ(state.Length, Probe(doc).FLength);
    EXPECT_EQ(state.Channels, Probe(doc).FChannels);
    EXPECT_EQ(state.SampleRate, Probe(doc).FSampleRate);
  }
  // More reads than steps shows the timer also fired during the work, not only in the explicit
  // Check calls.
  EXPECT_GT(reader.Reads, static_cast<int>(steps.size()));
  EXPECT_EQ(reader.NullStores, 0);
  EXPECT_EQ(reader.LengthPastStore, 0);
  EXPECT_EQ(reader.FormatMismatch, 0);
  EXPECT_EQ(reader.OverviewTooShort, 0);
  EXPECT_EQ(reader.TornFacts, 0);
  EXPECT_GT(reader.Covered, 0);
}

TEST(PublishedState, InfoGivesTheFactsOfTheCurrentSnapshot) {
  TDocFixture fx;
  // 5000 stereo frames at 8000 Hz give 5000 / 8000 = 0.625 s and 5000 * 2 * 2 = 20000 bytes.
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Ramp(2 * 5000), 8000));
  Twavefile& doc = *fx.Doc;
  Probe(doc).FSourceName = "/music/take.wav";
  TDocumentInfo info = doc.Info();
  EXPECT_EQ(info.SourceName, "/music/take.wav");
  EXPECT_EQ(info.Channels, 2);
  EXPECT_EQ(info.SampleRate, 8000u);
  EXPECT_EQ(info.SourceBits, 16);
  EXPECT_EQ(info.Length, 5000u);
  EXPECT_DOUBLE_EQ(info.Duration, 0.625);
  EXPECT_EQ(info.DataBytes, 20000u);
  EXPECT_EQ(info.Peak, doc.Overview()->FPeak);
  EXPECT_EQ(info.PeakDb, doc.Overview()->FPeakDb);
  EXPECT_GT(info.Peak, 0);
  // This leaves 1000 frames: 1000 / 8000 = 0.125 s and 1000 * 2 * 2 = 4000 bytes.
  doc.Delete(0, 4000);
  ASSERT_TRUE(fx.WaitIdle());
  info = doc.Info();
  EXPECT_EQ(info.Length, 1000u);
  EXPECT_EQ(info.DataBytes, 4000u);
  EXPECT_DOUBLE_EQ(info.Duration, 0.125);
  // Closed: no snapshot, so no format or size, as State() gives them.
  doc.Close();
  info = doc.Info();
  EXPECT_EQ(info.SourceName, "");
  EXPECT_EQ(info.Channels, 0);
  EXPECT_EQ(info.SampleRate, 0u);
  EXPECT_EQ(info.Length, 0u);
  EXPECT_EQ(info.DataBytes, 0u);
  EXPECT_EQ(info.Duration, 0.0);
}

TEST(PublishedState, AnOverviewOfAnotherLengthIsNotTakenForTheStores) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Ramp(2 * 5000)));
  Twavefile& doc = *fx.Doc;
  const auto built = doc.Overview();
  EXPECT_EQ(built->FFrames, 5000u);
  EXPECT_EQ(built->FChannels, 2);
  EXPECT_TRUE(doc.State().OverviewCovers());
  // An undo publishes the longer store at once; its overview follows with the rescan.
  doc.Delete(0, 4000);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(doc.Overview()->FFrames, 1000u);
  auto shorter = doc.Overview();
  // Undo must publish the 5000-frame length at once, while the rescan may not yet have replaced
  // the overview. If the old 1000-frame overview is still attached, OverviewCovers must reject it
  // so a paint cannot read past its end.
  doc.Undo();
  TDocumentState during = doc.State();
  EXPECT_EQ(during.Length, 5000u);
  if (during.Overview == shorter) {
    EXPECT_FALSE(during.OverviewCovers());
  }
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_TRUE(doc.State().OverviewCovers());
  // A closed document publishes no store and no length.
  doc.Close();
  const TDocumentState closed = doc.State();
  EXPECT_EQ(closed.Storage, nullptr);
  EXPECT_EQ(closed.Length, 0u);
  EXPECT_EQ(closed.Channels, 0);
  // Even a closed document publishes a non-null overview; only the store is null.
  ASSERT_NE(closed.Overview, nullptr);
}

TEST(PublishedState, ADocumentWithoutASnapshotRefusesEveryOperationThatNeedsOne) {
  // Every entry must end with this log line. rfind(refusal, 0) == 0 tests it as a prefix.
  const std::string refusal = "message Operation failed: No audio file is loaded.";
  const std::vector<std::pair<const char*, std::function<void(Twavefile&)>>> entries = {
      {"delete", [](Twavefile& d) { d.Delete(0, 0); }},
      {"insert silence", [](Twavefile& d) { d.InsertSilence(0, 100); }},
      {"cut", [](Twavefile& d) { d.Cut(0, 0); }},
      {"copy", [](Twavefile& d) { d.Copy(0, 0); }},
      {"paste", [](Twavefile& d) { d.Paste(0); }},
      {"fade in", [](Twavefile& d) { d.FadeIn(0, 0); }},
      {"fade out", [](Twavefile& d) { d.FadeOut(0, 0); }},
      {"normalize", [](Twavefile& d) { d.Normalize(95); }},
      {"reverse", [](Twavefile& d) { d.Reverse(); }},
      {"invert", [](Twavefile& d) { d.Invert(); }},
      {"amplify", [](Twavefile& d) { d.Amplify(150, 0, 0); }},
      {"save", [](Twavefile& d) {
         // A source name is set so Save has a target; it must still return false.
         Probe(d).FSourceName = "/nonexistent/x.wav";
         EXPECT_FALSE(d.Save());
       }},
      {"save a range", [](Twavefile& d) { EXPECT_FALSE(d.SaveRange("/nonexistent/x.wav", 0, 0)); }},
  };
  // How the document came to have no snapshot: never loaded, closed, a failed load.
  const std::vector<std::pair<const char*, std::function<void(TDocFixture&)>>> states = {
      {"new", [](TDocFixture&) {}},
      {"closed", [](TDocFixture& fx) {
         ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Ramp(4000)));
         fx.Doc->Invert();
         ASSERT_TRUE(fx.WaitIdle());
         fx.Doc->Close();
       }},
      {"failed load", [](TDocFixture& fx) {
         fx.Doc->Load("/nonexistent/song.mp3");  // no decoder service: the load fails
         ASSERT_TRUE(fx.WaitIdle());
       }},
  };
  for (const auto& [stateName, enter] : states) {
    for (const auto& [name, entry] : entries) {
      SCOPED_TRACE(std::string(stateName) + ", " + name);
      // Each state and entry pair gets its own fixture and clipboard, so a payload set by a copy
      // or cut would be visible.
      auto clipboard = std::make_shared<TFakeClipboard>();
      TDocumentServices services;
      services.Clipboard = clipboard;
      TDocFixture fx(services);
      ASSERT_NO_FATAL_FAILURE(enter(fx));
      // Log lines from entering the state are dropped, so only the operation's own lines are
      // checked.
      fx.Log.clear();
      entry(*fx.Doc);
      ASSERT_TRUE(fx.WaitIdle());
      ASSERT_FALSE(fx.Log.empty());
      const std::string& last = fx.Log.back();
      EXPECT_EQ(last.rfind(refusal, 0), 0u) << last;
      // No line may start with "history": a refused operation records nothing in the undo history.
      for (const auto& line : fx.Log) EXPECT_EQ(line.rfind("history", 0), std::string::npos) << line;
      EXPECT_FALSE(fx.Doc->Ready());
      EXPECT_FALSE(fx.Doc->Modified());
      EXPECT_TRUE(Probe(*fx.Doc).FUndoStack.IsEmpty());
      EXPECT_EQ(Probe(*fx.Doc).Storage(), nullptr);
      EXPECT_FALSE(clipboard->Payload().has_value());
      // Nothing may be written into the fixture's folder.
      EXPECT_TRUE(fx.Dir.Entries().empty());
    }
  }
}
