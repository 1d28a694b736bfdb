// The audio document: the current snapshot, its undo and redo history, its peak
// overview and the operations (TWaveOperation) that run on a worker thread, one at a
// time.
//
// Threads. The entry points, Close, Undo, Redo and the events run on the thread that
// created the document (the main thread). One worker thread (CThread, in the engine's
// own wavfile_thread.h) at a time runs an operation; it reaches the main thread only
// through blocking calls (history change, failure report), and the end of an operation
// is handled on the main thread (ThreadDone).
//
// What other threads read. The view (main thread, also while an operation runs) and
// the audio thread take the published state whole through State(): the current store
// with its format and frame count, and the overview with the frames and channels it
// covers, all swapped under one lock, never changed in place. A reader never sees a
// store paired with another store's length, a null store between two snapshots, or a
// half-built overview; OverviewCovers() tells an overview that is not yet the current
// store's (during the rescan after an undo, say), which a reader does not draw from.
//
// The facts the window and the dialogs show are taken whole through Info(), under the
// same lock; while an operation runs, Busy(), Ready() and Progress() may be read too.
// The worker's machinery and an operation's parameters are private.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/audioformat.h"
#include "engine/cache.h"
#include "engine/largefile.h"
#include "engine/playgate.h"
#include "engine/stack.h"

class QObject;
class Twavefile;

enum TWaveOperation : int32_t {
  opScanPeaks = 1,
  opLoad = 2,
  opSaveMP3 = 3,
  opSaveWAV = 4,
  opSaveAIFF = 5,
  opCut = 6,
  opCopy = 7,
  opPaste = 8,
  opDelete = 9,
  opInsertSilence = 10,
  opNormalize = 11,
  opFadeIn = 12,
  opFadeOut = 13,
  opReverse = 14,
  opInvert = 15,
  opAmplify = 16,
  // One past the last code: a new operation takes this place.
  opEnd,
};

using THistoryEvent = std::function<void(Twavefile* Sender, bool CanUndo, bool CanRedo)>;
// Success is always true: OnReady follows every operation, failed or not (a failure is
// shown through the message sink right after it), and OnLoaded only a load that
// succeeded. The flag stays for the handlers' signature.
using TOperationEvent = std::function<void(Twavefile* Sender, bool Success)>;

// Shows a failure to the user (a modal box in the application). Main thread.
class TMessageSink {
public:
  virtual ~TMessageSink() = default;
  virtual void ShowError(const std::string& Text) = 0;
};

// The interfaces the document reaches the outside through. Without a message sink,
// failures go to standard error; without the MP3 settings, an MP3 save takes the
// dialog's initial choices; without one of the others, the operations that need it fail
// with a message.
class TWaveClipboard;       // engine/waveclipboard.h
class TSaveWriterFactory;   // the writers for a save, provided above the engine
class TMp3SettingsProvider; // engine/mp3settings.h
class TSnapshotDecoderFactory;  // engine/snapshotdecoder.h

struct TDocumentServices {
  std::shared_ptr<TMessageSink> Messages;
  std::shared_ptr<TWaveClipboard> Clipboard;       // copy, cut and paste
  std::shared_ptr<TMp3SettingsProvider> Mp3Settings;  // asked before an MP3 save
  std::shared_ptr<TSaveWriterFactory> Writers;     // makes the writer of a save
  // Makes the decoder of a load (audio_io's TAudioDecoderFactory); without it every
  // load fails as a decoder that cannot be initialised.
  std::shared_ptr<TSnapshotDecoderFactory> Decoders;
};

// The document as the view and the player read it, taken whole under one lock.
struct TDocumentState {
  std::shared_ptr<TLargeFile> Storage;            // none before a load and after Close
  std::shared_ptr<const TPeakOverview> Overview;  // never null
  uint16_t Channels = 0;                          // of Storage; 0 without one
  uint32_t SampleRate = 0;
  uint32_t Length = 0;                            // frames of Storage

