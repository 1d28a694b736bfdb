/*
 * Builds tiny snapshot files from sample vectors and reads their samples back. It also wires a
 * document into a fixture whose events all land in one shared log, each tagged with the busy,
 * ready and progress state seen when it fired. The constructor installs the logging sink before
 * the document exists, then points the sink back at the document. OpenSamples waits for the rescan
 * and clears the log, so a test sees only its own events. StartEdit and StartInvert run a test
 * worker through the document's edit frame at the current data size.
 */
#include "document_support.h"

#include <cstring>

#include "document_probe.h"
#include "engine/effects.h"
#include "engine/largefile.h"

std::string WriteSnapshot(const std::string& Folder, uint16_t Channels, uint32_t Rate,
                          const std::vector<int16_t>& Samples) {
  const std::string name = MakeTempFileName(Folder);
  // The data size is 2 bytes per sample, so 4 samples give a header declaring 8 bytes.
  const TWavHeader header = MakeWavHeader(Channels, Rate, static_cast<uint32_t>(2 * Samples.size()));
  std::vector<uint8_t> bytes(sizeof header + 2 * Samples.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  // An empty document writes only the header.
  if (!Samples.empty()) std::memcpy(bytes.data() + sizeof header, Samples.data(), 2 * Samples.size());
  WriteFileBytes(name, bytes);
  return name;
}

std::vector<int16_t> SnapshotSamples(const std::string& Name) {
  const std::vector<uint8_t> bytes = ReadFileBytes(Name);
  // The sample count comes from the bytes past the header, so the file must hold at least a
  // header; an odd trailing byte is dropped.
  std::vector<int16_t> samples((bytes.size() - WavHeaderSize) / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + WavHeaderSize, 2 * samples.size());
  return samples;
}

namespace {

std::string State(const Twavefile* Doc) {
  return " busy=" + std::to_string(Doc->Busy()) + " ready=" + std::to_string(Doc->Ready()) +
         " progress=" + std::to_string(Doc->Progress());
}

}  // namespace

void TLogSink::ShowError(const std::string& Text) { FLog.push_back("message " + Text + State(Doc)); }

TDocFixture::TDocFixture(TDocumentServices Services) : Sink(std::make_shared<TLogSink>(Log)) {
  // Any message sink in the given services is replaced by the logging one.
  Services.Messages = Sink;
  Doc = std::make_unique<Twavefile>(GateDir.File("gate.lock"), std::move(Services));
  // Set only after the document exists, because State reads the busy, ready and progress flags
  // through this pointer.
  Sink->Doc = Doc.get();
  Doc->TempFolder = [this] { return Dir.Folder(); };
  Doc->OnHistoryChange = [this](Twavefile* d, bool u, bool r) {
    Log.push_back("history " + std::to_string(u) + " " + std::to_string(r) + State(d));
  };
  Doc->OnReady = [this](Twavefile* d, bool) { Log.push_back("ready" + State(d)); };
  Doc->OnLoaded = [this](Twavefile* d, bool) { Log.push_back("loaded" + State(d)); };
}

bool TDocFixture::WaitIdle(int Ms) {
  return QTest::qWaitFor([this] { return !Doc->Busy(); }, Ms);
}

void TDocFixture::OpenSamples(uint16_t Channels, const std::vector<int16_t>& Samples, uint32_t Rate) {
  ASSERT_TRUE(Doc->OpenSnapshot(WriteSnapshot(Dir.Folder(), Channels, Rate, Samples)));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Doc->Ready());
  Log.clear();
}

void TDocFixture::StartEdit(std::function<void()> Work, int32_t Operation) {
  Twavefile* doc = Doc.get();
  // The worker sizes the new storage at the current FDataBytes, so the edit it runs must keep the
  // data size unchanged.
  Probe(*Doc).StartOperationForTest(Operation, [doc, Work] { Probe(*doc).RunEdit(Probe(*doc).FDataBytes, Work); });
}

void TDocFixture::StartInvert() {
  Twavefile* doc = Doc.get();
  StartEdit([doc] {
    auto src = Probe(*doc).Storage();
    std::vector<int16_t> samples(src->SampleCount());
    src->ReadExactly(samples.data(), 0, src->SampleCount());
    Invert(samples.data(), samples.size());
    // Writes into the new storage that the edit frame prepared, not into the storage it reads.
    Probe(*doc).FNewStorage->WriteBlock(samples.data(), 0, src->SampleCount());
  });
}
