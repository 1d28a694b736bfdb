// Test support for the document: tiny snapshots written in code, a recording message
// sink, and a document whose events are written into one log in the order they fire.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/wavfile.h"
#include "testdir.h"

// Writes a snapshot of Samples (interleaved) into a new temporary file of Folder.
std::string WriteSnapshot(const std::string& Folder, uint16_t Channels, uint32_t Rate,
                          const std::vector<int16_t>& Samples);
std::vector<int16_t> SnapshotSamples(const std::string& Name);

// Services with only the message sink set.
inline TDocumentServices ServicesWith(std::shared_ptr<TMessageSink> Messages) {
  TDocumentServices services;
  services.Messages = std::move(Messages);
  return services;
}

class TLogSink : public TMessageSink {
public:
  explicit TLogSink(std::vector<std::string>& Log) : FLog(Log) {}
  void ShowError(const std::string& Text) override;
  Twavefile* Doc = nullptr;

private:
  std::vector<std::string>& FLog;
};

// A document on a private gate, with snapshots in Dir and every event logged as
// "history U R", "ready", "loaded" or "message TEXT", each followed by the busy and
// ready flags and the progress it saw (" busy=1 ready=0 progress=0").
struct TDocFixture {
  // Services: the document's services; the logging message sink is put in.
  explicit TDocFixture(TDocumentServices Services = {});
  // Waits (running the event loop) until the document is idle.
  bool WaitIdle(int Ms = 10000);
  // Opens Samples as the document and waits for its rescan; clears the log.
  void OpenSamples(uint16_t Channels, const std::vector<int16_t>& Samples, uint32_t Rate = 8000);
  // Starts a test worker under Operation that inverts the document inside the edit frame.
  void StartInvert();
  // The edit frame with Work and the current size.
  void StartEdit(std::function<void()> Work, int32_t Operation = opInvert);

  TTestDir Dir;
  TTestDir GateDir;
  std::vector<std::string> Log;
  std::shared_ptr<TLogSink> Sink;
  std::unique_ptr<Twavefile> Doc;
};