  // True when Overview was built from a snapshot of Storage's length and channels, so
  // every block of Storage has its entries.
  bool OverviewCovers() const {
    return Overview && Overview->FFrames == Length && Overview->FChannels == Channels &&
           static_cast<uint64_t>(Overview->FOverviewCount) ==
               (uint64_t{Length} + OverviewBlockFrames - 1) / OverviewBlockFrames * Channels;
  }
};

// The facts of the document the file properties dialog and the status bar show, taken
// whole under the document's lock. Channels, rate, length, duration and data bytes are
// those of the current snapshot, 0 without one (before a load, after Close or a failed
// load), as State() gives them.
struct TDocumentInfo {
  std::string SourceName;   // the file loaded or last saved whole; "" for none
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  int32_t SourceBits = 16;  // bits per sample of the source file
  uint32_t Length = 0;      // frames
  double Duration = 0;      // seconds
  uint32_t DataBytes = 0;   // bytes of 16-bit samples in the snapshot
  int32_t Peak = 0;         // largest sample magnitude of the overview, 0..32768
  int32_t PeakDb = -90;     // Peak in dB full scale, rounded; -90 for silence
};

class CThread;  // wavfile_thread.h, the engine's own

class Twavefile {
public:
  // GatePath: the playback gate's lock file ("" for the shared default; tests pass a
  // private one).
  explicit Twavefile(const std::string& GatePath = "", TDocumentServices Services = {});
  // Deletes the current snapshot and every file the stacks name. An operation still
  // running is waited for once its worker has begun; a worker still waiting at the
  // playback gate is left behind and never runs.
  ~Twavefile();
  Twavefile(const Twavefile&) = delete;
  Twavefile& operator=(const Twavefile&) = delete;

  // Entry points (main thread). While an operation runs they do nothing (the saves
  // return false).
  // Load closes the open document first (its snapshots are deleted): the load
  // replaces it, and the document is not ready while it runs. A failed load leaves
  // the document closed, without a source name.
  void Load(const std::string& FileName);
  void Paste(uint32_t Pos);
  void InsertSilence(uint32_t Pos, uint32_t Frames);
  void Delete(uint32_t Start, uint32_t End);
  void Cut(uint32_t Start, uint32_t End);
  void Copy(uint32_t Start, uint32_t End);
  void FadeIn(uint32_t Start, uint32_t End);
  void FadeOut(uint32_t Start, uint32_t End);
  void Normalize(int32_t Percent);
  void Reverse();
  void Invert();
  void Amplify(int32_t Percent, uint32_t Start, uint32_t End);
  // A range that replaces the source file itself (a link or another spelling of its
  // name included) leaves the document modified: the file then holds only the range.
  bool SaveRange(const std::string& FileName, uint32_t Start, uint32_t End);
  bool Save();
  // Save of the whole document to FileName, which becomes the source name only once
  // the save has succeeded (a failed one leaves the old name).
  bool SaveAs(const std::string& FileName);
  // True when a writer handles the file Target's links lead to (its extension, in any
  // case, is one of SaveFormats'): Save and SaveAs start nothing for any other.
  static bool HasWriterFor(const std::string& Target);
  // Main thread. False, once the refusal has been shown as a failed save shows it
  // (with the writer's setup message), when no save may replace FileName: a folder,
  // something other than a regular file, a file or folder the user may not write, a
  // link that leads nowhere or may not be followed; likewise when the document is empty
  // and FileName names an MP3 file. A save checks this again when it starts and writes;
  // asking first lets the window refuse before it asks about overwriting.
  bool AcceptsSaveTarget(const std::string& FileName);

  // Main thread, not through the runner. Undo and Redo open the snapshot they step to
  // first: when that fails they raise EError and nothing has changed.
  void Close();
  void Undo();
  void Redo();

  // Makes the 16-bit PCM snapshot Name the document (the document owns the file from
  // then on and deletes it at Close) and starts the peak rescan; the document is ready
  // once it ends. False while an operation runs; raises EError, leaving the document
  // closed, when the file cannot be opened or its header is invalid. Main thread.
  bool OpenSnapshot(const std::string& Name);

  // The published state, its overview alone, and the facts of the document. Any thread.
  TDocumentState State() const;
  std::shared_ptr<const TPeakOverview> Overview() const;
  TDocumentInfo Info() const;

