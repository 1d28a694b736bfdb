/*
 * Test doubles and helpers for driving the main window offscreen. TScriptedDialogs records each
 * message with its parent and answers questions and file dialogs from queues the test fills.
 * TWindowProbe forwards to the window's private members. TWindowFixture points native user
 * settings at its Config folder, builds the composition and then the window over it, and on Stop
 * waits for the document to go idle before destroying the window ahead of the composition.
 */
#include "window_support.h"

#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "engine/largefile.h"
#include "engine/wavfile.h"
#include "settings/settings.h"
#include "ui_mainform.h"

void TScriptedDialogs::ShowMessage(QWidget* Parent, const QString& Text) {
  Messages.push_back(Text);
  Parents.push_back(Parent);
}

// Ok-only messages are answered Ok without using a scripted answer. Any other button set takes the
// front of Answers; if the queue is empty, the test fails and Cancel is returned so the window
// takes its abandon path.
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

// A nullopt at the front is consumed and reported as a cancel. An empty queue also cancels but
// consumes nothing. Otherwise the answer's name and filter index are written into the caller's
// State.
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
  // State is recorded before Answer overwrites it, so FileDialogs keeps what the window offered,
  // not what the script answered.
  FileDialogs.push_back(State);
  return Answer(Files, State);
}

bool TScriptedDialogs::SaveFileDialog(QWidget*, TFileDialogState& State) {
  FileDialogs.push_back(State);
  return Answer(Files, State);
}

void TypeInto(QLineEdit* Edit, const QString& Typed) {
  Edit->setFocus();
  Edit->selectAll();
  // keyClicks of an empty string would leave the selected text in place, so Backspace deletes it
  // instead.
  if (Typed.isEmpty()) QTest::keyClick(Edit, Qt::Key_Backspace);
  else QTest::keyClicks(Edit, Typed);
}

void WriteWav(const std::string& Name, uint16_t Channels, uint32_t Rate, const std::vector<int16_t>& Samples) {
  // The data size counts 2 bytes per sample over all channels: 2000 stereo frames are 4000
  // samples, or 8000 bytes after the header.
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
    // The size check keeps substr from starting before the string when the name is shorter than
    // the ".tmp" suffix.
    if (name.rfind("~sv", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") names.push_back(name);
  }
  return names;
}

TWindowFixture::TWindowFixture() {
  // setPath is process-wide, so every later native user-scope QSettings, the window's included,
  // reads and writes under Config.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(Config.Path()));
  Store("tempfolder", QString::fromStdString(Temp.Folder()));
}

TWindowFixture::~TWindowFixture() { Stop(); }

void TWindowFixture::Store(const char* Key, const QVariant& Value) {
  // The QSettings destructor writes the value out when store goes out of scope.
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Tolvenrack", "Sonvarix");
  store.beginGroup("Settings");
  store.setValue(Key, Value);
}

Tmainform& TWindowFixture::Start(const QStringList& Arguments) {
  std::vector<std::string> bytes;
  // encodeName turns each name into the file system's local bytes, which the second Start passes
  // on unchanged.
  for (const QString& a : Arguments) bytes.push_back(QFile::encodeName(a).toStdString());
  return Start(bytes);
}

Tmainform& TWindowFixture::Start(const std::vector<std::string>& Arguments) {
  // The composition is made first because the window is built over it; the lock file lives in
  // Gate, so the playback gate belongs to this fixture alone.
  Composition = std::make_unique<TAppComposition>(Dialogs, Gate.File("gate.lock"), Desktop);
  Window = std::make_unique<Tmainform>(*Composition, Arguments);
  Window->CreateOperationDialogs();  // as the program does after the window
  return *Window;
}

void TWindowFixture::Stop() {
  // WaitIdle reads the document through the window, so it runs only while one exists. The window
  // is reset before the composition it was built over.
  if (Window) WaitIdle();
  Window.reset();
  Composition.reset();
}

bool TWindowFixture::WaitIdle(int Ms) {
  // Returns false if the document is still busy after Ms milliseconds of processing events.
  return QTest::qWaitFor([this] { return !Doc().Busy(); }, Ms);
}

void TWindowFixture::Open(const QString& Name) {
  Probe(*Window).OpenFile(Name);
  ASSERT_TRUE(WaitIdle());
}

Ui::mainform* TWindowProbe::Form() const { return FWindow.FUi.get(); }
Twavefile* TWindowProbe::WaveFile() const { return FWindow.FWaveFile.get(); }
TWaveView* TWindowProbe::WaveView() const { return FWindow.FWaveView.get(); }
QLabel* TWindowProbe::StatusPanel(int Index) const { return FWindow.FStatusLabels[Index]; }
QTimer* TWindowProbe::ProgressTimer() const { return FWindow.ProgressTimer; }
QTimer* TWindowProbe::VizTimer() const { return FWindow.VizTimer; }
TPropertiesForm* TWindowProbe::PropertiesForm() const { return FWindow.PropertiesForm; }
TAboutForm* TWindowProbe::AboutForm() const { return FWindow.AboutForm.get(); }
TsettingsForm* TWindowProbe::SettingsForm() const { return FWindow.settingsForm.get(); }
TVersionCheck* TWindowProbe::UpdateChecker() const { return FWindow.UpdateChecker.get(); }
const TFileDialogState& TWindowProbe::OpenDialog() const { return FWindow.OpenDialog; }
const TFileDialogState& TWindowProbe::SaveDialog() const { return FWindow.SaveDialog; }
QString TWindowProbe::EditText(uint32_t Frames) const { return FWindow.EditText(Frames); }
// Each entry is a pointer to a member of Ui::mainform; applying it to Form() yields that command's
// QAction.
std::vector<QAction* Ui::mainform::*> TWindowProbe::EditCommandActions() {
  std::vector<QAction* Ui::mainform::*> actions;
  for (const auto& command : Tmainform::EditCommands()) actions.push_back(command.Action);
  return actions;
}
void TWindowProbe::ProgressTimerTimer() { FWindow.ProgressTimerTimer(); }
void TWindowProbe::FormDropFiles(const std::vector<std::string>& FileNames) { FWindow.FormDropFiles(FileNames); }
void TWindowProbe::SaveSelectedActionExecute() { FWindow.SaveSelectedActionExecute(); }
void TWindowProbe::AmplifyIActionExecute() { FWindow.AmplifyIActionExecute(); }
void TWindowProbe::OpenFile(const QString& FileName) { FWindow.openfile(FileName); }
