// sonvarix-bench edit OP FILE [--param N] [--range S E] [--out RESULT]: one document
// operation on FILE, timed from the entry point's call to the ready event. FILE must be
// a 16-bit PCM WAV with the plain 44-byte header; it is copied (untimed) into a first
// snapshot beside it, and every snapshot the run makes lands in FILE's folder and is
// deleted at the end. --out copies the resulting snapshot.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "bench_document.h"
#include "messages.h"

namespace {

struct TEditParams {
  std::optional<int64_t> Param;  // --param N
  std::optional<std::pair<uint32_t, uint32_t>> Range;  // --range S E
};

// One benchmarked operation: Prepare runs untimed (it may start operations of its own
// and wait for them); Start calls the entry point that is timed.
struct TEditOp {
  const char* Name;
  std::function<void(Twavefile& Doc, const TEditParams& Params)> Prepare;
  std::function<void(Twavefile& Doc, const TEditParams& Params)> Start;
};

void RunInvertFirst(Twavefile& Doc, TBenchDocument& Bench) {
  Bench.Run("invert", [&] { Doc.Invert(); });
}

// The operations. Each later edit adds its line here.
std::vector<TEditOp> EditOps(TBenchDocument& Bench) {
  return {
      {"rescan", nullptr,
       [](Twavefile& Doc, const TEditParams&) {
         Doc.FOperation = opScanPeaks;
         Doc.StartOperation();
       }},
      {"undo", [&Bench](Twavefile& Doc, const TEditParams&) { RunInvertFirst(Doc, Bench); },
       [](Twavefile& Doc, const TEditParams&) { Doc.Undo(); }},
      {"redo",
       [&Bench](Twavefile& Doc, const TEditParams&) {
         RunInvertFirst(Doc, Bench);
         Bench.Run("undo", [&] { Doc.Undo(); });
       },
       [](Twavefile& Doc, const TEditParams&) { Doc.Redo(); }},
  };
}

int EditCommand(const TBenchArgs& Args) {
  const TBenchArgs pos = Positionals(Args, {"--param", "--out"}, {"--range"});
  if (pos.size() != 2) BenchFail("edit needs OP and FILE");
  const std::string opName = pos[0], file = pos[1];
  TEditParams params;
  if (const std::string p = OptionValue(Args, "--param"); !p.empty()) params.Param = ParseFrames(p);
  params.Range = RangeOption(Args);
  const std::string out = OptionValue(Args, "--out");

  CheckPlainWav(file);
  // Failures are raised inside, so the document deletes its snapshots before the exit.
  std::string failure;
  try {
    TBenchDocument bench(FolderOfFile(file));
    Twavefile& doc = bench.Doc();
    const auto ops = EditOps(bench);
    const auto op = std::find_if(ops.begin(), ops.end(), [&](const TEditOp& o) { return opName == o.Name; });
    if (op == ops.end()) throw EError("unknown or not yet available edit: " + opName);
    OpenPlainWav(bench, file);
    if (op->Prepare) op->Prepare(doc, params);
    PrintResult(op->Name, bench.Run(op->Name, [&] { op->Start(doc, params); }));
    if (!out.empty()) {
      std::error_code ec;
      std::filesystem::copy_file(doc.Storage()->FileName(), out, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) throw EError("cannot write " + out + ": " + ec.message());
    }
  } catch (const EError& e) {
    failure = e.what();
  }
  if (!failure.empty()) BenchFail(failure);
  return 0;
}

TBenchRegistrar Register("edit", "OP FILE [--param N] [--range S E] [--out RESULT]", EditCommand);

}  // namespace
