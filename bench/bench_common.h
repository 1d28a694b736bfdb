// The command-line frame of sonvarix-bench: each command registers itself by name.
// Standard output holds only result lines "NAME SECONDS"; errors go to standard error
// with a non-zero exit status.
#pragma once

#include <chrono>
#include <string>
#include <vector>

using TBenchArgs = std::vector<std::string>;
using TBenchCommand = int (*)(const TBenchArgs& Args);

struct TBenchRegistrar {
  TBenchRegistrar(const char* Name, const char* Usage, TBenchCommand Command);
};

void PrintResult(const std::string& Name, double Seconds);
// Refuses the command with Text: raises an exception that RunBenchCommand reports on
// standard error with exit status 1, after every object on the way (a document and
// its snapshots) has been destroyed.
[[noreturn]] void BenchFail(const std::string& Text);

class TStopwatch {
public:
  TStopwatch() : FStart(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  }

private:
  std::chrono::steady_clock::time_point FStart;
};

// The value following Option in Args (e.g. "--out"), or Default.
std::string OptionValue(const TBenchArgs& Args, const std::string& Option, const std::string& Default = "");
// The arguments that are not options or option values; options taking a value are
// those listed in Valued, and options taking two values those in Paired.
TBenchArgs Positionals(const TBenchArgs& Args, const std::vector<std::string>& Valued,
                       const std::vector<std::string>& Paired = {});