  // Any thread. Busy: an operation runs (set before its worker starts, cleared after
  // its events). Ready: the document holds audio and no edit is changing it.
  // Progress: the running operation's percent, 0 when none reports.
  bool Busy() const { return FBusy; }
  bool Ready() const { return FReady; }
  bool Modified() const { return FModified; }
  int32_t Progress() const { return FProgress; }
  // Main thread, while no operation runs.
  const std::string& SourceName() const { return FSourceName; }
  // The snapshot came from a source whose samples are not PCM.
  bool BadFormat() const { return FBadFormat; }
  // The gate the player closes while it plays; workers wait at it before they begin.
  PlaybackGate& PlayEvent() { return FPlayEvent; }

  // The folder new snapshots go to, asked on the main thread when an operation
  // starts; the worker uses that copy (FTempFolder). Unset: DefaultTempFolder().
  std::function<std::string()> TempFolder;

  // Events, run on the main thread.
  THistoryEvent OnHistoryChange;
  TOperationEvent OnReady;
  TOperationEvent OnLoaded;

private:
  friend class CThread;
  friend class TDocumentProbe;  // the tests' view of the machinery

  // What an entry point asks the runner for: the operation and its parameters. The
  // worker gets its own copy and reads its parameters from it alone.
  struct TOperationRequest {
    int32_t Operation = 0;  // a TWaveOperation
    uint32_t Start = 0;     // first frame of the range, or the insert position
    uint32_t End = 0;       // frame after the range
    uint32_t SilenceFrames = 0;
    int32_t AmplifyPercent = 0;
    int32_t NormalizePercent = 0;
    std::string LoadSource;  // the file a load decodes, as the user named it
    std::string SaveTarget;
    bool SaveWhole = false;
    TWaveFormatEx SaveFormat{};
    TMP3Settings Mp3Settings{};
  };

  // Opens Name read-only as the current snapshot, applies its header and names it the
  // current snapshot (the last step of a load). Raises EError with nothing changed.
  void AdoptSnapshot(const std::string& Name);

  // Runs Request's operation with its parameters (main thread), unless one runs.
  void StartOperation(const TOperationRequest& Request);

  // The workers' signature: each gets the request its operation was started with.
  using TWorker = void (Twavefile::*)(const TOperationRequest& Request);
  // Whether an operation reads the current snapshot, which must then exist when it
  // starts (refused before any undo entry or file).
  enum class TNeeds { Nothing, Snapshot };
  // Where an edit leaves its percent from the commit of its new snapshot on: where its
  // work put it (a rescan, when one follows, counts from 0 again), or at 100.
  enum class TCommitProgress { AsWorked, Full };
  // What a success changes besides the ready mark: nothing more; the load's event; the
  // source name and modified mark of a save of the whole document.
  enum class TSuccess { Plain, Loaded, Saved };
  // What the runner knows of one operation: one row of the table in TraitsOf.
  struct TOperationTraits {
    TWaveOperation Operation;
    TNeeds Needs;
    TCommitProgress Progress;
    TSuccess Success;
    TWorker Worker;
  };
  // The row of Operation; null for a code of no operation.
  static const TOperationTraits* TraitsOf(int32_t Operation);
  // Test hook: runs Worker in place of the worker of Operation, with the busy rule,
  // the gate and the events of a real operation.
  void StartOperationForTest(int32_t Operation, std::function<void()> Worker);

  // Makes Header the document's and derives the format fields. A header with 0
  // channels, a rate of 0 or sizes below the header's own is refused ("invalid file")
  // with nothing changed.
  void ApplyHeader(const TWavHeader& Header);
  // The data's bytes, length and duration from FHeader's sizes at FChannels and
  // FSampleRate. The caller holds FShareLock.
  void TakeSizes();
  // Worker thread, at the start of an edit: the current name goes on the undo stack,
  // the redo stack is cleared, the document is marked modified and the history change
  // is reported on the main thread.
  void PushUndo();
  // Worker thread: a new snapshot file for Bytes bytes of samples becomes
  // FSnapshotName, with FNewStorage writable on it.
  void NewStorage(uint64_t Bytes);
  // Worker thread: FNewStorage becomes the current, read-only store.
  void CommitStorage();

