// Another instance for the tests of leftover temporary files, in a process of its own:
//   hold FOLDER GATE  a document in FOLDER with an undo and a redo entry (three snapshot
//                     files: undo, current, redo); prints "ready" and waits for its
//                     standard input to close
//   make FOLDER       one temporary file in FOLDER, made as a save makes its new file
//                     beside the target; prints its name and waits the same way
//   start FOLDER      what the program does at start-up for its temporary folder; prints
//                     "cleaned", or "skipped" when it could not read the folder
//   pause STEP FOLDER stops at STEP of the file layer until a line arrives on its
//                     standard input, and prints "paused" there: "create" (making one
//                     temporary file, just before the file is made), "owner-made" (the
//                     same, between the making of its owner file and its lock) or
//                     "remove" (the start's clean-up, just before it removes a file of an
//                     ended instance); then prints the file's name, or "cleaned" or
//                     "skipped", and waits
//   fill FOLDER       makes three temporary files in FOLDER; makes a fourth while the
//                     volume is full to within 7 bytes of the end of its owner file (a
//                     file-size limit stands in for it) and one more once there is room
//                     again; prints each of the last two names, or "none" for a file it
//                     did not make, and waits
//   die-at STEP FOLDER  makes one temporary file in FOLDER and ends itself with SIGKILL
//                     at STEP of the file layer: "create" (before the file is made) or
//                     "created" (just after)
//   work FOLDER GATE TARGET  what a user does with a document, its snapshots in FOLDER:
//                     opens one, inverts it, saves it as TARGET, undoes, closes; prints
//                     "done", or what failed
//   edit FOLDER GATE  opens a snapshot made beside GATE and inverts it, the new snapshot
//                     in FOLDER; prints "done", or the message the document shows
//   full MODE ARGS... MODE (start or edit) as above on a volume that seems full from the
//                     moment MODE's work begins: every line added to an owner file fails
//                     with ENOSPC
// The tests end the waiting modes with SIGKILL.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/fileio.h"
#include "engine/largefile.h"
#include "engine/savewriter.h"
#include "engine/tempowners.h"
#include "engine/wavfile.h"

