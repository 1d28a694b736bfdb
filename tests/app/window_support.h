// Test support for the main window: dialogs answered from a script, and a window over
// private settings, temporary and gate folders.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/composition.h"
#include "app/mainform.h"
#include "app/userdialogs.h"
#include "fake_desktop.h"
#include "testdir.h"

class QLabel;
class QLineEdit;
class QTimer;
namespace Ui {
class mainform;
}

// Every message is recorded; questions and file dialogs take the next scripted answer
// (a question without one fails the test and is answered Cancel, a file dialog without
// one is cancelled).
class TScriptedDialogs : public TUserDialogs {
public:
  struct TFileAnswer {
    QString FileName;
    int FilterIndex = 1;
  };

  void ShowMessage(QWidget* Parent, const QString& Text) override;
  TMsgAnswer MessageDlg(QWidget* Parent, const QString& Text, TMsgKind Kind, TMsgButtons Buttons) override;
  bool OpenFileDialog(QWidget* Parent, TFileDialogState& State) override;
  bool SaveFileDialog(QWidget* Parent, TFileDialogState& State) override;

  std::deque<TMsgAnswer> Answers;
  std::deque<std::optional<TFileAnswer>> Files;  // nullopt: the user cancels
  std::vector<QString> Messages;                 // every text shown, in order
  std::vector<QWidget*> Parents;                 // the parent of each, in the same order
  std::vector<TFileDialogState> FileDialogs;     // each file dialog as it was opened
};

// Writes a 16-bit PCM WAV file of interleaved Samples.
void WriteWav(const std::string& Name, uint16_t Channels, uint32_t Rate, const std::vector<int16_t>& Samples);
// Replaces the text of Edit by the keys of Typed, as a user does after selecting it
// all; an empty Typed clears it.
void TypeInto(QLineEdit* Edit, const QString& Typed);
// The names of the snapshot files ("~sv*.tmp") in Folder.
std::vector<std::string> SnapshotFiles(const std::string& Folder);

// The window's insides that tests read and drive; the window befriends this class
// alone. A probe is a view of one window and lives no longer than it.
class TWindowProbe {
public:
  explicit TWindowProbe(Tmainform& Window) : FWindow(Window) {}
  Ui::mainform* Form() const;
  Twavefile* WaveFile() const;
  TWaveView* WaveView() const;
  QLabel* StatusPanel(int Index) const;
  QTimer* ProgressTimer() const;
  QTimer* VizTimer() const;
  TPropertiesForm* PropertiesForm() const;
  TAboutForm* AboutForm() const;
  TsettingsForm* SettingsForm() const;
  TVersionCheck* UpdateChecker() const;
  const TFileDialogState& OpenDialog() const;
  const TFileDialogState& SaveDialog() const;
  QString EditText(uint32_t Frames) const;
  // The actions of the window's commands that edit the audio, one per row of its table.
  static std::vector<QAction* Ui::mainform::*> EditCommandActions();

  // Handlers called directly, as their events or commands would (a disabled action
  // could not reach them).
  void ProgressTimerTimer();
  void FormDropFiles(const std::vector<std::string>& FileNames);
  void SaveSelectedActionExecute();
  void AmplifyIActionExecute();
  void OpenFile(const QString& FileName);

private:
  Tmainform& FWindow;
};

inline TWindowProbe Probe(Tmainform& Window) { return TWindowProbe(Window); }

// A window over settings stored in a folder of its own (written there before the
// window starts, when given), snapshots in Temp and a private playback gate.
class TWindowFixture {
public:
  TWindowFixture();
  ~TWindowFixture();
  // Writes Key=Value into the stored settings before Start.
  void Store(const char* Key, const QVariant& Value);
  // Creates the window with Arguments (names of files, given as the file system's bytes
  // by the second form).
  Tmainform& Start(const QStringList& Arguments = {});
  Tmainform& Start(const std::vector<std::string>& Arguments);
  // Destroys the window, as the program does after its last event.
  void Stop();
  // Runs the event loop until the document is idle.
  bool WaitIdle(int Ms = 20000);
  // Opens Name as from the command line or a drop and waits for the load.
  void Open(const QString& Name);
  Twavefile& Doc() { return *Probe(*Window).WaveFile(); }

  TTestDir Config;
  TTestDir Temp;
  TTestDir Gate;
  TTestDir Files;
  std::shared_ptr<TScriptedDialogs> Dialogs = std::make_shared<TScriptedDialogs>();
  std::shared_ptr<TFakeDesktop> Desktop = std::make_shared<TFakeDesktop>();
  std::unique_ptr<TAppComposition> Composition;
  std::unique_ptr<Tmainform> Window;
};
