#include "engine/wavfile.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/messages.h"
#include "wavfile_thread.h"

namespace {

class TStderrSink : public TMessageSink {
public:
  void ShowError(const std::string& Text) override { std::fprintf(stderr, "%s\n", Text.c_str()); }
};

// A header the document can take: channels, a rate, and sizes that cover the header.
bool HeaderUsable(const TWavHeader& Header) {
  return Header.Channels != 0 && Header.SampleRate != 0 && Header.RiffSize >= RiffHeaderBytes;
}

// Opens the snapshot Name read-only and reads its header; refuses a header that
// ApplyHeader would refuse, or one that promises more samples than the file holds.
std::shared_ptr<TLargeFile> OpenSnapshotStore(const std::string& Name, TWavHeader& Header) {
  auto store = std::make_shared<TLargeFile>(Name, false, 0);
  store->ReadHeader(Header);
  if (!HeaderUsable(Header) || (Header.RiffSize - RiffHeaderBytes) / 2 > store->SampleCount()) {
    RaiseInvalidHeader();
  }
  return store;
}

}  // namespace

void RaiseInvalidHeader() {
  RaiseMsg("wavfile.wavfile_invalid_header", "Invalid WAV file: bad channel count, sample rate or size.");
}

void RaiseBadRange() {
  RaiseMsg("wavfile.wavfile_bad_range", "The range lies outside the audio data.");
}

std::string NoDocumentText() { return Msg("wavfile.wavfile_no_document", "No audio file is loaded."); }

void CheckRange(uint32_t Start, uint32_t End, uint32_t Length, bool Ordered) {
  if (Start > Length || End > Length || (Ordered && Start > End)) RaiseBadRange();
}

void InitPcmFormat(TWaveFormatEx& Format, uint32_t SampleRate, uint16_t Channels, uint16_t BitsPerSample) {
  Format.wFormatTag = 1;
  Format.nChannels = Channels;
  Format.wBitsPerSample = BitsPerSample;
  Format.nBlockAlign = static_cast<uint16_t>((BitsPerSample / 8) * Channels);
  Format.nSamplesPerSec = SampleRate;
  Format.nAvgBytesPerSec = Format.nBlockAlign * SampleRate;
  Format.cbSize = 0;
}

Twavefile::Twavefile(const std::string& GatePath, TDocumentServices Services)
    : FPlayEvent(GatePath),
      FDispatcher(std::make_unique<QObject>()),
      FServices(std::move(Services)) {
  if (!FServices.Messages) FServices.Messages = std::make_shared<TStderrSink>();
  FState.Overview = std::make_shared<TPeakOverview>();
}

Twavefile::~Twavefile() {
  FDestroying = true;
  // At shut-down an operation may still run. A worker still waiting at the playback
  // gate (another instance plays) is left behind: it will never run. One that has
  // begun is let finish (its calls to this thread still need to be served) before the
  // files go.
  if (FThread && FThread->isRunning() && FThread->Abandon()) {
    // A running QThread may not be deleted: it deletes itself once it has ended.
    CThread* thread = FThread.release();
    QObject::disconnect(thread, nullptr, FDispatcher.get(), nullptr);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) thread->deleteLater();
  }
  while (FThread && !FThread->wait(10)) QCoreApplication::processEvents();
  FThread.reset();
  ReleaseFiles();
}

void Twavefile::ReleaseFiles() {
  PublishStorage(nullptr);
  FNewStorage.reset();
  FRedoStack.Clear([this](const std::string& n) { return KeepFile(FRedoStack, n); });
  FUndoStack.Clear([this](const std::string& n) { return KeepFile(FUndoStack, n); });
  DeleteSnapshotFile(FSnapshotName);
  FSnapshotName.clear();
}

bool Twavefile::KeepFile(const TStack& Clearing, const std::string& Name) const {
  if (Name == FSnapshotName) return true;
  const TStack& other = &Clearing == &FUndoStack ? FRedoStack : FUndoStack;
  return other.Contains(Name);
}

