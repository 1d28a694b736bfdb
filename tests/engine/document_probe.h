// The tests' view of the document's machinery: its private fields by reference, and
// its workers and runner, as the engine's own code reaches them. Only tests use it;
// the document befriends this one class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document_probe.h"
#include "engine/wavfile.h"
#include "wavfile_thread.h"

class TDocumentProbe {
public:
  explicit TDocumentProbe(Twavefile& Doc)
      : FUndoStack(Doc.FUndoStack),
        FRedoStack(Doc.FRedoStack),
        FHeader(Doc.FHeader),
        FSnapshotName(Doc.FSnapshotName),
        FThread(Doc.FThread),
        FErrorText(Doc.FErrorText),
        FRequest(Doc.FRequest),
        FNewStorage(Doc.FNewStorage),
        FSourceName(Doc.FSourceName),
        FModified(Doc.FModified),
        FSourceBits(Doc.FSourceBits),
        FDataBytes(Doc.FDataBytes),
        FChannels(Doc.FChannels),
        FSampleRate(Doc.FSampleRate),
        FLength(Doc.FLength),
        FDuration(Doc.FDuration),
        FProgress(Doc.FProgress),
        FReady(Doc.FReady),
        FDoc(Doc) {}

  TStack& FUndoStack;
  TStack& FRedoStack;
  TWavHeader& FHeader;
  std::string& FSnapshotName;
  std::unique_ptr<CThread>& FThread;
  std::string& FErrorText;
  // The running operation's request (the last one's once it has ended).
  Twavefile::TOperationRequest& FRequest;
  std::unique_ptr<TLargeFile>& FNewStorage;
  std::string& FSourceName;
  std::atomic<bool>& FModified;
  int32_t& FSourceBits;
  uint32_t& FDataBytes;
  uint16_t& FChannels;
  uint32_t& FSampleRate;
  uint32_t& FLength;
  double& FDuration;
  std::atomic<int32_t>& FProgress;
  std::atomic<bool>& FReady;

  // Runs Operation (a TWaveOperation, or a code of none) with no parameters.
  void StartOperation(int32_t Operation) {
    Twavefile::TOperationRequest request;
    request.Operation = Operation;
    FDoc.StartOperation(request);
  }
  void StartOperationForTest(int32_t Operation, std::function<void()> Worker) {
    FDoc.StartOperationForTest(Operation, std::move(Worker));
  }
  // The edit frame, its percent left where the work put it.
  void RunEdit(uint64_t NewDataBytes, const std::function<void()>& Work) {
    FDoc.RunEdit(Twavefile::TOperationRequest{}, NewDataBytes, Work);
  }
  void AdoptSnapshot(const std::string& Name) { FDoc.AdoptSnapshot(Name); }
  void ApplyHeader(const TWavHeader& Header) { FDoc.ApplyHeader(Header); }
  void DoScanPeaks() { FDoc.ScanPeaks(); }
  std::shared_ptr<TLargeFile> Storage() const { return FDoc.Storage(); }
  void PublishStorage(std::shared_ptr<TLargeFile> Storage) { FDoc.PublishStorage(std::move(Storage)); }
  void PublishOverview(std::shared_ptr<const TPeakOverview> Overview) { FDoc.PublishOverview(std::move(Overview)); }
  int32_t Mp3BitrateAt(int32_t Index) const { return FDoc.Mp3BitrateAt(Index); }

  // Worker threads left waiting at the playback gate at shut-down, not yet deleted.
  static int AbandonedThreads() { return CThread::AbandonedThreads(); }

private:
  Twavefile& FDoc;
};

// The probe of Doc, for a single look: Probe(*fx.Doc).FSnapshotName.
inline TDocumentProbe Probe(Twavefile& Doc) { return TDocumentProbe(Doc); }
