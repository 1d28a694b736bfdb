/*
 * Wraps a document so that a benchmark can time one asynchronous operation. Run starts the
 * operation, blocks in a local event loop until the document's ready handler quits it, then turns
 * the first error the sink collected into an EError. The free helpers parse frame arguments and
 * copy the current snapshot.
 */
#include "bench_document.h"

#include <algorithm>
#include <filesystem>

#include "audio_io/audio_decoder.h"
#include "engine/messages.h"

// Collects the failure texts the document reports.
class TBenchDocument::TSink : public TMessageSink {
public:
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  std::vector<std::string> Errors;
};

TBenchDocument::TBenchDocument(const std::string& Folder, TDocumentServices Services)
    : FSink(std::make_shared<TSink>()) {
  // Any sink the caller passed is replaced, so that Run sees every reported failure.
  Services.Messages = FSink;
  if (!Services.Decoders) Services.Decoders = std::make_shared<TAudioDecoderFactory>();
  FDoc = std::make_unique<Twavefile>("", std::move(Services));
  FDoc->TempFolder = [Folder] { return Folder; };
  FDoc->OnReady = [this](Twavefile*, bool) { FLoop.quit(); };
}

double TBenchDocument::Run(const std::string& Name, const std::function<void()>& Start) {
  FSink->Errors.clear();
  TStopwatch watch;
  Start();
  // An operation that never started would not bring a ready event to end the loop below.
  if (!FDoc->Busy()) throw EError(Name + ": the operation did not start");
  FLoop.exec();  // left after the end handler, failure report included, has run
  const double seconds = watch.Seconds();
  // Only the first failure text is reported.
  if (!FSink->Errors.empty()) throw EError(Name + ": " + FSink->Errors.front());
  return seconds;
}

double TBenchDocument::Load(const std::string& Source) {
  return Run("load", [&] { FDoc->Load(Source); });
}

int RunOrFail(const std::function<void()>& Body) {
  std::string failure;
  try {
    Body();
  } catch (const EError& e) {
    failure = e.what();
  }
  // BenchFail is raised after the catch handler has finished, outside Body's frame.
  if (!failure.empty()) BenchFail(failure);
  return 0;
}

void CopySnapshot(const Twavefile& Doc, const std::string& Name) {
  std::error_code ec;
  const auto store = Doc.State().Storage;
  std::filesystem::copy_file(store ? store->FileName() : std::string(), Name, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) throw EError("cannot copy the snapshot to " + Name + ": " + ec.message());
}

uint32_t ParseFrames(const std::string& Text) {
  try {
    size_t used = 0;
    // Trailing characters or a value above UINT32_MAX are rejected, as are stoull's own
    // exceptions: "12x" stops at 2 of 3 characters and fails.
    const unsigned long long v = std::stoull(Text, &used);
    if (used == Text.size() && v <= UINT32_MAX) return static_cast<uint32_t>(v);
  } catch (const std::exception&) {
  }
  BenchFail("not a frame number: " + Text);
}

std::optional<std::pair<uint32_t, uint32_t>> RangeOption(const TBenchArgs& Args) {
  const auto it = std::find(Args.begin(), Args.end(), "--range");
  if (it == Args.end()) return std::nullopt;
  // Both S and E must follow "--range" in Args.
  if (Args.end() - it < 3) BenchFail("--range needs S and E");
  return std::make_pair(ParseFrames(*(it + 1)), ParseFrames(*(it + 2)));
}