TDocumentState Twavefile::State() const {
  std::lock_guard guard(FShareLock);
  return FState;
}

std::shared_ptr<TLargeFile> Twavefile::Storage() const {
  std::lock_guard guard(FShareLock);
  return FState.Storage;
}

std::shared_ptr<const TPeakOverview> Twavefile::Overview() const {
  std::lock_guard guard(FShareLock);
  return FState.Overview;
}

TDocumentInfo Twavefile::Info() const {
  std::lock_guard guard(FShareLock);
  TDocumentInfo info;
  info.SourceName = FSourceName;
  info.SourceBits = FSourceBits;
  if (FState.Storage) {
    info.Channels = FChannels;
    info.SampleRate = FSampleRate;
    info.Length = FLength;
    info.Duration = FDuration;
    info.DataBytes = FDataBytes;
  }
  info.Peak = FState.Overview->FPeak;
  info.PeakDb = FState.Overview->FPeakDb;
  return info;
}

void Twavefile::SetSourceName(const std::string& Name) {
  std::lock_guard guard(FShareLock);
  FSourceName = Name;
}

void Twavefile::PublishStorage(std::shared_ptr<TLargeFile> Storage) {
  const bool open = Storage != nullptr;
  // The old store is released (its file closed) outside the lock, so a reader never
  // waits for that.
  {
    std::lock_guard guard(FShareLock);
    FState.Storage.swap(Storage);
    FState.Channels = open ? FChannels : 0;
    FState.SampleRate = open ? FSampleRate : 0;
    FState.Length = open ? FLength : 0;
  }
  Storage.reset();
}

void Twavefile::PublishOverview(std::shared_ptr<const TPeakOverview> Overview) {
  if (!Overview) Overview = std::make_shared<TPeakOverview>();
  {
    std::lock_guard guard(FShareLock);
    FState.Overview.swap(Overview);
  }
  Overview.reset();
}

void Twavefile::RequireSnapshot() const {
  if (!Storage() || FSnapshotName.empty()) throw EError(NoDocumentText());
}

void Twavefile::StartCode(int32_t Operation) {
  TOperationRequest request;
  request.Operation = Operation;
  StartOperation(request);
}

void Twavefile::Load(const std::string& FileName) {
  if (FBusy) return;
  Close();
  // The source file's permissions and attributes are left as they are. The name is the
  // document's from the start (a failed load drops it again).
  SetSourceName(FileName);
  TOperationRequest request;
  request.Operation = opLoad;
  request.LoadSource = FileName;
  StartOperation(request);
}

void Twavefile::StartOnRange(int32_t Operation, uint32_t Start, uint32_t End) {
  TOperationRequest request;
  request.Operation = Operation;
  request.Start = Start;
  request.End = End;
  StartOperation(request);
}

void Twavefile::Paste(uint32_t Pos) {
  TOperationRequest request;
  request.Operation = opPaste;
  request.Start = Pos;
  StartOperation(request);
}

void Twavefile::InsertSilence(uint32_t Pos, uint32_t Frames) {
  TOperationRequest request;
  request.Operation = opInsertSilence;
  request.Start = Pos;
  request.SilenceFrames = Frames;
  StartOperation(request);
}

void Twavefile::Delete(uint32_t Start, uint32_t End) { StartOnRange(opDelete, Start, End); }

void Twavefile::Cut(uint32_t Start, uint32_t End) { StartOnRange(opCut, Start, End); }

void Twavefile::Copy(uint32_t Start, uint32_t End) { StartOnRange(opCopy, Start, End); }

void Twavefile::FadeIn(uint32_t Start, uint32_t End) { StartOnRange(opFadeIn, Start, End); }

void Twavefile::FadeOut(uint32_t Start, uint32_t End) { StartOnRange(opFadeOut, Start, End); }

void Twavefile::Normalize(int32_t Percent) {
  TOperationRequest request;
  request.Operation = opNormalize;
  request.NormalizePercent = Percent;
  StartOperation(request);
}

