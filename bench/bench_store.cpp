// sonvarix-bench store FILE: sequential throughput of the sample store over the
// snapshot FILE by blocks, beside a plain memcpy of its size.
// The writable copy is made beside FILE and deleted afterwards.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_common.h"
#include "engine/fileio.h"
#include "engine/largefile.h"
#include "engine/messages.h"

namespace {

// Samples per block: at two bytes a sample, each read or write step moves 1 MiB.
constexpr uint32_t BlockSamples = 1u << 19;  // 1 MiB

int StoreCommand(const TBenchArgs& Args) {
  const TBenchArgs files = Positionals(Args, {});
  if (files.size() != 1) BenchFail("store needs one snapshot file");
  try {
    TLargeFile src(files[0], false, 0);
    const uint32_t n = src.SampleCount();
    std::vector<int16_t> block(BlockSamples);
    {
      TStopwatch watch;
      // Reads the snapshot in whole blocks; for example, n = 600000 gives two reads, at 0 and
      // 524288.
      for (uint32_t k = 0; k < n; k += BlockSamples) {
        src.ReadBlock(block.data(), k, BlockSamples);
        // Keeps the reads from being dropped as unused.
        benchmark::DoNotOptimize(block.data());
      }
      PrintResult("store_readblock", watch.Seconds());
    }
    const std::string name = MakeTempFileName(FolderOf(files[0]));
    if (name.empty()) BenchFail("cannot create a file beside " + files[0]);
    // Deletes the temporary file when the try block is left, also when an EError is thrown.
    struct Remove {
      std::string name;
      ~Remove() { unlink(name.c_str()); }
    } remove{name};
    {
      TStopwatch watch;
      // Sized for the WAV header plus two bytes a sample; every block position receives the
      // last-read block, so only writing is timed.
      TLargeFile dst(name, true, WavHeaderSize + 2ull * n);
      for (uint32_t k = 0; k < n; k += BlockSamples) dst.WriteBlock(block.data(), k, BlockSamples);
      PrintResult("store_writeblock", watch.Seconds());
    }
    {
      TStopwatch watch;
      // Reopens the same temporary file, so the copy writes over the previous pass's data.
      TLargeFile dst(name, true, WavHeaderSize + 2ull * n);
      dst.CopyFrom(&src, 0, 0, n);
      PrintResult("store_copyfrom", watch.Seconds());
    }
    {
      // Both buffers are filled before timing starts, so first-touch page faults stay out of the
      // timed memcpy.
      std::unique_ptr<char[]> from(new char[2ull * n + 1]), to(new char[2ull * n + 1]);
      std::memset(from.get(), 1, 2ull * n + 1);
      std::memset(to.get(), 0, 2ull * n + 1);
      TStopwatch watch;
      std::memcpy(to.get(), from.get(), 2ull * n);
      benchmark::DoNotOptimize(to.get());
      PrintResult("memcpy", watch.Seconds());
    }
  } catch (const EError& e) {
    BenchFail(e.what());
  }
  return 0;
}

TBenchRegistrar Register("store", "FILE", StoreCommand);

}  // namespace
