// sonvarix-bench as the comparison scripts run it: a refusal reported on standard
// error with a non-zero status, and no snapshot left beside the source.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "testdir.h"

namespace {

const std::string Fixtures = SONVARIX_FIXTURES;

struct TRun {
  int ExitCode = -1;
  std::string Out, Err;
};

TRun RunBench(const QStringList& Args) {
  QProcess bench;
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

}  // namespace

TEST(Bench, ARefusalAfterTheLoadLeavesNoSnapshot) {
  struct TCase {
    QStringList Args;  // SOURCE stands for the source's name
    std::string Error;
  };
  const TCase cases[] = {
      {{"edit", "amplify", "SOURCE", "--param", "3000000000"}, "sonvarix-bench: --param: percent too large\n"},
      {{"edit", "normalize", "SOURCE", "--param", "3000000000"}, "sonvarix-bench: --param: percent too large\n"},
      {{"save", "SOURCE", "TARGET", "--mp3", "cbr:100"}, "sonvarix-bench: save: 100 kbit/s is not offered at 44100 Hz\n"},
      {{"edit", "delete", "SOURCE", "--range", "5", "2000"},
       "sonvarix-bench: delete: Operation failed: The range lies outside the audio data.\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    TTestDir dir;
    const std::string source = dir.File("song.wav");
    std::filesystem::copy_file(Fixtures + "/stereo-1000.wav", source);
    QStringList args = c.Args;
    args.replaceInStrings(QStringLiteral("SOURCE"), QString::fromStdString(source));
    args.replaceInStrings(QStringLiteral("TARGET"), QString::fromStdString(dir.File("out.mp3")));
    const TRun run = RunBench(args);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    // Qt may warn before it (a missing runtime folder, say); the refusal ends the output.
    EXPECT_THAT(run.Err, testing::EndsWith(c.Error));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.wav"});
  }
}
