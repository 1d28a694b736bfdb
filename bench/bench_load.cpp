// sonvarix-bench load FILE [--keep SNAPSHOT]: the document's load of FILE, timed from
// the entry point to the ready event: decoding into a snapshot beside FILE, with its
// peak overview and peaks. --keep copies the snapshot to SNAPSHOT; the snapshot itself
// is deleted with the document.
#include "bench_common.h"
#include "bench_document.h"
#include "engine/fileio.h"
#include "engine/messages.h"

namespace {

int LoadCommand(const TBenchArgs& Args) {
  const TBenchArgs files = Positionals(Args, {"--keep"});
  if (files.size() != 1) BenchFail("load needs one source file");
  const std::string keep = OptionValue(Args, "--keep");
  return RunOrFail([&] {
    TBenchDocument bench(FolderOf(files[0]));
    PrintResult("load", bench.Load(files[0]));
    if (!keep.empty()) CopySnapshot(bench.Doc(), keep);
  });
}

TBenchRegistrar Register("load", "FILE [--keep SNAPSHOT]", LoadCommand);

}  // namespace
