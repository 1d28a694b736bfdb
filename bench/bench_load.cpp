// sonvarix-bench load FILE [--keep SNAPSHOT]: decodes FILE into a snapshot beside it,
// with its peak overview and peaks, and opens the snapshot as a sample store, as a
// load does. --keep copies the snapshot to SNAPSHOT; the snapshot itself is deleted.
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "audio_decoder.h"
#include "bench_common.h"
#include "largefile.h"
#include "messages.h"

namespace {

int LoadCommand(const TBenchArgs& Args) {
  const TBenchArgs files = Positionals(Args, {"--keep"});
  if (files.size() != 1) BenchFail("load needs one source file");
  const std::string keep = OptionValue(Args, "--keep");
  std::string snapshot;
  // BenchFail exits at once: the snapshot is removed first.
  auto fail = [&snapshot](const std::string& Text) {
    if (!snapshot.empty()) unlink(snapshot.c_str());
    BenchFail(Text);
  };
  try {
    TStopwatch watch;
    snapshot = MakeTempFileName(FolderOfFile(files[0]));
    if (snapshot.empty()) BenchFail("cannot create a file beside " + files[0]);
    std::atomic<int32_t> progress{0};
    TAudioDecoder decoder(files[0], snapshot);
    if (!decoder.Ok() || !decoder.Decode(progress)) fail("cannot decode " + files[0]);
    if (decoder.DecodedBytes() >= DecodedBytesLimit) fail(files[0] + " decodes to 2 GB or more");
    TIndexData overview;
    decoder.Filter().GetOverview(overview);
    TChannelPeaks peaks;
    int32_t peak, peakDb;
    decoder.Filter().GetPeaks(peaks, peak, peakDb);
    TLargeFile store(snapshot, false, 0);
    TWavHeader header;
    store.ReadHeader(header);
    PrintResult("load", watch.Seconds());
    if (!keep.empty()) {
      std::error_code ec;
      std::filesystem::copy_file(snapshot, keep, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) fail("cannot copy the snapshot to " + keep + ": " + ec.message());
    }
  } catch (const EError& e) {
    fail(e.what());
  }
  unlink(snapshot.c_str());
  return 0;
}

TBenchRegistrar Register("load", "FILE [--keep SNAPSHOT]", LoadCommand);

}  // namespace
