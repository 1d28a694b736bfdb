// sonvarix-bench micro [Google Benchmark options]: small in-process benchmarks of the
// hot paths, run by Google Benchmark (results on standard error, as its report).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <filesystem>

#include "bench_common.h"
#include "largefile.h"

namespace {

void BM_GetSampleSequential(benchmark::State& state) {
  const std::string name = MakeTempFileName(std::filesystem::temp_directory_path().string());
  const uint32_t n = 1u << 22;
  {
    TLargeFile w(name, true, 44 + 2ull * n);
  }
  {
    TLargeFile f(name, false, 0);
    for (auto _ : state) {
      int64_t sum = 0;
      for (uint32_t k = 0; k < n; ++k) sum += f.GetSample(k);
      benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
  }
  unlink(name.c_str());
}
BENCHMARK(BM_GetSampleSequential)->Unit(benchmark::kMillisecond);

int MicroCommand(const TBenchArgs& Args) {
  std::vector<char*> argv;
  std::string self = "sonvarix-bench";
  argv.push_back(self.data());
  std::vector<std::string> copy = Args;
  for (auto& a : copy) argv.push_back(a.data());
  int argc = static_cast<int>(argv.size());
  benchmark::Initialize(&argc, argv.data());
  // Keep standard output for result lines only.
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

TBenchRegistrar Register("micro", "[benchmark options]", MicroCommand);

}  // namespace
