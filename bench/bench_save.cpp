// sonvarix-bench save FILE TARGET [--mp3 MODE:VALUE] [--range S E]: saves the document
// loaded (untimed) from FILE, or the frame range S..E of it, to TARGET by its extension;
// timed from the entry point's call to the ready event. MODE is cbr, vbr or abr; VALUE
// is the bit rate in kbit/s (cbr, abr) or the quality 0..9 (vbr); the maximum bit rate
// is the highest offered. An MP3 target without --mp3 is saved at cbr:128.
#include <algorithm>
#include <optional>

#include "audio_io/writerfactory.h"
#include "bench_document.h"
#include "engine/fileio.h"
#include "engine/messages.h"
#include "engine/mp3settings.h"

namespace {

struct TMp3Option {
  int32_t ModeIndex = 0;  // 0 cbr, 1 vbr, 2 abr
  int32_t Value = 128;    // kbit/s, or the quality for vbr
};

TMp3Option ParseMp3Option(const std::string& Text) {
  const size_t colon = Text.find(':');
  const std::string mode = Text.substr(0, colon);
  const std::vector<std::string> modes = {"cbr", "vbr", "abr"};
  const auto it = std::find(modes.begin(), modes.end(), mode);
  if (colon == std::string::npos || it == modes.end()) BenchFail("--mp3 needs MODE:VALUE with MODE cbr, vbr or abr");
  TMp3Option option;
  option.ModeIndex = static_cast<int32_t>(it - modes.begin());
  const uint32_t value = ParseFrames(Text.substr(colon + 1));
  if (option.ModeIndex == 1 ? value > 9 : value > 320) BenchFail("--mp3: value out of range: " + Text);
  option.Value = static_cast<int32_t>(value);
  return option;
}

// Answers the settings question as the dialog would with the option's choices.
class TOptionMp3Settings : public TMp3SettingsProvider {
public:
  explicit TOptionMp3Settings(TMp3Option Option) : FOption(Option) {}

  bool AskMp3Settings(uint32_t SampleRate, TMp3Choices& Choices) override {
    Choices = TMp3Choices{};
    Choices.ModeIndex = FOption.ModeIndex;
    Choices.MaxBitrateIndex = 0;
    if (FOption.ModeIndex == 1) {
      Choices.QualityPosition = 9 - FOption.Value;
      return true;
    }
    const int32_t index = Mp3BitrateIndexOf(SampleRate, FOption.Value);
    if (index < 0) {
      Refused = std::to_string(FOption.Value) + " kbit/s is not offered at " + std::to_string(SampleRate) + " Hz";
      return false;
    }
    (FOption.ModeIndex == 2 ? Choices.AvgBitrateIndex : Choices.BitrateIndex) = index;
    return true;
  }

  std::string Refused;

private:
  TMp3Option FOption;
};

int SaveCommand(const TBenchArgs& Args) {
  const TBenchArgs pos = Positionals(Args, {"--mp3"}, {"--range"});
  if (pos.size() != 2) BenchFail("save needs FILE and TARGET");
  const std::string file = pos[0], target = pos[1];
  const std::string mp3Text = OptionValue(Args, "--mp3");
  const TMp3Option mp3 = mp3Text.empty() ? TMp3Option{} : ParseMp3Option(mp3Text);
  const auto range = RangeOption(Args);

  return RunOrFail([&] {
    auto settings = std::make_shared<TOptionMp3Settings>(mp3);
    TDocumentServices services;
    services.Writers = std::make_shared<TAudioWriterFactory>();
    services.Mp3Settings = settings;
    TBenchDocument bench(FolderOf(file), services);
    Twavefile& doc = bench.Doc();
    bench.Load(file);
    const uint32_t start = range ? range->first : 0;
    const uint32_t end = range ? range->second : doc.Info().Length;
    try {
      PrintResult("save", bench.Run("save", [&] { doc.SaveRange(target, start, end); }));
    } catch (const EError&) {
      if (!settings->Refused.empty()) throw EError("save: " + settings->Refused);
      throw;
    }
  });
}

TBenchRegistrar Register("save", "FILE TARGET [--mp3 MODE:VALUE] [--range S E]", SaveCommand);

}  // namespace
