/*
 * Tests the Twavefile document through TDocFixture, reaching its private state through Probe. They
 * cover the header helpers, the order of the events a worker posts, and edits that fail and roll
 * back. They also cover undo and redo over snapshot files, refusal of missing, spoiled or replaced
 * snapshots, and destruction while a worker waits at the playback gate or runs. Each logged event
 * carries the busy, ready and progress values, so tests compare event order and state together.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "document_probe.h"
#include "document_support.h"
#include "engine/effects.h"
#include "engine/messages.h"
#include "errorof.h"
#include "latch.h"
#include "lockwait.h"

namespace {

// Four stereo frames that include 32767 and -32768. After inversion the peak becomes 32767, where
// the first snapshot's is 32768.
const std::vector<int16_t> Stereo = {1, -2, 300, -400, 32767, -32768, 5, 6};

// Names of every snapshot the document refers to: the current one and both stacks. Comparing them
// with the folder shows that no file is left over and none is lost.
std::set<std::string> FilesNamedBy(Twavefile& doc) {
  std::set<std::string> names;
  if (!Probe(doc).FSnapshotName.empty()) names.insert(std::filesystem::path(Probe(doc).FSnapshotName).filename());
  for (const auto* stack : {&Probe(doc).FUndoStack, &Probe(doc).FRedoStack}) {
    for (const auto& n : stack->Names()) names.insert(std::filesystem::path(n).filename());
  }
  return names;
}

// Delivers every event already posted to the main thread. With no worker running,
// nothing can post one later: a log still empty afterwards shows that no event came.
void DeliverPostedEvents() { QCoreApplication::sendPostedEvents(); }

std::set<std::string> FolderFiles(const TTestDir& dir) {
  auto entries = dir.Entries();
  return {entries.begin(), entries.end()};
}

// Applies the library's Invert to a copy, giving the samples an inverted snapshot should hold.
std::vector<int16_t> Negated(std::vector<int16_t> s) {
  Invert(s.data(), s.size());
  return s;
}

}  // namespace

// Values fit 20·log10(a/32768): 1 gives about -90.309 and 32767 about -0.000265. Zero and negative
// amplitudes give the -90 floor instead.
TEST(WavfileHelpers, AmplitudeToDbAndDegToRad) {
  EXPECT_EQ(AmplitudeToDb(0), -90.0);
  EXPECT_EQ(AmplitudeToDb(-5), -90.0);
  EXPECT_NEAR(AmplitudeToDb(1), -90.309, 0.001);
  EXPECT_NEAR(AmplitudeToDb(32767), -0.000265, 0.000001);
  EXPECT_EQ(AmplitudeToDb(32768), 0.0);
  EXPECT_DOUBLE_EQ(DegToRad(180), M_PI);
}

// A block is 2 channels × 2 bytes = 4, and the average byte rate is 4 × 44100.
TEST(WavfileHelpers, InitPcmFormat) {
  TWaveFormatEx f;
  InitPcmFormat(f, 44100, 2, 16);
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 4u * 44100);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);
}

TEST(WavfileHelpers, ApplyHeaderDerivesFormatFields) {
  TTestDir gate;
  Twavefile doc(gate.File("gate.lock"));
  // 4000 data bytes over 2 channels of 2 bytes give 1000 frames, which last 1000/44100 seconds.
  Probe(doc).ApplyHeader(MakeWavHeader(2, 44100, 4000));
  EXPECT_EQ(Probe(doc).FDataBytes, 4000u);
  EXPECT_EQ(Probe(doc).FChannels, 2);
  EXPECT_EQ(Probe(doc).FSampleRate, 44100u);
  EXPECT_EQ(Probe(doc).FLength, 1000u);
  EXPECT_DOUBLE_EQ(Probe(doc).FDuration, 1000.0 / 44100);
  EXPECT_FALSE(doc.BadFormat());
  TWavHeader floatHeader = MakeWavHeader(1, 8000, 10);
  // Format tag 3 marks the format as bad, but the sizes are still derived: 10 bytes mono give 5
  // frames.
  floatHeader.FormatTag = 3;
  Probe(doc).ApplyHeader(floatHeader);
  EXPECT_TRUE(doc.BadFormat());
  EXPECT_EQ(Probe(doc).FLength, 5u);
}

TEST(WavfileHelpers, ApplyHeaderRefusesNoChannelsOrNoRateAndChangesNothing) {
  TTestDir gate;
  Twavefile doc(gate.File("gate.lock"));
  Probe(doc).ApplyHeader(MakeWavHeader(2, 44100, 4000));
  // Three headers that are refused: no channels, no rate, and a RiffSize of 20. Each throws and
  // leaves the earlier fields and the stored header unchanged.
  TWavHeader bad[] = {MakeWavHeader(0, 44100, 4000), MakeWavHeader(2, 0, 4000), MakeWavHeader(2, 44100, 4000)};
  bad[2].RiffSize = 20;
  for (const auto& h : bad) {
    EXPECT_THROW(Probe(doc).ApplyHeader(h), EError);
    EXPECT_EQ(Probe(doc).FChannels, 2);
    EXPECT_EQ(Probe(doc).FSampleRate, 44100u);
    EXPECT_EQ(Probe(doc).FLength, 1000u);
    EXPECT_EQ(Probe(doc).FHeader.Channels, 2);
  }
}

TEST(Wavfile, OperationCodesOutsideTheTableStartNothing) {
  TDocFixture fx;
  // Zero, opEnd and -1 fall outside the operation table. None starts a thread, marks the document
  // busy or posts an event.
  for (int32_t code : {0, static_cast<int32_t>(opEnd), -1}) {
    Probe(*fx.Doc).StartOperation(code);
    EXPECT_FALSE(fx.Doc->Busy()) << code;
    EXPECT_EQ(Probe(*fx.Doc).FThread, nullptr);
  }
  DeliverPostedEvents();
  EXPECT_TRUE(fx.Log.empty());
}

// One edit logs a history event twice: with the document not ready while the worker runs, and
// again ready after the rescan. The ready event ends the sequence.
TEST(Wavfile, EditEventOrder) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  fx.StartInvert();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"history 1 0 busy=1 ready=0 progress=0",
                                              "history 1 0 busy=1 ready=1 progress=0",
                                              "ready busy=1 ready=1 progress=0"}));
  EXPECT_EQ(SnapshotSamples(Probe(*fx.Doc).FSnapshotName), Negated(Stereo));
  EXPECT_TRUE(fx.Doc->Modified());
}

TEST(Wavfile, LoadEventOrder) {
  TDocFixture fx;
  const std::string name = WriteSnapshot(fx.Dir.Folder(), 1, 8000, {1, 2, 3});
  Twavefile* doc = fx.Doc.get();
  // Runs a load worker that adopts a snapshot and scans it. Since the worker sets no progress, the
  // loaded event shows 0.
  Probe(*doc).StartOperationForTest(opLoad, [doc, name] {
    Probe(*doc).AdoptSnapshot(name);
    Probe(*doc).DoScanPeaks();
  });
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"loaded busy=1 ready=1 progress=0", "ready busy=1 ready=1 progress=0"}));
  EXPECT_EQ(Probe(*doc).FLength, 3u);
  EXPECT_EQ(doc->Overview()->FPeak, 3);
}

// A failing edit reports its message last, after the ready event, while the document is still
// marked busy. It stays ready on the snapshot it had.
TEST(Wavfile, FailureIsReportedOnceAfterReadyWhileStillBusy) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  fx.StartEdit([] { throw EError("boom"); });
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"history 1 0 busy=1 ready=0 progress=0",
                                              "ready busy=1 ready=1 progress=0",
                                              "message Operation failed: boom busy=1 ready=1 progress=0"}));
}

// Three ways a load worker can fail. A throw of something other than EError gives a generic text.
// A return value of 0 with error text gives that text. A return value of 0 without text gives no
// message. None of them logs a loaded event.
TEST(Wavfile, WorkerFailuresWithAndWithoutMessage) {
  struct TCase {
    std::function<void(Twavefile*)> Worker;
    std::vector<std::string> Log;
  };
  const TCase cases[] = {
      {[](Twavefile*) { throw 42; },
       {"ready busy=1 ready=0 progress=0", "message Operation failed: Unknown error in thread busy=1 ready=0 progress=0"}},
      {[](Twavefile* d) {
         Probe(*d).FErrorText = "quiet failure";
         Probe(*d).FThread->SetReturnValue(0);
       },
       {"ready busy=1 ready=0 progress=0", "message Operation failed: quiet failure busy=1 ready=0 progress=0"}},
      {[](Twavefile* d) { Probe(*d).FThread->SetReturnValue(0); }, {"ready busy=1 ready=0 progress=0"}},
  };
  for (const auto& c : cases) {
    TDocFixture fx;
    Twavefile* doc = fx.Doc.get();
    auto worker = c.Worker;
    Probe(*doc).StartOperationForTest(opLoad, [doc, worker] {
      // Progress set here appears as 0 in every log entry, so it is reset before the events are
      // delivered.
      Probe(*doc).FProgress = 40;
      worker(doc);
    });
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(fx.Log, c.Log);  // no loaded event, and the document stays not ready
    EXPECT_FALSE(doc->Ready());
  }
}

TEST(Wavfile, EntryPointsDoNothingWhileBusy) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  fx.StartInvert();
  ASSERT_TRUE(fx.WaitIdle());
  fx.Log.clear();
  Twavefile& doc = *fx.Doc;
  // With the gate closed, the scan waits and the document stays busy through every call below.
  doc.PlayEvent().Reset();  // playing: the next worker waits at the gate
  Probe(doc).StartOperation(opScanPeaks);
  ASSERT_TRUE(doc.Busy());
  const std::string name = Probe(doc).FSnapshotName;
  const std::string other = WriteSnapshot(fx.Dir.Folder(), 1, 8000, {1});
  // Each entry point must do nothing while busy. SaveRange, Save and OpenSnapshot must return
  // false; the others have no result, so their lambdas just return true.
  const std::function<bool()> calls[] = {
      [&] { doc.Load("x.mp3"); return true; },        [&] { doc.Paste(1); return true; },
      [&] { doc.InsertSilence(1, 2); return true; },  [&] { doc.Delete(1, 2); return true; },
      [&] { doc.Cut(1, 2); return true; },            [&] { doc.Copy(1, 2); return true; },
      [&] { doc.FadeIn(1, 2); return true; },         [&] { doc.FadeOut(1, 2); return true; },
      [&] { doc.Normalize(50); return true; },        [&] { doc.Reverse(); return true; },
      [&] { doc.Invert(); return true; },             [&] { doc.Amplify(50, 1, 2); return true; },
      [&] { return !doc.SaveRange("y.wav", 1, 2); },  [&] { return !doc.Save(); },
      [&] { doc.Undo(); return true; },               [&] { doc.Redo(); return true; },
      [&] { doc.Close(); return true; },              [&] { return !doc.OpenSnapshot(other); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_TRUE(calls[i]()) << i;
    // The pending request must still be the scan's, with all other request fields at zero or
    // empty.
    EXPECT_EQ(Probe(doc).FRequest.Operation, opScanPeaks) << i;
    EXPECT_EQ(Probe(doc).FRequest.Start, 0u) << i;
    EXPECT_EQ(Probe(doc).FRequest.End, 0u) << i;
    EXPECT_EQ(Probe(doc).FRequest.SilenceFrames, 0u) << i;
    EXPECT_EQ(Probe(doc).FRequest.NormalizePercent, 0) << i;
    EXPECT_EQ(Probe(doc).FRequest.AmplifyPercent, 0) << i;
    EXPECT_EQ(Probe(doc).FRequest.SaveTarget, "") << i;
    EXPECT_EQ(doc.SourceName(), "") << i;
    EXPECT_EQ(Probe(doc).FSnapshotName, name) << i;
    EXPECT_EQ(Probe(doc).FUndoStack.Names().size(), 1u) << i;
    EXPECT_TRUE(doc.Ready()) << i;
    EXPECT_NE(Probe(doc).Storage(), nullptr) << i;
  }
  doc.PlayEvent().Set();
  ASSERT_TRUE(fx.WaitIdle());
  // Once the gate opens, only the scan's ready event is logged; none of the ignored calls adds
  // one.
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"ready busy=1 ready=1 progress=0"}));
}

TEST(Wavfile, WorkerWaitsForTheGateThenRuns) {
  TDocFixture fx;
  std::atomic<bool> ran{false};
  fx.Doc->PlayEvent().Reset();
  Probe(*fx.Doc).StartOperationForTest(opCopy, [&] { ran = true; });
  // The worker's lock request is seen waiting at the gate.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ExclusiveLockAwaited(fx.Doc->PlayEvent().Path()); }, 10000));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(fx.Doc->Busy());
  fx.Doc->PlayEvent().Set();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_TRUE(ran);
}

TEST(Wavfile, FailedEditRollsBackToTheSameSnapshot) {
  struct TCase {
    const char* Name;
    std::function<void(TDocFixture&)> Start;
    std::string Message;  // "" : any text
  };
  // Each case fails an edit at a different step. Afterwards everything must be exactly as before
  // the edit, and only the undo entry the edit pushed remains.
  const TCase cases[] = {
      {"work throws before the commit", [](TDocFixture& fx) { fx.StartEdit([] { throw EError("disk gone"); }); },
       "Operation failed: disk gone"},
      {"snapshot beyond 2 GB",
       [](TDocFixture& fx) {
         Twavefile* d = fx.Doc.get();
         // 3 << 30 bytes is 3 GiB, beyond the 2 GB limit, so RunEdit refuses before any work.
         Probe(*d).StartOperationForTest(opInsertSilence, [d] { Probe(*d).RunEdit(uint64_t{3} << 30, [] {}); });
       },
       "Operation failed: File size exceeds 2GB limit."},
      {"no temporary file",
       [](TDocFixture& fx) {
         fx.Doc->TempFolder = [&fx] { return fx.Dir.File("missing/"); };
         fx.StartInvert();
       },
       "Operation failed: Cannot create temporary file."},
      {"commit cannot open the new snapshot",
       [](TDocFixture& fx) {
         Twavefile* d = fx.Doc.get();
         // Deletes the snapshot the document names while the edit runs. The checks below show the
         // first snapshot survives, so this name is the new one, which the commit then cannot
         // open.
         fx.StartEdit([d] { unlink(Probe(*d).FSnapshotName.c_str()); });
       },
       ""},
      {"history handler fails at the undo entry",
       [](TDocFixture& fx) {
         // The count sits in a shared_ptr because the handler lambda is copied into the
         // std::function. The first call fails, at the undo entry; the second case fails on the
         // second call.
         auto calls = std::make_shared<int>(0);
         fx.Doc->OnHistoryChange = [calls](Twavefile*, bool, bool) {
           if (++*calls == 1) throw EError("handler failed");
         };
         fx.StartInvert();
       },
       "Operation failed: handler failed"},
      {"history handler fails after the rescan",
       [](TDocFixture& fx) {
         auto calls = std::make_shared<int>(0);
         fx.Doc->OnHistoryChange = [calls](Twavefile*, bool, bool) {
           if (++*calls == 2) throw EError("handler failed");
         };
         fx.StartInvert();
       },
       "Operation failed: handler failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
    Twavefile& doc = *fx.Doc;
    // A redo entry that the edit's undo entry empties.
    fx.StartInvert();
    ASSERT_TRUE(fx.WaitIdle());
    doc.Undo();
    ASSERT_TRUE(fx.WaitIdle());
    ASSERT_FALSE(Probe(doc).FRedoStack.IsEmpty());
    fx.Log.clear();
    const std::string name = Probe(doc).FSnapshotName;
    const auto storage = Probe(doc).Storage();
    const auto overview = doc.Overview();
    const TWavHeader header = Probe(doc).FHeader;
    const uint32_t length = Probe(doc).FLength, bytes = Probe(doc).FDataBytes;
    const double duration = Probe(doc).FDuration;

    c.Start(fx);
    ASSERT_TRUE(fx.WaitIdle());
    ASSERT_FALSE(fx.Log.empty());
    const std::string& last = fx.Log.back();
    EXPECT_EQ(last.rfind("message Operation failed: ", 0), 0u) << last;
    if (!c.Message.empty()) {
      EXPECT_EQ(last, "message " + c.Message + " busy=1 ready=1 progress=0");
    }
    EXPECT_EQ(Probe(doc).FSnapshotName, name);
    EXPECT_EQ(Probe(doc).Storage(), storage);
    EXPECT_EQ(doc.Overview(), overview);
    EXPECT_EQ(std::memcmp(&Probe(doc).FHeader, &header, sizeof header), 0);
    EXPECT_EQ(Probe(doc).FLength, length);
    EXPECT_EQ(Probe(doc).FDataBytes, bytes);
    EXPECT_EQ(Probe(doc).FDuration, duration);
    EXPECT_TRUE(doc.Ready());
    EXPECT_TRUE(doc.Modified());
    EXPECT_EQ(doc.Progress(), 0);
    // The undo stack holds the current snapshot's own name, and nothing else is left in the
    // folder.
    EXPECT_EQ(Probe(doc).FUndoStack.Names(), std::deque<std::string>{name});
    EXPECT_TRUE(Probe(doc).FRedoStack.IsEmpty());
    EXPECT_EQ(Probe(doc).FNewStorage, nullptr);
    EXPECT_EQ(FolderFiles(fx.Dir), FilesNamedBy(doc));
    EXPECT_EQ(SnapshotSamples(name), Stereo);
    // The next Undo returns to the same audio.
    doc.Undo();
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(SnapshotSamples(Probe(doc).FSnapshotName), Stereo);
  }
}

TEST(Wavfile, UndoAndRedoStepThroughSnapshots) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  Twavefile& doc = *fx.Doc;
  const std::string original = Probe(doc).FSnapshotName;
  fx.StartInvert();
  ASSERT_TRUE(fx.WaitIdle());
  const std::string edited = Probe(doc).FSnapshotName;
  EXPECT_EQ(doc.Overview()->FPeak, 32767);  // -32768 inverts to 32767
  fx.Log.clear();

  doc.Undo();
  // Undo switches the snapshot name synchronously; only the rescan waits for the worker.
  EXPECT_EQ(Probe(doc).FSnapshotName, original);
  EXPECT_EQ(Probe(doc).FRedoStack.Names(), std::deque<std::string>{edited});
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(doc.Overview()->FPeak, 32768);
  EXPECT_EQ(Probe(doc).Storage()->FileName(), original);
  EXPECT_TRUE(doc.Modified());
  doc.Redo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(Probe(doc).FSnapshotName, edited);
  EXPECT_EQ(SnapshotSamples(Probe(doc).Storage()->FileName()), Negated(Stereo));
  // Undo logs history 0 1 and Redo logs history 1 0, each followed by a ready event.
  EXPECT_EQ(fx.Log, (std::vector<std::string>{"history 0 1 busy=1 ready=1 progress=0", "ready busy=1 ready=1 progress=0",
                                              "history 1 0 busy=1 ready=1 progress=0",
                                              "ready busy=1 ready=1 progress=0"}));
  fx.Log.clear();
  // With an empty redo stack, Redo starts nothing and posts nothing.
  doc.Redo();  // nothing left to redo
  DeliverPostedEvents();
  EXPECT_TRUE(fx.Log.empty());
  EXPECT_FALSE(doc.Busy());
}

TEST(Wavfile, UndoToADeletedSnapshotChangesNothing) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  Twavefile& doc = *fx.Doc;
  fx.StartInvert();
  ASSERT_TRUE(fx.WaitIdle());
  fx.Log.clear();
  const std::string current = Probe(doc).FSnapshotName;
  const auto storage = Probe(doc).Storage();
  const auto overview = doc.Overview();
  const auto undo = Probe(doc).FUndoStack.Names();
  // Removes the snapshot that Undo would step to.
  std::filesystem::remove(undo.front());
  // The refusal is thrown synchronously. Name, storage, overview and stacks stay as they were, and
  // no event is posted.
  EXPECT_THROW(doc.Undo(), EError);
  EXPECT_EQ(Probe(doc).FSnapshotName, current);
  EXPECT_EQ(Probe(doc).Storage(), storage);
  EXPECT_EQ(doc.Overview(), overview);
  EXPECT_EQ(Probe(doc).FUndoStack.Names(), undo);
  EXPECT_TRUE(Probe(doc).FRedoStack.IsEmpty());
  EXPECT_FALSE(doc.Busy());
  EXPECT_TRUE(doc.Ready());
  EXPECT_EQ(Probe(doc).FLength, Stereo.size() / 2);
  DeliverPostedEvents();
  EXPECT_TRUE(fx.Log.empty());
}

// A snapshot whose header the document cannot take is refused before the stacks move.
TEST(Wavfile, UndoToAnInvalidHeaderChangesNothing) {
  const struct {
    const char* Name;
    std::function<void(TWavHeader&)> Spoil;
  } cases[] = {
      {"no channels", [](TWavHeader& h) { h.Channels = 0; }},
      {"no rate", [](TWavHeader& h) { h.SampleRate = 0; }},
      {"sizes below the header's", [](TWavHeader& h) { h.RiffSize = RiffHeaderBytes - 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
    Twavefile& doc = *fx.Doc;
    fx.StartInvert();
    ASSERT_TRUE(fx.WaitIdle());
    const std::string current = Probe(doc).FSnapshotName;
    const auto undo = Probe(doc).FUndoStack.Names();
    // Rewritten in place: the file stays the one the document made.
    std::vector<uint8_t> bytes = ReadFileBytes(undo.front());
    TWavHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    c.Spoil(header);
    std::memcpy(bytes.data(), &header, sizeof header);
    {
      std::fstream file(undo.front(), std::ios::in | std::ios::out | std::ios::binary);
      file.write(reinterpret_cast<const char*>(bytes.data()), sizeof header);
    }
    // All three spoiled headers give the same message.
    EXPECT_EQ(ErrorOf([&] { doc.Undo(); }), "Invalid WAV file: bad channel count, sample rate or size.");
    EXPECT_EQ(Probe(doc).FSnapshotName, current);
    EXPECT_EQ(Probe(doc).FUndoStack.Names(), undo);
    EXPECT_TRUE(Probe(doc).FRedoStack.IsEmpty());
    EXPECT_EQ(Probe(doc).FLength, Stereo.size() / 2);
    EXPECT_EQ(Probe(doc).FHeader.Channels, 2);
    EXPECT_TRUE(doc.Ready());
  }
}

// When the snapshot Undo steps to is gone, the message names what is missing: the file,
// or the temporary folder when that went with it (another program cleaned it up).
TEST(Wavfile, UndoToAMissingSnapshotNamesWhatIsMissing) {
  for (const bool folderGone : {false, true}) {
    SCOPED_TRACE(folderGone ? "folder gone" : "file gone");
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
    Twavefile& doc = *fx.Doc;
    fx.StartInvert();
    ASSERT_TRUE(fx.WaitIdle());
    const std::string undo = Probe(doc).FUndoStack.Names().front();
    if (folderGone) {
      // Removing the whole folder makes the message name the folder path instead of the snapshot
      // file.
      std::filesystem::remove_all(fx.Dir.Path());
    } else {
      std::filesystem::remove(undo);
    }
    EXPECT_EQ(ErrorOf([&] { doc.Undo(); }),
              SystemErrorText(ENOENT) + ": " + (folderGone ? fx.Dir.Path() : undo));
    EXPECT_TRUE(doc.Ready());
  }
}

TEST(Wavfile, SnapshotSwappedBeforeUndoOrRedoChangesNothing) {
  // In a temporary folder others may write, another user can rename a file of his own
  // over a snapshot the document is about to open again.
  for (const bool redo : {false, true}) {
    SCOPED_TRACE(redo ? "redo" : "undo");
    TDocFixture fx;
    ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
    Twavefile& doc = *fx.Doc;
    fx.StartInvert();
    ASSERT_TRUE(fx.WaitIdle());
    if (redo) {
      doc.Undo();
      ASSERT_TRUE(fx.WaitIdle());
    }
    fx.Log.clear();
    const std::string current = Probe(doc).FSnapshotName;
    const auto storage = Probe(doc).Storage();
    const auto overview = doc.Overview();
    const auto undo = Probe(doc).FUndoStack.Names();
    const auto redoNames = Probe(doc).FRedoStack.Names();
    const std::string swapped = redo ? redoNames.front() : undo.front();
    // Six samples in two channels are 3 frames, unlike Stereo's 4. A swapped file that were opened
    // would therefore show in the length.
    const std::vector<int16_t> theirs = {9, 9, 9, 9, 9, 9};
    const TWavHeader header = MakeWavHeader(2, 8000, 2 * theirs.size());
    std::vector<uint8_t> bytes(sizeof header + 2 * theirs.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, theirs.data(), 2 * theirs.size());
    WriteFileBytes(fx.Dir.File("theirs"), bytes);
    // The rename replaces the snapshot path with a different file holding a valid header.
    std::filesystem::rename(fx.Dir.File("theirs"), swapped);

    try {
      redo ? doc.Redo() : doc.Undo();
      ADD_FAILURE() << "the swapped snapshot was opened";
    } catch (const EError& e) {
      // The document detects the replacement and throws before it touches the stacks.
      EXPECT_EQ(std::string(e.what()), "The temporary file " + swapped + " was replaced by another file.");
    }
    EXPECT_EQ(Probe(doc).FSnapshotName, current);
    EXPECT_EQ(Probe(doc).Storage(), storage);
    EXPECT_EQ(doc.Overview(), overview);
    EXPECT_EQ(Probe(doc).FUndoStack.Names(), undo);
    EXPECT_EQ(Probe(doc).FRedoStack.Names(), redoNames);
    EXPECT_FALSE(doc.Busy());
    EXPECT_TRUE(doc.Ready());
    EXPECT_EQ(Probe(doc).FLength, Stereo.size() / 2);
    // The current storage still holds its own samples: Stereo after the undo, the inverted samples
    // otherwise.
    EXPECT_EQ(SnapshotSamples(Probe(doc).Storage()->FileName()), redo ? Stereo : Negated(Stereo));
    DeliverPostedEvents();
    EXPECT_TRUE(fx.Log.empty());
  }
}

TEST(Wavfile, RedoStackNeverDeletesTheCurrentSnapshot) {
  // A failed edit leaves the current name on the undo stack; Undo then moves it to the
  // redo stack while it is still current, and the next edit clears that stack.
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  Twavefile& doc = *fx.Doc;
  const std::string original = Probe(doc).FSnapshotName;
  // The failed edit leaves the first snapshot's own name on the undo stack.
  fx.StartEdit([] { throw EError("failed"); });
  ASSERT_TRUE(fx.WaitIdle());
  doc.Undo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(Probe(doc).FSnapshotName, original);
  EXPECT_EQ(Probe(doc).FRedoStack.Names(), std::deque<std::string>{original});
  fx.StartInvert();
  ASSERT_TRUE(fx.WaitIdle());
  // The next edit clears the redo stack, yet the first snapshot's file must survive because it is
  // still in use.
  EXPECT_TRUE(std::filesystem::exists(original));
  EXPECT_EQ(SnapshotSamples(Probe(doc).FSnapshotName), Negated(Stereo));
  doc.Undo();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(SnapshotSamples(Probe(doc).Storage()->FileName()), Stereo);
  EXPECT_EQ(FolderFiles(fx.Dir), FilesNamedBy(doc));
}

TEST(Wavfile, CloseAndDestroyDeleteEverySnapshot) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  Twavefile& doc = *fx.Doc;
  for (int i = 0; i < 2; ++i) {
    fx.StartInvert();
    ASSERT_TRUE(fx.WaitIdle());
  }
  doc.Undo();
  ASSERT_TRUE(fx.WaitIdle());
  // Three files: the first snapshot and two inverted ones.
  EXPECT_EQ(FolderFiles(fx.Dir).size(), 3u);
  const uint32_t length = Probe(doc).FLength;
  // Close deletes every snapshot and drops the storage and the ready and modified states, but
  // leaves the length as it was.
  doc.Close();
  EXPECT_TRUE(fx.Dir.Entries().empty());
  EXPECT_FALSE(doc.Ready());
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(Probe(doc).Storage(), nullptr);
  EXPECT_EQ(Probe(doc).FLength, length);

  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(1, {1, 2, 3}));
  fx.StartInvert();
  ASSERT_TRUE(fx.WaitIdle());
  // Destroying the document deletes its snapshots the same way Close does.
  fx.Doc.reset();
  EXPECT_TRUE(fx.Dir.Entries().empty());
}

// Shut-down while another instance plays: the edit waiting at the gate never runs, the
// document goes at once and takes its snapshots with it.
TEST(Wavfile, DestroyLeavesAWorkerWaitingAtTheGateBehind) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  // A second gate on the same path stands for another instance. Resetting it holds the worker at
  // the gate.
  PlaybackGate otherInstance(fx.Doc->PlayEvent().Path());
  otherInstance.Reset();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  Probe(*fx.Doc).StartOperationForTest(opInvert, [ran] { *ran = true; });
  ASSERT_TRUE(fx.Doc->Busy());
  fx.Doc.reset();
  EXPECT_TRUE(fx.Dir.Entries().empty());
  EXPECT_FALSE(*ran);
  // The destroyed document leaves one thread behind.
  EXPECT_EQ(TDocumentProbe::AbandonedThreads(), 1);
  // The left-behind thread passes the gate, ends without running and deletes itself.
  otherInstance.Set();
  // Once the gate opens, the thread ends without running its work, and the count returns to 0.
  EXPECT_TRUE(QTest::qWaitFor([] { return TDocumentProbe::AbandonedThreads() == 0; }, 10000));
  EXPECT_FALSE(*ran);
}

// Shut-down while a worker runs: it is let finish before the files go.
TEST(Wavfile, DestroyWaitsForAWorkerThatHasBegun) {
  TDocFixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.OpenSamples(2, Stereo));
  TLatch started, release;
  std::atomic<bool> finished{false};
  Probe(*fx.Doc).StartOperationForTest(opInvert, [&] {
    started.Open();
    release.Wait();
    finished = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.IsOpen(); }, 10000));
  // Released from the event loop that the destructor keeps running while it waits.
  QTimer::singleShot(0, [&] { release.Open(); });
  fx.Doc.reset();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(fx.Dir.Entries().empty());
}

TEST(Wavfile, OpenSnapshotRefusesAnInvalidHeader) {
  TDocFixture fx;
  // A snapshot with zero channels.
  const std::string name = WriteSnapshot(fx.Dir.Folder(), 0, 8000, {1, 2});
  // Refused synchronously: the document starts no worker, does not become ready and keeps no
  // storage.
  EXPECT_THROW(fx.Doc->OpenSnapshot(name), EError);
  EXPECT_FALSE(fx.Doc->Busy());
  EXPECT_FALSE(fx.Doc->Ready());
  EXPECT_EQ(Probe(*fx.Doc).Storage(), nullptr);
}
