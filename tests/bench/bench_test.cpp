// sonvarix-bench as the comparison scripts run it: a refusal reported on standard
// error with a non-zero status, and no snapshot left beside the source.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "testdir.h"

namespace {

const std::string Fixtures = SONVARIX_FIXTURES;

struct TRun {
  int ExitCode = -1;
  std::string Out, Err;
};

// InChild, when given, runs in the child process before the tool starts.
TRun RunBench(const QStringList& Args, const std::function<void()>& InChild = {}) {
  QProcess bench;
  if (InChild) bench.setChildProcessModifier(InChild);
  bench.start(QStringLiteral(SONVARIX_BENCH_TOOL), Args);
  TRun run;
  if (!bench.waitForFinished(60000)) {
    bench.kill();
    bench.waitForFinished();
    ADD_FAILURE() << "sonvarix-bench did not end";
    return run;
  }
  run.ExitCode = bench.exitStatus() == QProcess::NormalExit ? bench.exitCode() : -1;
  run.Out = bench.readAllStandardOutput().toStdString();
  run.Err = bench.readAllStandardError().toStdString();
  return run;
}

// The samples of a 16-bit WAV file with the 44-byte header.
std::vector<int16_t> Samples(const std::string& Name) {
  const std::vector<uint8_t> bytes = ReadFileBytes(Name);
  std::vector<int16_t> samples(bytes.size() < 44 ? 0 : (bytes.size() - 44) / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, 2 * samples.size());
  return samples;
}

int16_t Clamped(double Value) { return static_cast<int16_t>(std::clamp(Value, -32768.0, 32767.0)); }

// Args for a run on a copy of the stereo fixture, "song.wav" in Dir: SOURCE stands for
// the copy's name and TARGET for "out.mp3" beside it.
QStringList OnFixtureCopy(TTestDir& Dir, QStringList Args) {
  const std::string source = Dir.File("song.wav");
  std::filesystem::copy_file(Fixtures + "/stereo-1000.wav", source);
  Args.replaceInStrings(QStringLiteral("SOURCE"), QString::fromStdString(source));
  Args.replaceInStrings(QStringLiteral("TARGET"), QString::fromStdString(Dir.File("out.mp3")));
  return Args;
}

}  // namespace

// The samples sonvarix-bench gives for edit OP on the stereo fixture with --param Percent.
std::vector<int16_t> Edited(const char* Op, const char* Percent) {
  TTestDir dir;
  const QString out = QString::fromStdString(dir.File("out.wav"));
  const TRun run = RunBench(OnFixtureCopy(dir, {"edit", Op, "SOURCE", "--param", Percent, "--out", out}));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Out, testing::StartsWith(std::string(Op) + " "));
  return Samples(dir.File("out.wav"));
}

std::vector<int16_t> Mapped(const std::vector<int16_t>& Samples, const std::function<double(int16_t)>& Map) {
  std::vector<int16_t> result(Samples.size());
  std::transform(Samples.begin(), Samples.end(), result.begin(), [&](int16_t s) { return Clamped(Map(s)); });
  return result;
}

// Percents are signed numbers: a negative amplify or normalize inverts as it scales.
TEST(Bench, NegativePercentsAreEdited) {
  // The samples as loaded (the load decodes through floating point), which 100 % keeps.
  const std::vector<int16_t> loaded = Edited("amplify", "100");
  ASSERT_EQ(loaded.size(), 2000u);
  EXPECT_EQ(Edited("amplify", "-100"), Mapped(loaded, [](int16_t s) { return -double{s}; }));
  EXPECT_EQ(Edited("amplify", "-250"), Mapped(loaded, [](int16_t s) { return std::trunc(s * -2.5); }));
  // Rounding is symmetric, so normalizing to -50 % is normalizing to 50 % inverted.
  const std::vector<int16_t> positive = Edited("normalize", "50");
  ASSERT_EQ(positive.size(), loaded.size());
  EXPECT_EQ(*std::max_element(positive.begin(), positive.end()), 16384);
  EXPECT_EQ(Edited("normalize", "-50"), Mapped(positive, [](int16_t s) { return -double{s}; }));
}

