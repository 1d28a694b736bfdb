#include "bench_document.h"

#include "audio_decoder.h"
#include "bench_common.h"
#include "messages.h"

// Collects the failure texts the document reports.
class TBenchDocument::TSink : public TMessageSink {
public:
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  std::vector<std::string> Errors;
};

TBenchDocument::TBenchDocument(const std::string& Folder) : FSink(std::make_shared<TSink>()) {
  TDocumentServices services = ServicesWith(FSink);
  services.Decoders = std::make_shared<TAudioDecoderFactory>();
  FDoc = std::make_unique<Twavefile>("", std::move(services));
  FDoc->TempFolder = [Folder] { return Folder; };
  FDoc->OnReady = [this](Twavefile*, bool) { FLoop.quit(); };
}

double TBenchDocument::Run(const std::string& Name, const std::function<void()>& Start) {
  FSink->Errors.clear();
  TStopwatch watch;
  Start();
  if (!FDoc->FBusy) throw EError(Name + ": the operation did not start");
  FLoop.exec();  // left after the end handler, failure report included, has run
  const double seconds = watch.Seconds();
  if (!FSink->Errors.empty()) throw EError(Name + ": " + FSink->Errors.front());
  return seconds;
}

double TBenchDocument::Load(const std::string& Source) {
  return Run("load", [&] { FDoc->Load(Source); });
}
