#include "bench_document.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "messages.h"

TBenchDocument::TBenchDocument(const std::string& Folder, TDocumentServices Services)
    : FSink(std::make_shared<TBenchSink>()) {
  Services.Messages = FSink;
  FDoc = std::make_unique<Twavefile>("", std::move(Services));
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

void CheckPlainWav(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  TWavHeader h{};
  if (!in.read(reinterpret_cast<char*>(&h), sizeof h)) BenchFail(Name + ": not a WAV file with a 44-byte header");
  std::error_code ec;
  const auto size = std::filesystem::file_size(Name, ec);
  if (ec || std::memcmp(h.RiffId, "RIFF", 4) != 0 || std::memcmp(h.WaveId, "WAVE", 4) != 0 ||
      std::memcmp(h.FmtId, "fmt ", 4) != 0 || h.FmtSize != 16 || h.FormatTag != 1 || h.BitsPerSample != 16 ||
      h.Channels < 1 || h.Channels > 8 || h.SampleRate == 0 || std::memcmp(h.DataId, "data", 4) != 0 ||
      h.RiffSize != h.DataSize + 36 || size != uint64_t{h.DataSize} + WavHeaderSize) {
    BenchFail(Name + ": not a 16-bit PCM WAV file with the plain 44-byte header");
  }
}

uint32_t ParseFrames(const std::string& Text) {
  try {
    size_t used = 0;
    const unsigned long long v = std::stoull(Text, &used);
    if (used == Text.size() && v <= UINT32_MAX) return static_cast<uint32_t>(v);
  } catch (const std::exception&) {
  }
  BenchFail("not a frame number: " + Text);
}

std::optional<std::pair<uint32_t, uint32_t>> RangeOption(const TBenchArgs& Args) {
  const auto it = std::find(Args.begin(), Args.end(), "--range");
  if (it == Args.end()) return std::nullopt;
  if (Args.end() - it < 3) BenchFail("--range needs S and E");
  return std::make_pair(ParseFrames(*(it + 1)), ParseFrames(*(it + 2)));
}

void OpenPlainWav(TBenchDocument& Bench, const std::string& File) {
  Twavefile& doc = Bench.Doc();
  const std::string first = MakeTempFileName(FolderOfFile(File));
  if (first.empty()) throw EError("cannot create a snapshot beside " + File);
  std::error_code ec;
  std::filesystem::copy_file(File, first, std::filesystem::copy_options::overwrite_existing, ec);
  try {
    if (ec) throw EError("cannot copy " + File + ": " + ec.message());
    Bench.Run("open", [&] { doc.OpenSnapshot(first); });
  } catch (...) {
    if (doc.FSnapshotName != first) std::filesystem::remove(first, ec);
    throw;
  }
}
