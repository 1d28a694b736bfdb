// A document kept busy by an operation whose worker reports nothing and blocks until
// the test releases it. For test programs that link the engine.
#pragma once

#include <cstdint>
#include <memory>

#include "document_probe.h"
#include "engine/wavfile.h"
#include "latch.h"

class TBusyDocument {
public:
  // Starts the blocking worker under Operation; Doc must be idle.
  explicit TBusyDocument(Twavefile& Doc, int32_t Operation = opCopy) : FRelease(std::make_shared<TLatch>()) {
    // The worker shares the latch, so one that outlives this object never reads a freed one.
    Probe(Doc).StartOperationForTest(Operation, [release = FRelease] { release->Wait(); });
  }
  // A test that stops early still lets the worker end.
  ~TBusyDocument() { Release(); }
  TBusyDocument(const TBusyDocument&) = delete;
  TBusyDocument& operator=(const TBusyDocument&) = delete;

  // Lets the worker return; the document becomes idle once its event loop runs.
  void Release() { FRelease->Open(); }

private:
  std::shared_ptr<TLatch> FRelease;
};
