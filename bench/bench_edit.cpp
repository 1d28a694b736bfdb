// sonvarix-bench edit OP FILE [--param N] [--range S E] [--out RESULT]: one document
// operation on FILE, timed from the entry point's call to the ready event. FILE, any
// audio file the load reads, is loaded first (untimed); every snapshot the run makes
// lands in FILE's folder and is deleted at the end. --out copies the resulting snapshot.
#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench_common.h"
#include "bench_document.h"
#include "document_probe.h"
#include "engine/fileio.h"
#include "engine/messages.h"

namespace {

struct TEditParams {
  std::optional<std::string> Param;  // --param N, read as the operation's kind of number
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

// --param N as a percent, or Default. Percents are signed: a negative amplify or
// normalize also inverts the audio.
int32_t PercentParam(const TEditParams& Params, int32_t Default) {
  if (!Params.Param) return Default;
  const std::string& text = *Params.Param;
  long long value = 0;
  try {
    size_t used = 0;
    value = std::stoll(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
  } catch (const std::out_of_range&) {
    value = text.find('-') == std::string::npos ? LLONG_MAX : LLONG_MIN;
  } catch (const std::invalid_argument&) {
    BenchFail("--param: not a percent: " + text);
  }
  if (value > INT32_MAX) BenchFail("--param: percent too large");
  if (value < INT32_MIN) BenchFail("--param: percent too small");
  return static_cast<int32_t>(value);
}

// --param N as a frame count, or Default.
uint32_t FramesParam(const TEditParams& Params, uint32_t Default) {
  return Params.Param ? ParseFrames(*Params.Param) : Default;
}

// --range S E, or the whole document.
std::pair<uint32_t, uint32_t> RangeParam(const Twavefile& Doc, const TEditParams& Params) {
  return Params.Range ? *Params.Range : std::make_pair(0u, Doc.Info().Length);
}

// The operations.
std::vector<TEditOp> EditOps(TBenchDocument& Bench) {
  return {
      {"normalize", nullptr,
       [](Twavefile& Doc, const TEditParams& P) { Doc.Normalize(PercentParam(P, 95)); }},
      {"amplify", nullptr,
       [](Twavefile& Doc, const TEditParams& P) {
         const auto [s, e] = RangeParam(Doc, P);
         Doc.Amplify(PercentParam(P, 150), s, e);
       }},
      {"fadein", nullptr,
       [](Twavefile& Doc, const TEditParams& P) {
         const auto [s, e] = RangeParam(Doc, P);
         Doc.FadeIn(s, e);
       }},
      {"fadeout", nullptr,
       [](Twavefile& Doc, const TEditParams& P) {
         const auto [s, e] = RangeParam(Doc, P);
         Doc.FadeOut(s, e);
       }},
      {"delete", nullptr,
       [](Twavefile& Doc, const TEditParams& P) {
         const auto [s, e] = RangeParam(Doc, P);
         Doc.Delete(s, e);
       }},
      {"insertsilence", nullptr,
       [](Twavefile& Doc, const TEditParams& P) {
         Doc.InsertSilence(0, FramesParam(P, Doc.Info().SampleRate));
       }},
      {"invert", nullptr, [](Twavefile& Doc, const TEditParams&) { Doc.Invert(); }},
      {"reverse", nullptr, [](Twavefile& Doc, const TEditParams&) { Doc.Reverse(); }},
      {"rescan", nullptr,
       [](Twavefile& Doc, const TEditParams&) {
         Probe(Doc).StartOperation(opScanPeaks);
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
  if (const std::string p = OptionValue(Args, "--param"); !p.empty()) params.Param = p;
  params.Range = RangeOption(Args);
  const std::string out = OptionValue(Args, "--out");

  return RunOrFail([&] {
    TBenchDocument bench(FolderOf(file));
    Twavefile& doc = bench.Doc();
    const auto ops = EditOps(bench);
    const auto op = std::find_if(ops.begin(), ops.end(), [&](const TEditOp& o) { return opName == o.Name; });
    if (op == ops.end()) throw EError("unknown or not yet available edit: " + opName);
    bench.Load(file);
    if (op->Prepare) op->Prepare(doc, params);
    PrintResult(op->Name, bench.Run(op->Name, [&] { op->Start(doc, params); }));
    if (!out.empty()) CopySnapshot(doc, out);
  });
}

TBenchRegistrar Register("edit", "OP FILE [--param N] [--range S E] [--out RESULT]", EditCommand);

}  // namespace
