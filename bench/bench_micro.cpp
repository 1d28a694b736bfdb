// sonvarix-bench micro [Google Benchmark options]: small in-process benchmarks of the
// hot paths, run by Google Benchmark (results on standard error, as its report).
#include <benchmark/benchmark.h>

#include <iostream>
#include <vector>

#include "bench_common.h"
#include "engine/effects.h"

namespace {

// The edit kernels on one 1 MiB block of stereo samples.
template <class F>
void RunKernel(benchmark::State& state, F&& Kernel) {
  std::vector<int16_t> block(1u << 19), other(block.size());
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i * 7919);
  for (auto _ : state) {
    Kernel(block.data(), other.data(), block.size());
    benchmark::DoNotOptimize(block.data());
    benchmark::DoNotOptimize(other.data());
  }
  state.SetItemsProcessed(state.iterations() * block.size());
}
void BM_ScaleTruncated(benchmark::State& s) { RunKernel(s, [](int16_t* b, int16_t*, size_t n) { ScaleTruncated(b, n, 1.5f); }); }
void BM_Invert(benchmark::State& s) { RunKernel(s, [](int16_t* b, int16_t*, size_t n) { Invert(b, n); }); }
void BM_FadeFrames(benchmark::State& s) {
  RunKernel(s, [](int16_t* b, int16_t*, size_t n) { FadeFrames(b, n / 2, 2, 1000, FadeStep(1 << 30), true); });
}
void BM_ReverseFrames(benchmark::State& s) { RunKernel(s, [](int16_t* b, int16_t*, size_t n) { ReverseFrames(b, n / 2, 2); }); }
void BM_SampleMap(benchmark::State& s) {
  const TSampleMap map = TSampleMap::Rounded(0.999);
  RunKernel(s, [&map](int16_t* b, int16_t*, size_t n) { map.Apply(b, n); });
}
BENCHMARK(BM_SampleMap);
BENCHMARK(BM_ScaleTruncated);
BENCHMARK(BM_Invert);
BENCHMARK(BM_FadeFrames);
BENCHMARK(BM_ReverseFrames);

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