void Twavefile::Reverse() { StartCode(opReverse); }

void Twavefile::Invert() { StartCode(opInvert); }

void Twavefile::Amplify(int32_t Percent, uint32_t Start, uint32_t End) {
  TOperationRequest request;
  request.Operation = opAmplify;
  request.Start = Start;
  request.End = End;
  request.AmplifyPercent = Percent;
  StartOperation(request);
}

bool Twavefile::SaveRange(const std::string& FileName, uint32_t Start, uint32_t End) {
  TOperationRequest request;
  request.SaveTarget = FileName;
  request.Start = Start;
  request.End = End;
  request.SaveWhole = false;
  return StartSave(std::move(request));
}

bool Twavefile::Save() { return SaveAs(FSourceName); }

bool Twavefile::SaveAs(const std::string& FileName) {
  if (FBusy) return false;  // the worker may be changing FLength
  TOperationRequest request;
  request.SaveTarget = FileName;
  request.Start = 0;
  request.End = FLength;
  request.SaveWhole = true;
  return StartSave(std::move(request));
}

void Twavefile::ApplyHeader(const TWavHeader& Header) {
  if (!HeaderUsable(Header)) RaiseInvalidHeader();
  FHeader = Header;
  if (Header.FormatTag != 1) FBadFormat = true;
  std::lock_guard guard(FShareLock);
  FChannels = Header.Channels;
  FSampleRate = Header.SampleRate;
  TakeSizes();
}

void Twavefile::TakeSizes() {
  FDataBytes = FHeader.RiffSize - RiffHeaderBytes;
  FLength = FDataBytes / (2u * FChannels);
  FDuration = static_cast<double>(FLength) / FSampleRate;
}

void Twavefile::PushUndo() {
  FUndoStack.Push(FSnapshotName);
  FRedoStack.Clear([this](const std::string& n) { return KeepFile(FRedoStack, n); });
  FModified = true;
  DoHistoryChange();
}

void Twavefile::NewStorage(uint64_t Bytes) {
  CheckSnapshotBytes(Bytes);  // refused before any file exists
  FSnapshotName = MakeTempFileName(FTempFolder);
  if (FSnapshotName.empty()) throw EError(TempFileFailureText(errno));
  FNewStorage = std::make_unique<TLargeFile>(FSnapshotName, true, Bytes + WavHeaderSize);
}

void Twavefile::CommitStorage() {
  // The new snapshot is opened before the writable store goes, so the published store
  // passes from the old snapshot to the new one without a moment of none.
  auto store = std::make_shared<TLargeFile>(FSnapshotName, false, 0);
  FNewStorage.reset();
  PublishStorage(std::move(store));
}

void Twavefile::Close() {
  if (FBusy) return;
  FReady = false;
  PublishStorage(nullptr);
  SetSourceName("");
  FModified = false;
  ReleaseFiles();
}

void Twavefile::Undo() { StepHistory(FUndoStack, FRedoStack); }

void Twavefile::Redo() { StepHistory(FRedoStack, FUndoStack); }

void Twavefile::StepHistory(TStack& From, TStack& To) {
  if (FBusy || From.IsEmpty()) return;
  TWavHeader header{};
  auto store = OpenSnapshotStore(From.Top(), header);  // refused before the stacks move
  To.Push(FSnapshotName);
  From.Pop(FSnapshotName);
  ApplyHeader(header);
  PublishStorage(std::move(store));
  // Counts as a change even when it returns to the state last saved.
  FModified = true;
  StartCode(opScanPeaks);
  DoHistoryChange();
}

void Twavefile::AdoptSnapshot(const std::string& Name) {
  TWavHeader header{};
  auto store = OpenSnapshotStore(Name, header);
  ApplyHeader(header);
  FSnapshotName = Name;
  PublishStorage(std::move(store));
}

bool Twavefile::OpenSnapshot(const std::string& Name) {
  if (FBusy) return false;
  Close();
  AdoptSnapshot(Name);
  StartCode(opScanPeaks);
  return true;
}
