// The operation runner: one worker thread per operation, its end on the main thread,
// and the frame every edit runs in.
#include <QCoreApplication>
#include <QObject>
#include <filesystem>
#include <iterator>

#include "engine/messages.h"
#include "engine/tempfolder.h"
#include "engine/threads.h"
#include "engine/wavfile.h"
#include "wavfile_thread.h"

std::string MessageOf(const std::exception_ptr& E) {
  try {
    if (E) std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return Msg("wavfile.wavfile_unknown_hread_error", "Unknown error in thread");
}

CThread::CThread(Twavefile* Owner, std::function<void()> Worker)
    : FWorker(std::move(Worker)), FOwner(Owner), FGatePath(Owner->FPlayEvent.Path()) {
  setStackSize(StackSize);
}

CThread::~CThread() {
  if (FAbandoned) --FAbandonedAlive;
}

bool CThread::PassGate() {
  std::lock_guard guard(FGateLock);
  FPassedGate = !FAbandoned;
  return FPassedGate;
}

bool CThread::Abandon() {
  std::lock_guard guard(FGateLock);
  FAbandoned = !FPassedGate;
  if (FAbandoned) ++FAbandonedAlive;
  return FAbandoned;
}

void CThread::run() {
  FException = nullptr;
  try {
    PlaybackGate::WaitAt(FGatePath);
    if (!PassGate()) return;
    FWorker();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

void CThread::HandleException(std::exception_ptr E) {
  FException = std::move(E);
  try {
    FOwner->RunOnMainThread([this] { ReportException(); });
  } catch (...) {
  }
  FException = nullptr;
}

void CThread::ReportException() {
  FReturnValue = -1;
  if (!FOwner) return;
  FOwner->FSuccess = false;
  FOwner->FErrorText = MessageOf(FException);
}

void Twavefile::RunOnMainThread(const std::function<void()>& F) { RunOnThreadOf(*FDispatcher, F); }

void Twavefile::DoHistoryChange() {
  RunOnMainThread([this] {
    if (OnHistoryChange) OnHistoryChange(this, !FUndoStack.IsEmpty(), !FRedoStack.IsEmpty());
  });
}

void Twavefile::ShowError(const std::string& Text) {
  FServices.Messages->ShowError(Msg("wavfile.wavfile_operation_failed", "Operation failed: ") + Text);
}

const Twavefile::TOperationTraits* Twavefile::TraitsOf(int32_t Operation) {
  using enum TNeeds;
  using enum TCommitProgress;
  using enum TSuccess;
  // Every operation, and all the runner knows of it; row i holds code i + 1.
  static constexpr TOperationTraits Table[] = {
      // operation      reads        percent at commit  a success  worker
      {opScanPeaks,     Nothing,     AsWorked,          Plain,     &Twavefile::DoScanPeaks},
      {opLoad,          Nothing,     AsWorked,          Loaded,    &Twavefile::DoLoad},
      {opSaveMP3,       Snapshot,    AsWorked,          Saved,     &Twavefile::DoSave},
      {opSaveWAV,       Snapshot,    AsWorked,          Saved,     &Twavefile::DoSave},
      {opSaveAIFF,      Snapshot,    AsWorked,          Saved,     &Twavefile::DoSave},
      {opCut,           Snapshot,    AsWorked,          Plain,     &Twavefile::DoCut},
      {opCopy,          Snapshot,    AsWorked,          Plain,     &Twavefile::DoCopy},
      {opPaste,         Snapshot,    Full,              Plain,     &Twavefile::DoPaste},
      {opDelete,        Snapshot,    AsWorked,          Plain,     &Twavefile::DoDelete},
      {opInsertSilence, Snapshot,    AsWorked,          Plain,     &Twavefile::DoInsertSilence},
      {opNormalize,     Snapshot,    Full,              Plain,     &Twavefile::DoNormalize},
      {opFadeIn,        Snapshot,    AsWorked,          Plain,     &Twavefile::DoFade},
      {opFadeOut,       Snapshot,    AsWorked,          Plain,     &Twavefile::DoFade},
      {opReverse,       Snapshot,    Full,              Plain,     &Twavefile::DoReverse},
      {opInvert,        Snapshot,    Full,              Plain,     &Twavefile::DoInvert},
      {opAmplify,       Snapshot,    AsWorked,          Plain,     &Twavefile::DoAmplify},
  };
  // An operation without its row, or a row out of place, does not compile.
  static_assert(std::size(Table) == opEnd - 1, "one row per operation");
  static_assert(
      [] {
        for (size_t i = 0; i < std::size(Table); ++i) {
          if (Table[i].Operation != static_cast<int32_t>(i + 1)) return false;
        }
        return true;
      }(),
      "rows in the order of the codes");
  if (Operation < 1 || Operation >= opEnd) return nullptr;
  return &Table[Operation - 1];
}

void Twavefile::StartOperationForTest(int32_t Operation, std::function<void()> Worker) {
  if (FBusy) return;
  FTestWorker = std::move(Worker);
  StartCode(Operation);
  FTestWorker = nullptr;
}

void Twavefile::StartOperation(const TOperationRequest& Request) {
  if (FBusy) return;
  FRequest = Request;
  FErrorText.clear();
  FSuccess = true;
  const TOperationTraits* traits = TraitsOf(Request.Operation);
  if (!traits) return;
  FBusy = true;
  std::function<void()> worker;
  if (FTestWorker) {
    worker = FTestWorker;
  } else if (traits->Needs == TNeeds::Snapshot) {
    // Refused before the undo entry, before any file exists.
    worker = [this, Request, work = traits->Worker] {
      RequireSnapshot();
      (this->*work)(Request);
    };
  } else {
    worker = [this, Request, work = traits->Worker] { (this->*work)(Request); };
  }
  FTempFolder = TempFolder ? TempFolder() : std::string();
  if (FTempFolder.empty()) FTempFolder = DefaultTempFolder();
  FThread = std::make_unique<CThread>(this, std::move(worker));
  QObject::connect(FThread.get(), &QThread::finished, FDispatcher.get(), [this] { ThreadDone(); },
                   Qt::QueuedConnection);
  FThread->start();
  // A thread that could not be created is neither running nor finished.
  if (!FThread->isRunning() && !FThread->isFinished()) {
    FThread.reset();
    FBusy = false;
    ShowError(Msg("wavfile.wavfile_thread_start_failed", "Cannot start the worker thread."));
  }
}

void Twavefile::ThreadDone() {
  if (FDestroying || !FThread) return;
  FThread->wait();  // the body has returned; this only waits for the thread's exit
  const bool success = FThread->ReturnValue() == 1 && FSuccess;
  FThread.reset();
  // Handlers are the application's: nothing they raise may leave this event handler,
  // and one that fails never keeps the next step from running.
  auto guarded = [this](const std::function<void()>& Step) {
    try {
      Step();
    } catch (...) {
      const std::string text = MessageOf(std::current_exception());
      try {
        FServices.Messages->ShowError(text);
      } catch (...) {
      }
    }
  };
  const TSuccess ending = TraitsOf(FRequest.Operation)->Success;
  if (success) {
    FReady = true;
    if (ending == TSuccess::Loaded) {
      if (OnLoaded) guarded([this] { OnLoaded(this, true); });
    } else if (ending == TSuccess::Saved && FRequest.SaveWhole) {
      // Only a save of the whole document leaves nothing unsaved, and names the file
      // the document now stands for.
      FModified = false;
      SetSourceName(FRequest.SaveTarget);
    }
  }
  // The name of a file that did not load is dropped, so opening it again is not
  // refused as a file already loaded.
  if (!success && ending == TSuccess::Loaded) SetSourceName("");
  FProgress = 0;
  if (OnReady) guarded([this] { OnReady(this, true); });
  if (!success && !FErrorText.empty()) guarded([this] { ShowError(FErrorText); });
  FBusy = false;
}

void Twavefile::RunEdit(const TOperationRequest& Request, uint64_t NewDataBytes, const std::function<void()>& Work) {
  RunEdit(Request, [NewDataBytes] { return NewDataBytes; }, Work);
}

void Twavefile::RunEdit(const TOperationRequest& Request, const std::function<uint64_t()>& NewDataBytes,
                        const std::function<void()>& Work) {
  FReady = false;
  FProgress = 0;
  const std::string oldName = FSnapshotName;
  const TWavHeader oldHeader = FHeader;
  const uint32_t oldLength = FLength;
  const double oldDuration = FDuration;
  const uint32_t oldDataBytes = FDataBytes;
  const auto oldPeaks = Overview();
  const auto oldStorage = Storage();
  FBuiltOverview.reset();
  try {
    // Inside the roll-back: a history handler that fails here must not leave the
    // document without its ready mark.
    PushUndo();
    const uint64_t newBytes = NewDataBytes();
    NewStorage(newBytes);
    // Both sizes move by the change of data bytes; the total stays below 2 GB.
    const int64_t change = static_cast<int64_t>(newBytes) - static_cast<int64_t>(FDataBytes);
    TWavHeader header = FHeader;
    header.RiffSize = static_cast<uint32_t>(header.RiffSize + change);
    header.DataSize = static_cast<uint32_t>(header.DataSize + change);
    FHeader = header;
    FNewStorage->WriteHeader(header);
    Work();
    {
      std::lock_guard guard(FShareLock);
      TakeSizes();
    }
    CommitStorage();
    const TOperationTraits* traits = TraitsOf(Request.Operation);
    if (traits && traits->Progress == TCommitProgress::Full) FProgress = 100;
    if (FBuiltOverview) {
      PublishOverview(std::move(FBuiltOverview));
      FBuiltOverview.reset();
    } else {
      ScanPeaks();
    }
    FReady = true;
    DoHistoryChange();
  } catch (...) {
    FNewStorage.reset();
    FBuiltOverview.reset();
    FHeader = oldHeader;
    {
      std::lock_guard guard(FShareLock);
      FLength = oldLength;
      FDuration = oldDuration;
      FDataBytes = oldDataBytes;
    }
    // After the commit the current store is the new snapshot; the old store was kept
    // open for this, so the document is back on it without opening anything.
    PublishOverview(oldPeaks);
    if (Storage() != oldStorage) PublishStorage(oldStorage);
    if (FSnapshotName != oldName) DeleteSnapshotFile(FSnapshotName);
    FSnapshotName = oldName;
    FProgress = 0;
    FReady = true;
    throw;
  }
}
