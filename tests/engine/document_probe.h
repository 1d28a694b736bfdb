// The tests' view of the document's machinery: its private fields by reference, and
// its workers and runner, as the engine's own code reaches them. Only tests use it;
// the document befriends this one class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "wavfile.h"
#include "wavfile_thread.h"
#include "document_probe.h"

class TDocumentProbe {
public:
  explicit TDocumentProbe(Twavefile& Doc)
      : FUndoStack(Doc.FUndoStack),
        FRedoStack(Doc.FRedoStack),
        FHeader(Doc.FHeader),
        FSnapshotName(Doc.FSnapshotName),
        FAmplifyPercent(Doc.FAmplifyPercent),
        FStart(Doc.FStart),
        FEnd(Doc.FEnd),
        FSilenceFrames(Doc.FSilenceFrames),
        FSaveTarget(Doc.FSaveTarget),
        FNormalizePercent(Doc.FNormalizePercent),
        FThread(Doc.FThread),
        FErrorText(Doc.FErrorText),
        FOperation(Doc.FOperation),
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
        FSaveFormat(Doc.FSaveFormat),
        FMp3Settings(Doc.FMp3Settings),
        FReady(Doc.FReady),
        FDoc(Doc) {}

  TStack& FUndoStack;
  TStack& FRedoStack;
  TWavHeader& FHeader;
  std::string& FSnapshotName;
  int32_t& FAmplifyPercent;
  uint32_t& FStart;
  uint32_t& FEnd;
  uint32_t& FSilenceFrames;
  std::string& FSaveTarget;
  int32_t& FNormalizePercent;
  std::unique_ptr<CThread>& FThread;
  std::string& FErrorText;
  int32_t& FOperation;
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
  TWaveFormatEx& FSaveFormat;
  TMP3Settings& FMp3Settings;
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
  void RunEdit(uint64_t NewDataBytes, const std::function<void()>& Work) { FDoc.RunEdit(NewDataBytes, Work); }
  void AdoptSnapshot(const std::string& Name) { FDoc.AdoptSnapshot(Name); }
  void ApplyHeader(const TWavHeader& Header) { FDoc.ApplyHeader(Header); }
  void DoScanPeaks() { FDoc.DoScanPeaks(); }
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
