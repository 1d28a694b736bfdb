/*
 * Keeps a name-keyed table of commands that registrar objects fill during static initialisation.
 * RunBenchCommand looks up argv[1], hands the remaining arguments to that command, and turns any
 * std::exception, including those from BenchFail, into a message on standard error and exit status
 * 1.
 */
#include "bench_common.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

class TBenchFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TEntry {
  const char* Usage;
  TBenchCommand Command;
};

// A function-local static is built on first use, so registrars in other translation units can
// register whatever their initialisation order.
std::map<std::string, TEntry>& Commands() {
  static std::map<std::string, TEntry> commands;
  return commands;
}

}  // namespace

TBenchRegistrar::TBenchRegistrar(const char* Name, const char* Usage, TBenchCommand Command) {
  // A second registration under the same name replaces the first.
  Commands()[Name] = {Usage, Command};
}

void PrintResult(const std::string& Name, double Seconds) {
  std::printf("%s %.6f\n", Name.c_str(), Seconds);
  // Flushed so that a reader on a pipe gets each result line at once.
  std::fflush(stdout);
}

void BenchFail(const std::string& Text) { throw TBenchFailure(Text); }

std::string OptionValue(const TBenchArgs& Args, const std::string& Option, const std::string& Default) {
  auto it = std::find(Args.begin(), Args.end(), Option);
  if (it == Args.end()) return Default;
  if (it + 1 == Args.end()) BenchFail(Option + " needs a value");
  return *(it + 1);
}

// Example: {"--out", "a.wav", "in.wav"} with Valued {"--out"} yields {"in.wav"}. Any other
// argument starting with "--" fails.
TBenchArgs Positionals(const TBenchArgs& Args, const std::vector<std::string>& Valued,
                       const std::vector<std::string>& Paired) {
  TBenchArgs result;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (std::find(Valued.begin(), Valued.end(), Args[i]) != Valued.end()) {
      ++i;
    } else if (std::find(Paired.begin(), Paired.end(), Args[i]) != Paired.end()) {
      i += 2;
    } else if (Args[i].rfind("--", 0) == 0) {
      BenchFail("unknown option " + Args[i]);
    } else {
      result.push_back(Args[i]);
    }
  }
  return result;
}

int RunBenchCommand(int argc, char** argv) {
  // A missing or unknown command lists every registered usage and exits with 2.
  if (argc < 2 || !Commands().count(argv[1])) {
    std::fprintf(stderr, "usage:\n");
    for (const auto& [name, entry] : Commands()) std::fprintf(stderr, "  sonvarix-bench %s %s\n", name.c_str(), entry.Usage);
    return 2;
  }
  TBenchArgs args(argv + 2, argv + argc);
  try {
    return Commands()[argv[1]].Command(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sonvarix-bench: %s\n", e.what());
    return 1;
  }
}
