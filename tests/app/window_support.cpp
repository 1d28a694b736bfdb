#include "window_support.h"

#include <QFile>
#include <QSettings>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "largefile.h"
#include "settings.h"
#include "wavfile.h"

void TScriptedDialogs::ShowMessage(QWidget* Parent, const QString& Text) {
  Messages.push_back(Text);
  Parents.push_back(Parent);
}

TMsgAnswer TScriptedDialogs::MessageDlg(QWidget* Parent, const QString& Text, TMsgKind, TMsgButtons Buttons) {
  Messages.push_back(Text);
  Parents.push_back(Parent);
  if (Buttons == TMsgButtons::Ok) return TMsgAnswer::Ok;
  if (Answers.empty()) {
    ADD_FAILURE() << "unexpected question: " << Text.toStdString();
    return TMsgAnswer::Cancel;
  }
  const TMsgAnswer answer = Answers.front();
  Answers.pop_front();
  return answer;
}

namespace {

bool Answer(std::deque<std::optional<TScriptedDialogs::TFileAnswer>>& Files, TFileDialogState& State) {
  if (Files.empty() || !Files.front()) {
    if (!Files.empty()) Files.pop_front();
    return false;
  }
  State.FileName = Files.front()->FileName;
  State.FilterIndex = Files.front()->FilterIndex;
  Files.pop_front();
  return true;
}

}  // namespace

bool TScriptedDialogs::OpenFileDialog(QWidget*, TFileDialogState& State) {
  FileDialogs.push_back(State);
  return Answer(Files, State);
}

bool TScriptedDialogs::SaveFileDialog(QWidget*, TFileDialogState& State) {
  FileDialogs.push_back(State);
  return Answer(Files, State);
}

void WriteWav(const std::string& Name, uint16_t Channels, uint32_t Rate, const std::vector<int16_t>& Samples) {
  const TWavHeader header = MakeWavHeader(Channels, Rate, static_cast<uint32_t>(2 * Samples.size()));
  std::vector<uint8_t> bytes(WavHeaderSize + 2 * Samples.size());
  std::memcpy(bytes.data(), &header, WavHeaderSize);
  // An empty vector's data() may be null, which memcpy may not take even for 0 bytes.
  if (!Samples.empty()) std::memcpy(bytes.data() + WavHeaderSize, Samples.data(), 2 * Samples.size());
  WriteFileBytes(Name, bytes);
}

std::vector<std::string> SnapshotFiles(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("~sv", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") names.push_back(name);
  }
  return names;
}

TWindowFixture::TWindowFixture() {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(Config.Path()));
  Store("tempfolder", QString::fromStdString(Temp.Folder()));
}

TWindowFixture::~TWindowFixture() { Stop(); }

void TWindowFixture::Store(const char* Key, const QVariant& Value) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Tolvenrack", "Sonvarix");
  store.beginGroup("Settings");
  store.setValue(Key, Value);
}

Tmainform& TWindowFixture::Start(const QStringList& Arguments) {
  std::vector<std::string> bytes;
  for (const QString& a : Arguments) bytes.push_back(QFile::encodeName(a).toStdString());
  return Start(bytes);
}

Tmainform& TWindowFixture::Start(const std::vector<std::string>& Arguments) {
  Parts = std::make_unique<TAppComposition>(Dialogs, Gate.File("gate.lock"), Desktop);
  Window = std::make_unique<Tmainform>(*Parts, Arguments);
  Window->CreateOperationDialogs();  // as the program does after the window
  return *Window;
}

void TWindowFixture::Stop() {
  if (Window) WaitIdle();
  Window.reset();
  Parts.reset();
}

bool TWindowFixture::WaitIdle(int Ms) {
  return QTest::qWaitFor([this] { return !Window->WaveFile()->Busy(); }, Ms);
}

void TWindowFixture::Open(const QString& Name) {
  Window->openfile(Name);
  ASSERT_TRUE(WaitIdle());
}