namespace {

// Set by "full": the volume seems full from SeemFull on.
bool GFull = false;

void SeemFull() {
  if (GFull) SetFileFaultForTest([](TFileStep At) { return At == TFileStep::OwnerFileWrite ? ENOSPC : 0; });
}

void WaitForInput() {
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
}

// A snapshot of six stereo frames in Folder, as a load makes it; "" when none was made.
std::string MakeSnapshot(const std::string& Folder) {
  const std::vector<int16_t> samples = {100, -200, 300, -400, 500, -600};
  const std::string name = MakeTempFileName(Folder);
  FILE* file = name.empty() ? nullptr : std::fopen(name.c_str(), "wb");
  if (!file) return "";
  const TWavHeader header = MakeWavHeader(2, 8000, static_cast<uint32_t>(2 * samples.size()));
  std::fwrite(&header, sizeof header, 1, file);
  std::fwrite(samples.data(), 2, samples.size(), file);
  std::fclose(file);
  return name;
}

int Hold(const std::string& Folder, const std::string& Gate) {
  Twavefile doc(Gate, TDocumentServices{});
  doc.TempFolder = [Folder] { return Folder; };
  const auto idle = [&] { return QTest::qWaitFor([&] { return !doc.Busy(); }, 20000); };
  const std::string first = MakeSnapshot(Folder);
  if (first.empty() || !doc.OpenSnapshot(first) || !idle()) return 1;
  doc.Invert();
  if (!idle()) return 1;
  doc.Invert();
  if (!idle()) return 1;
  doc.Undo();
  std::printf("ready\n");
  WaitForInput();
  return 0;
}

// Writes the samples it gets and nothing else.
class TRawWriter : public TSaveWriter {
public:
  explicit TRawWriter(std::string Name) : FName(std::move(Name)) {}
  void Open(const TWaveFormatEx&, const TMP3Settings*) override { FFile = std::fopen(FName.c_str(), "wb"); }
  int64_t Write(const void* Buffer, uint32_t Count) override {
    return FFile && std::fwrite(Buffer, 1, Count, FFile) == Count ? Count : -1;
  }
  void Close() override {
    if (FFile) std::fclose(FFile);
    FFile = nullptr;
  }

private:
  std::string FName;
  FILE* FFile = nullptr;
};

class TRawWriterFactory : public TSaveWriterFactory {
public:
  std::unique_ptr<TSaveWriter> CreateWriter(TSaveFormat, const std::string& FileName) override {
    return std::make_unique<TRawWriter>(FileName);
  }
};

// Keeps the last message the document shows.
class TLastMessage : public TMessageSink {
public:
  void ShowError(const std::string& Text) override { FText = Text; }
  std::string FText;
};

int Edit(const std::string& Folder, const std::string& Gate) {
  auto messages = std::make_shared<TLastMessage>();
  TDocumentServices services;
  services.Messages = messages;
  Twavefile doc(Gate, services);
  doc.TempFolder = [Folder] { return Folder; };
  const std::string first = MakeSnapshot(std::filesystem::path(Gate).parent_path().string());
  if (first.empty() || !doc.OpenSnapshot(first) || !QTest::qWaitFor([&] { return !doc.Busy(); }, 20000)) {
    std::printf("no snapshot\n");
    return 1;
  }
  SeemFull();
  doc.Invert();
  if (!QTest::qWaitFor([&] { return !doc.Busy(); }, 20000)) return 1;
  std::printf("%s\n", messages->FText.empty() ? "done" : messages->FText.c_str());
  doc.Close();
  return 0;
}

int Work(const std::string& Folder, const std::string& Gate, const std::string& Target) {
  TDocumentServices services;
  services.Writers = std::make_shared<TRawWriterFactory>();
  Twavefile doc(Gate, services);
  doc.TempFolder = [Folder] { return Folder; };
  const auto step = [&](const char* What, bool Started) {
    if (!Started || !QTest::qWaitFor([&] { return !doc.Busy(); }, 20000)) {
      std::printf("%s did not end\n", What);
      return false;
    }
    return true;
  };
  const std::string first = MakeSnapshot(Folder);
  if (first.empty()) {
    std::printf("no snapshot\n");
    return 1;
  }
  if (!step("open", doc.OpenSnapshot(first))) return 1;
  doc.Invert();
  if (!step("invert", true)) return 1;
  if (!step("save", doc.SaveRange(Target, 0, 3))) return 1;
  doc.Undo();
  if (!step("undo", true)) return 1;
  doc.Close();
  std::printf("done\n");
  return 0;
}

// A name, or "none" for no file.
void PrintMade(const std::string& Name) { std::printf("%s\n", Name.empty() ? "none" : Name.c_str()); }

int Fill(const std::string& Folder) {
  IgnoreFileSizeSignal();
  for (int i = 0; i < 3; ++i) {
    if (MakeTempFileName(Folder).empty()) return 1;
  }
  std::uintmax_t listed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    if (entry.path().filename().string().rfind(".sonvarix-owner-", 0) == 0) listed = entry.file_size();
  }
  rlimit room {};
  if (listed == 0 || ::getrlimit(RLIMIT_FSIZE, &room) != 0) return 1;
  // Room for part of the next line only: its write is cut short.
  rlimit full = room;
  full.rlim_cur = listed + 7;
  if (::setrlimit(RLIMIT_FSIZE, &full) != 0) return 1;
  PrintMade(MakeTempFileName(Folder));
  if (::setrlimit(RLIMIT_FSIZE, &room) != 0) return 1;
  PrintMade(MakeTempFileName(Folder));
  WaitForInput();
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  QCoreApplication app(Argc, Argv);
  // The application keeps the originals; the mode is read from copies.
  int argc = Argc;
  char** argv = Argv;
  if (argc > 2 && std::strcmp(argv[1], "full") == 0) {
    GFull = true;
    --argc;
    ++argv;
  }
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
    const std::string name = MakeTempFileName(argv[2]);
    if (name.empty()) return 1;
    std::printf("%s\n", name.c_str());
    WaitForInput();
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "fill") == 0) return Fill(argv[2]);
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
    SeemFull();
    std::printf("%s\n", RemoveTempLeftovers(argv[2]) ? "cleaned" : "skipped");
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "pause") == 0) {
    const std::string at = argv[2];
    const TFileStep step = at == "create"       ? TFileStep::CreateFile
                           : at == "owner-made" ? TFileStep::OwnerFileMade
                                                : TFileStep::RemoveLeftover;
    SetFileFaultForTest([step, once = true](TFileStep At) mutable {
      if (At == step && once) {
        once = false;
        std::printf("paused\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) std::raise(SIGKILL);
      }
      return 0;
    });
    if (at == "remove") {
      std::printf("%s\n", RemoveTempLeftovers(argv[3]) ? "cleaned" : "skipped");
    } else {
      const std::string name = MakeTempFileName(argv[3]);
      if (name.empty()) return 1;
      std::printf("%s\n", name.c_str());
    }
    WaitForInput();
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "work") == 0) return Work(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "edit") == 0) return Edit(argv[2], argv[3]);
  return 2;
}