TEST(Bench, ARefusalAfterTheLoadLeavesNoSnapshot) {
  struct TCase {
    QStringList Args;  // SOURCE stands for the source's name
    std::string Error;
  };
  const TCase cases[] = {
      {{"edit", "amplify", "SOURCE", "--param", "3000000000"}, "sonvarix-bench: --param: percent too large\n"},
      {{"edit", "normalize", "SOURCE", "--param", "3000000000"}, "sonvarix-bench: --param: percent too large\n"},
      {{"save", "SOURCE", "TARGET", "--mp3", "cbr:100"}, "sonvarix-bench: save: 100 kbit/s is not offered at 44100 Hz\n"},
      {{"edit", "amplify", "SOURCE", "--param", "-3000000000"}, "sonvarix-bench: --param: percent too small\n"},
      {{"edit", "amplify", "SOURCE", "--param", "150%"}, "sonvarix-bench: --param: not a percent: 150%\n"},
      // Frame counts stay unsigned.
      {{"edit", "insertsilence", "SOURCE", "--param", "-5"}, "sonvarix-bench: not a frame number: -5\n"},
      {{"edit", "delete", "SOURCE", "--range", "5", "2000"},
       "sonvarix-bench: delete: Operation failed: The range lies outside the audio data.\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    TTestDir dir;
    const TRun run = RunBench(OnFixtureCopy(dir, c.Args));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    // Qt may warn before it (a missing runtime folder, say); the refusal ends the output.
    EXPECT_THAT(run.Err, testing::EndsWith(c.Error));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.wav"});
  }
}

// Under a file-size limit a load or an edit that would write beyond it is refused with
// the system's reason, as on a full volume, and leaves no snapshot; the tool is not
// ended by the limit's signal.
TEST(Bench, AFileSizeLimitIsReportedAndLeavesNoSnapshot) {
  struct TCase {
    QStringList Args;  // SOURCE stands for the source's name
    rlim_t Limit;      // bytes a file may reach
    std::string Error;
  };
  const TCase cases[] = {
      // The fixture's snapshot takes 4,044 bytes.
      {{"load", "SOURCE"}, 2000,
       "sonvarix-bench: load: Operation failed: Decoder error: Decoding failed: System error. Code: 27. File too large\n"},
      {{"edit", "insertsilence", "SOURCE", "--param", "441000"}, 100000,
       "sonvarix-bench: insertsilence: Operation failed: System error. Code: 27. File too large\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    TTestDir dir;
    const rlim_t limit = c.Limit;
    const TRun run = RunBench(OnFixtureCopy(dir, c.Args), [limit] {
      rlimit lower{};
      getrlimit(RLIMIT_FSIZE, &lower);
      lower.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &lower);
    });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_THAT(run.Err, testing::EndsWith(c.Error));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.wav"});
  }
}

// The save takes the MP3 settings as the dialog offers them: a bit rate is offered when
// a choice of the dialog saves at it. At a rate without a list of its own every choice
// saves at 128 kbit/s, so 128 is offered there and nothing else is.
TEST(Bench, SaveTakesTheBitRatesTheDialogOffers) {
  struct TCase {
    uint32_t Rate;        // the stereo fixture's samples, declared at this rate
    const char* Mp3;      // the --mp3 option
    std::string Refusal;  // empty when the save succeeds
  };
  const TCase cases[] = {
      {1000, "cbr:128", ""},
      {1000, "abr:128", ""},
      {1000, "vbr:2", ""},
      {1000, "cbr:320", "sonvarix-bench: save: 320 kbit/s is not offered at 1000 Hz\n"},
      {8000, "cbr:8", ""},
      {8000, "abr:160", "sonvarix-bench: save: 160 kbit/s is not offered at 8000 Hz\n"},
      {44100, "cbr:320", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Mp3);
    TTestDir dir;
    const QStringList args = OnFixtureCopy(dir, {"save", "SOURCE", "TARGET", "--mp3", c.Mp3});
    // The rate in the header's format chunk, and the bytes per second that follow from it.
    std::vector<uint8_t> wav = ReadFileBytes(dir.File("song.wav"));
    for (const auto& [at, value] : {std::pair{24, c.Rate}, std::pair{28, c.Rate * 4}}) {
      for (int k = 0; k < 4; ++k) wav[at + k] = static_cast<uint8_t>(value >> (8 * k));
    }
    WriteFileBytes(dir.File("song.wav"), wav);
    const TRun run = RunBench(args);
    if (c.Refusal.empty()) {
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_THAT(run.Out, testing::StartsWith("save "));
      EXPECT_GT(std::filesystem::file_size(dir.File("out.mp3")), 0u);
    } else {
      EXPECT_EQ(run.ExitCode, 1);
      EXPECT_THAT(run.Err, testing::EndsWith(c.Refusal));
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.wav"});
    }
  }
}
