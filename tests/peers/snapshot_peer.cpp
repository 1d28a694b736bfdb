// Another instance for the tests of leftover temporary files, in a process of its own:
//   hold FOLDER GATE  a document in FOLDER with an undo and a redo entry (three snapshot
//                     files: undo, current, redo); prints "ready" and waits for its
//                     standard input to close
//   make FOLDER       one temporary file in FOLDER, made as a save makes its new file
//                     beside the target; prints its name and waits the same way
//   start FOLDER      what the program does at start-up for its temporary folder; prints
//                     "cleaned", or "skipped" when it left the clean-up to a later start
//   pause FOLDER      makes one temporary file in FOLDER, stopping just before the file
//                     is made (the guard of the folder held) until a line arrives on its
//                     standard input; prints "paused" there, then the file's name, and
//                     waits
//   die-at STEP FOLDER  makes one temporary file in FOLDER and ends itself with SIGKILL
//                     at STEP of the file layer: "create" (before the file is made) or
//                     "created" (just after)
// The tests end the waiting modes with SIGKILL.
#include <QCoreApplication>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/fileio.h"
#include "engine/largefile.h"
#include "engine/tempowners.h"
#include "engine/wavfile.h"

namespace {

void WaitForInput() {
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
}

int Hold(const std::string& Folder, const std::string& Gate) {
  Twavefile doc(Gate, TDocumentServices{});
  doc.TempFolder = [Folder] { return Folder; };
  const auto idle = [&] { return QTest::qWaitFor([&] { return !doc.Busy(); }, 20000); };
  const std::vector<int16_t> samples = {100, -200, 300, -400, 500, -600};
  const std::string first = MakeTempFileName(Folder);
  FILE* file = std::fopen(first.c_str(), "wb");
  if (!file) return 1;
  const TWavHeader header = MakeWavHeader(2, 8000, static_cast<uint32_t>(2 * samples.size()));
  std::fwrite(&header, sizeof header, 1, file);
  std::fwrite(samples.data(), 2, samples.size(), file);
  std::fclose(file);
  if (!doc.OpenSnapshot(first) || !idle()) return 1;
  doc.Invert();
  if (!idle()) return 1;
  doc.Invert();
  if (!idle()) return 1;
  doc.Undo();
  std::printf("ready\n");
  WaitForInput();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
    const std::string name = MakeTempFileName(argv[2]);
    if (name.empty()) return 1;
    std::printf("%s\n", name.c_str());
    WaitForInput();
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "die-at") == 0) {
    const TFileStep step = std::strcmp(argv[2], "create") == 0 ? TFileStep::CreateFile : TFileStep::FileCreated;
    SetFileFaultForTest([step](TFileStep At) {
      if (At == step) std::raise(SIGKILL);
      return 0;
    });
    MakeTempFileName(argv[3]);
    return 3;
  }
  if (argc == 3 && std::strcmp(argv[1], "start") == 0) {
    std::printf("%s\n", RemoveTempLeftovers(argv[2]) ? "cleaned" : "skipped");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "pause") == 0) {
    SetFileFaultForTest([](TFileStep At) {
      if (At == TFileStep::CreateFile) {
        std::printf("paused\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) std::raise(SIGKILL);
      }
      return 0;
    });
    const std::string name = MakeTempFileName(argv[2]);
    if (name.empty()) return 1;
    std::printf("%s\n", name.c_str());
    WaitForInput();
    return 0;
  }
  return 2;
}
