// A document driven from the command line: runs one operation at a time through the
// event loop and turns its reported failure into an EError. Shared by the commands that
// start from a document (edit, save).
#pragma once

#include <QEventLoop>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "wavfile.h"

// Collects the failure texts the document reports.
class TBenchSink : public TMessageSink {
public:
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  std::vector<std::string> Errors;
};

class TBenchDocument {
public:
  // Snapshots go to Folder; Services get the document's sink as their message sink.
  explicit TBenchDocument(const std::string& Folder, TDocumentServices Services = {});
  Twavefile& Doc() { return *FDoc; }

  // Runs Start and the event loop until the operation has ended; fails the command
  // (EError) with Name's failure text. Returns the seconds from Start to the ready event.
  double Run(const std::string& Name, const std::function<void()>& Start);

private:
  std::shared_ptr<TBenchSink> FSink;
  std::unique_ptr<Twavefile> FDoc;
  QEventLoop FLoop;
};

// Refuses (BenchFail) anything but a 16-bit PCM WAV with the 44-byte header and exactly
// its data.
void CheckPlainWav(const std::string& Name);
// A frame number, or BenchFail.
uint32_t ParseFrames(const std::string& Text);
// --range S E of Args, when given.
std::optional<std::pair<uint32_t, uint32_t>> RangeOption(const TBenchArgs& Args);
// Copies the plain WAV File (untimed) into a first snapshot beside it and makes it the
// document; raises EError. The document deletes the snapshot with the rest of its files.
void OpenPlainWav(TBenchDocument& Bench, const std::string& File);
