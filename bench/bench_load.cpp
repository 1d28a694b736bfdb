// sonvarix-bench load FILE [--keep SNAPSHOT]: the document's load of FILE, timed from
// the entry point to the ready event: decoding into a snapshot beside FILE, with its
// peak overview and peaks. --keep copies the snapshot to SNAPSHOT; the snapshot itself
// is deleted with the document.
#include <filesystem>

#include "bench_common.h"
#include "bench_document.h"
#include "messages.h"

namespace {

int LoadCommand(const TBenchArgs& Args) {
  const TBenchArgs files = Positionals(Args, {"--keep"});
  if (files.size() != 1) BenchFail("load needs one source file");
  const std::string keep = OptionValue(Args, "--keep");
  // Failures are raised inside, so the document deletes its snapshot before the exit.
  std::string failure;
  try {
    TBenchDocument bench(FolderOfFile(files[0]));
    PrintResult("load", bench.Load(files[0]));
    if (!keep.empty()) {
      std::error_code ec;
      std::filesystem::copy_file(bench.Doc().FSnapshotName, keep, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) throw EError("cannot copy the snapshot to " + keep + ": " + ec.message());
    }
  } catch (const EError& e) {
    failure = e.what();
  }
  if (!failure.empty()) BenchFail(failure);
  return 0;
}

TBenchRegistrar Register("load", "FILE [--keep SNAPSHOT]", LoadCommand);

}  // namespace
