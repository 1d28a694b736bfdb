// sonvarix-bench render FILE [--width W --height H]: the waveform view's full rendering
// of FILE (loaded untimed) at the whole document, at 512, 64 and 1 frames per pixel
// column and at 1/8, and one cursor move by a column. Each line is the fastest of
// several renderings after an untimed one, so that one line is one rendering's cost.
#include <QScrollBar>
#include <cmath>
#include <string>

#include "bench_common.h"
#include "bench_document.h"
#include "engine/fileio.h"
#include "engine/messages.h"
#include "view/waveview.h"

namespace {

constexpr int Repeats = 15;

class TSilentDialogs : public TViewDialogs {
public:
  void ShowMessage(const std::string&) override {}
  TAnswer AskYesNoCancel(const std::string&) override { return Cancel; }
};

int32_t SizeOption(const TBenchArgs& Args, const std::string& Option, int32_t Default) {
  const std::string text = OptionValue(Args, Option, std::to_string(Default));
  try {
    size_t used = 0;
    const long v = std::stol(text, &used);
    if (used == text.size() && v > 0 && v <= 16384) return static_cast<int32_t>(v);
  } catch (const std::exception&) {
  }
  BenchFail(Option + " needs a size in pixels: " + text);
}

// The fastest of Repeats runs of Body, after one that is not counted.
template <typename F>
double Fastest(F&& Body) {
  Body();
  double best = 1e9;
  for (int i = 0; i < Repeats; ++i) {
    TStopwatch watch;
    Body();
    best = std::min(best, watch.Seconds());
  }
  return best;
}

int RenderCommand(const TBenchArgs& Args) {
  const TBenchArgs files = Positionals(Args, {"--width", "--height"});
  if (files.size() != 1) BenchFail("render needs one source file");
  const int32_t width = SizeOption(Args, "--width", 1920), height = SizeOption(Args, "--height", 400);
  return RunOrFail([&] {
    TBenchDocument bench(FolderOf(files[0]));
    bench.Load(files[0]);
    Twavefile& doc = bench.Doc();
    // No sound output: the benchmark only draws.
    TWaveView view(nullptr, std::make_shared<TSilentDialogs>(), [] { return std::unique_ptr<TPlayer>(); });
    QScrollBar bar(Qt::Horizontal);
    view.resize(width, height);
    view.SetScrollBar(&bar);
    view.SetDocument(&doc);
    view.AttachDocument(&doc);
    const uint32_t length = doc.State().Length;
    const int32_t columns = width - view.ScaleWidth();
    if (length == 0 || columns <= 0) throw EError("render needs a document with frames and a wave area");

    PrintResult("render-full", Fastest([&] { view.ZoomFull(); }));
    const struct {
      const char* Name;
      double Fpp;
    } zooms[] = {{"render-512", 512}, {"render-64", 64}, {"render-1", 1}, {"render-0.125", 0.125}};
    for (const auto& zoom : zooms) {
      const uint32_t visible = static_cast<uint32_t>(std::lround(zoom.Fpp * columns));
      const uint32_t start = length > visible ? (length - visible) / 2 : 0;
      PrintResult(zoom.Name, Fastest([&] { view.SetViewRange(start, visible); }));
    }
    // The cursor steps one column to the right through the view at 64 frames per column.
    const uint32_t visible = 64u * columns, start = length > visible ? (length - visible) / 2 : 0;
    view.SetViewRange(start, visible);
    uint32_t cursor = start;
    PrintResult("cursor-move", Fastest([&] {
                  cursor += 64;
                  view.SetCursorPos(cursor);
                }));
  });
}

TBenchRegistrar Register("render", "FILE [--width W --height H]", RenderCommand);

}  // namespace
