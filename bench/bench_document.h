// A document driven from the benchmarks: its operations run on its worker thread while
// a QEventLoop here waits for the ready event. Snapshots go to the folder given and are
// deleted with the document.
#pragma once

#include <QEventLoop>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wavfile.h"

class TBenchDocument {
public:
  // Folder: where the document's snapshots go. The document decodes with the real
  // decoders.
  explicit TBenchDocument(const std::string& Folder);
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