  // The edit frame, on the worker thread. An edit worker checks its range first (where
  // it has one), then calls RunEdit with its request, the data bytes of its new snapshot
  // (or a function that tells them once the undo entry is taken, as paste needs) and its
  // own computation:
  //   RunEdit(Request, newBytes, [&] {
  //     const auto source = Storage();
  //     TBlockPass pass(source.get(), FNewStorage.get(), FChannels);
  //     ...
  //   });
  // RunEdit clears FReady, takes the undo entry, creates the new snapshot, gives FHeader
  // the new sizes and writes it there, runs Work (which reads the current store and
  // writes FNewStorage; FHeader already holds the new sizes), then sets FDataBytes,
  // FLength and FDuration from the new header (Work never touches them), commits, sets
  // FProgress as the table says for Request's operation, publishes the overview Work
  // built (FBuiltOverview) or else rescans, sets FReady and reports the history change.
  // On any exception it rolls back and rethrows: the old snapshot is open again with the
  // header, length fields and overview it had, the new file is gone; the undo entry, the
  // emptied redo stack and the modified mark stay.
  // A new snapshot beyond 2 GB fails with "File size exceeds 2GB limit.".
  void RunEdit(const TOperationRequest& Request, uint64_t NewDataBytes, const std::function<void()>& Work);
  void RunEdit(const TOperationRequest& Request, const std::function<uint64_t()>& NewDataBytes,
               const std::function<void()>& Work);

  // Fires OnHistoryChange on the main thread; from the worker it waits until it has
  // run, and an exception of the handler is raised again in the worker.
  void DoHistoryChange();

  // The current store of the published state. Any thread.
  std::shared_ptr<TLargeFile> Storage() const;
  // Makes Storage the current store, published with the format and length that
  // FChannels, FSampleRate and FLength hold now (set them first); none publishes an
  // empty document. The thread that set those fields calls it.
  void PublishStorage(std::shared_ptr<TLargeFile> Storage);
  void PublishOverview(std::shared_ptr<const TPeakOverview> Overview);

  // The peak rescan of the current snapshot (worker thread): the rescan operation's
  // work, and the last step of an edit whose overview was not built on the way.
  void ScanPeaks();
  // Workers (worker thread), each in the file of its group; TraitsOf names the worker
  // of each operation.
  void DoScanPeaks(const TOperationRequest& Request);
  void DoLoad(const TOperationRequest& Request);
  void DoSave(const TOperationRequest& Request);
  void DoCut(const TOperationRequest& Request);
  void DoCopy(const TOperationRequest& Request);
  void DoPaste(const TOperationRequest& Request);
  void DoDelete(const TOperationRequest& Request);
  // Delete's computation inside an edit frame: everything but frames [Start, End) of
  // the current snapshot goes into FNewStorage.
  void DeleteFramesWork(uint32_t Start, uint32_t End);
  void DoInsertSilence(const TOperationRequest& Request);
  void DoNormalize(const TOperationRequest& Request);
  void DoFade(const TOperationRequest& Request);
  void DoReverse(const TOperationRequest& Request);
  void DoInvert(const TOperationRequest& Request);
  void DoAmplify(const TOperationRequest& Request);
  // Chooses the save code by the extension (one of SaveFormats', in any case) of
  // the file Request.SaveTarget's links lead to, asks for the MP3 settings when needed
  // and starts the save; false when it starts nothing (busy, another extension, the MP3
  // settings cancelled). Main thread.
  bool StartSave(TOperationRequest Request);
  // True, once the refusal has been shown, when Operation saves MP3 and the frames
  // [Start, End) are none. Main thread.
  bool RefusedAsEmptyMp3(int32_t Operation, uint32_t Start, uint32_t End);
  // kbit/s at position Index of the MP3 bit-rate list offered for FSampleRate. The save
  // builds its settings through Mp3SettingsFromChoices and never calls this; it stays as the
  // document's own answer for its rate.
  int32_t Mp3BitrateAt(int32_t Index) const;

