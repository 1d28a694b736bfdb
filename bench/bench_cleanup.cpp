// sonvarix-bench cleanup FOLDER: what a start does for its temporary folder FOLDER:
// removes the files that the owner files of ended instances list there, and those owner
// files. bench/plant-leftovers.py plants such leftovers (and foreign files) beforehand;
// the planting is never timed.
#include "bench_common.h"
#include "engine/tempowners.h"

namespace {

int CleanupCommand(const TBenchArgs& Args) {
  const TBenchArgs folders = Positionals(Args, {});
  if (folders.size() != 1) BenchFail("cleanup needs one folder");
  TStopwatch watch;
  if (!RemoveTempLeftovers(folders[0])) BenchFail("cannot read " + folders[0]);
  PrintResult("cleanup", watch.Seconds());
  return 0;
}

TBenchRegistrar Register("cleanup", "FOLDER", CleanupCommand);

}  // namespace
