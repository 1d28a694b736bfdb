// A document driven from the benchmarks: its operations run on its worker thread while
// a QEventLoop here waits for the ready event. Snapshots go to the folder given and are
// deleted with the document. Shared by the commands that start from a document (load,
// edit, save), with their common argument parsing.
#pragma once

#include <QEventLoop>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "engine/wavfile.h"

class TBenchDocument {
public:
  // Folder: where the document's snapshots go. The document decodes with the real
  // decoders; Services may add more (writers, MP3 settings); the message sink is ours.
  explicit TBenchDocument(const std::string& Folder, TDocumentServices Services = {});
  Twavefile& Doc() { return *FDoc; }

  // Runs Start and the event loop until the operation has ended; raises EError with
  // Name and the failure text the document reported. Returns the seconds from Start
  // to the ready event.
  double Run(const std::string& Name, const std::function<void()>& Start);
  // Loads Source into the document; the seconds from the entry point to ready.
  double Load(const std::string& Source);

private:
  class TSink;
  std::shared_ptr<TSink> FSink;
  std::unique_ptr<Twavefile> FDoc;
  QEventLoop FLoop;
};

// Runs Body and returns 0; an EError it raises fails the command (BenchFail) once Body
// has returned, so the document it made has deleted its snapshots first.
int RunOrFail(const std::function<void()>& Body);
// Copies the document's current snapshot to Name; raises EError.
void CopySnapshot(const Twavefile& Doc, const std::string& Name);
// A frame number, or BenchFail.
uint32_t ParseFrames(const std::string& Text);
// --range S E of Args, when given.
std::optional<std::pair<uint32_t, uint32_t>> RangeOption(const TBenchArgs& Args);
