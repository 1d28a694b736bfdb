// Every question and message the main window puts to the user, and its file dialogs,
// behind one interface: the application uses QMessageBox and QFileDialog, tests answer
// from a script. Main thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The kinds of message box, as the window names them.
enum class TMsgKind { Information, Warning, Error, Confirmation };
// The buttons a box offers, and the one pressed.
enum class TMsgButtons { Ok, YesNo, YesNoCancel };
enum class TMsgAnswer { Ok, Yes, No, Cancel };

// What a file dialog starts from and what it keeps from one use to the next.
struct TFileDialogState {
  QString Title;
  QString Filter;        // "Name|*.a;*.b|Other|*.c" pairs
  int FilterIndex = 1;   // 1-based, as the filter's pairs are counted; 0 = the first
  QString FileName;      // proposed name before, the chosen one after
  QString DefaultExt;    // ".wav"; kept here, used by the caller
};

class TUserDialogs {
public:
  virtual ~TUserDialogs() = default;
  // A plain message with an OK button.
  virtual void ShowMessage(QWidget* Parent, const QString& Text) = 0;
  // A message box of Kind with Buttons; the button pressed (Cancel, or No when there
  // is no Cancel, when the box is closed otherwise).
  virtual TMsgAnswer MessageDlg(QWidget* Parent, const QString& Text, TMsgKind Kind, TMsgButtons Buttons) = 0;
  // Open and save dialogs: false when cancelled. On success FileName holds the chosen
  // file and FilterIndex the filter shown when the dialog closed.
  virtual bool OpenFileDialog(QWidget* Parent, TFileDialogState& State) = 0;
  virtual bool SaveFileDialog(QWidget* Parent, TFileDialogState& State) = 0;
};

// The dialogs of the desktop: QMessageBox and QFileDialog.
class TQtUserDialogs : public TUserDialogs {
public:
  void ShowMessage(QWidget* Parent, const QString& Text) override;
  TMsgAnswer MessageDlg(QWidget* Parent, const QString& Text, TMsgKind Kind, TMsgButtons Buttons) override;
  bool OpenFileDialog(QWidget* Parent, TFileDialogState& State) override;
  bool SaveFileDialog(QWidget* Parent, TFileDialogState& State) override;
};

// "WAV|*.wav|MP3|*.mp3" as QFileDialog's name filters: "WAV (*.wav)", "MP3 (*.mp3)".
QStringList QtNameFilters(const QString& Filter);