  // The fields Info() reports (FSourceName, FChannels, FSampleRate, FSourceBits,
  // FLength, FDuration, FDataBytes) are written under FShareLock, by the main thread
  // while no operation runs or by the worker of the running one; that thread reads them
  // without the lock.
  TStack FUndoStack;
  TStack FRedoStack;
  TWavHeader FHeader{};
  std::string FSnapshotName;
  std::unique_ptr<CThread> FThread;
  std::string FErrorText;
  bool FSuccess = true;
  // The request of the running operation (of the last one once it has ended): the
  // main thread's record of what ThreadDone finishes. Workers read their own copy.
  TOperationRequest FRequest;
  std::atomic<bool> FBusy{false};
  std::unique_ptr<TLargeFile> FNewStorage;
  std::string FSourceName;
  std::atomic<bool> FModified{false};
  int32_t FSourceBits = 16;
  bool FBadFormat = false;
  std::atomic<bool> FReady{false};
  uint32_t FDataBytes = 0;
  uint16_t FChannels = 0;
  uint32_t FSampleRate = 0;
  uint32_t FLength = 0;         // frames
  double FDuration = 0;         // seconds
  std::atomic<int32_t> FProgress{0};
  PlaybackGate FPlayEvent;
  std::string FTempFolder;      // the worker's copy of TempFolder()

  // The overview of the snapshot an edit is building, when the edit itself fed every
  // frame of it, in order, through a TFilter; the frame publishes it instead of
  // rescanning the new snapshot (the same filter over the same samples).
  std::shared_ptr<const TPeakOverview> FBuiltOverview;

  void StartCode(int32_t Operation);
  // Sets FSourceName under the lock Info() takes.
  void SetSourceName(const std::string& Name);
  // An entry point over the frame range [Start, End): starts Operation on it, unless
  // an operation runs.
  void StartOnRange(int32_t Operation, uint32_t Start, uint32_t End);
  // Rewrites one block of frames in place; Offset: its first frame's distance from the
  // start of the changed range.
  using TBlockChange = std::function<void(int16_t* Samples, uint64_t Frames, uint64_t Offset)>;
  // The edit of the operations that change samples in place (fades, normalize, invert,
  // amplify): frames [Start, End) pass through Change block by block, the rest is
  // copied; an empty or reversed range copies the whole document. Request: the running
  // edit's, for RunEdit.
  void TransformRange(const TOperationRequest& Request, uint32_t Start, uint32_t End, const TBlockChange& Change);
  void StepHistory(TStack& From, TStack& To);
  // True when the file Name must stay although the stack Clearing no longer names it.
  bool KeepFile(const TStack& Clearing, const std::string& Name) const;
  void ThreadDone();
  // Runs F on the main thread and waits; an exception of F is raised again here.
  void RunOnMainThread(const std::function<void()>& F);
  void ShowError(const std::string& Text);
  void ReleaseFiles();

  // Refuses an edit, copy or save of a document with no current snapshot.
  void RequireSnapshot() const;

  mutable std::mutex FShareLock;  // guards FState, and the writes of the facts Info() reports
  TDocumentState FState;
  std::unique_ptr<QObject> FDispatcher;  // lives on the main thread
  TDocumentServices FServices;
  std::function<void()> FTestWorker;
  bool FDestroying = false;
};

// The text of an exception: its message, or "Unknown error in thread" when it is not an
// exception object (or there is none).
std::string MessageOf(const std::exception_ptr& E);

// Refuses a snapshot header the document cannot take (no channels, no rate, sizes that
// do not fit the file).
[[noreturn]] void RaiseInvalidHeader();

// Refuses a frame range or position outside the document, before any change.
[[noreturn]] void RaiseBadRange();
// Why an edit, copy or save of a document without a snapshot is refused.
std::string NoDocumentText();
// Start..End must lie within Length frames; Ordered also refuses Start > End.
void CheckRange(uint32_t Start, uint32_t End, uint32_t Length, bool Ordered);

// 16-bit (or BitsPerSample) PCM format record.
void InitPcmFormat(TWaveFormatEx& Format, uint32_t SampleRate, uint16_t Channels, uint16_t BitsPerSample);
