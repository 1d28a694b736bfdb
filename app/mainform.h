// The main window: the form with its menus, tool bar, selection, cursor, levels and
// volume groups and status bar; it owns the document and the waveform view, wires them
// together at creation, keeps the status and the actions in step with their events,
// and runs the file commands. Everything here runs on the main thread.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "app/userdialogs.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class TAboutForm;
class TAppComposition;
class TDesktop;
class Tfilterform;
class TPropertiesForm;
class TsettingsForm;
class TVersionCheck;
class TWindowLayout;
class TWaveView;
class Twavefile;
enum class TTimeFormat : int32_t;

namespace Ui {
class mainform;
}


class Tmainform : public QMainWindow {
  Q_OBJECT

public:
  // Builds the window and everything it owns (FormCreate); Arguments are the
  // command-line arguments after the program's name, as the file system's bytes (a name
  // need not be valid UTF-8). The window does not show itself.
  Tmainform(TAppComposition& Composition, const std::vector<std::string>& Arguments, QWidget* Parent = nullptr);
  // Stores the placement and writes the settings, then frees the view and the document
  // (FormDestroy).
  ~Tmainform() override;

  // The parameter and file properties dialogs, made once the main window exists.
  void CreateOperationDialogs();
  // The session ends (SIGTERM, SIGHUP): the window closes without asking anything, and
  // a companion program still running is left running.
  void SessionEnd();
  // Closes the window as the user would, once no operation runs (after the save the
  // close query started, or on an interrupt from the terminal); refused, as the user's
  // close is, while a companion program runs.
  void CloseWhenIdle();

protected:
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // Tests reach the window's insides through their probe.
  friend class TWindowProbe;

  // Start-up and shut-down.
  void FormCreate(const std::vector<std::string>& Arguments);
  // The parts FormCreate makes, in this order. The window's own controls: the status
  // panels and the layout that fits them, the waveform's pop-up menu, the timers, the
  // actions' handlers, the volume bar's width for the screen, the icons.
  void CreateControls();
  // The document, its events handled by the window.
  void CreateDocument();
  // The waveform view over the document in the stored colours (so after the settings
  // are read), its events handled by the window; it has the keys.
  void CreateWaveView();
  // True when the window may close.
  bool FormCloseQuery();
  void FormDestroy();
  // FileNames as the file system's bytes.
  void FormDropFiles(const std::vector<std::string>& FileNames);

  // Document and view events.
  void onReady(Twavefile* Sender, bool Success);
  void onLoaded(Twavefile* Sender, bool Success);
  void OnAction(Twavefile* Sender, bool CanUndo, bool CanRedo);
  // Undo and Redo enabled as the document's history allows: from its history event, and
  // off where the window has no history to offer (at creation, without a document).
  void EnableHistory(bool CanUndo, bool CanRedo);
  void onSelect(uint32_t Start, uint32_t Stop, uint32_t StartMs, uint32_t StopMs, bool Selected);
  void onCursor(uint32_t Position, uint32_t PositionMs);
  void playprocess(bool Action);
  void updatecaption(const QString& FileName);
  void ProgressTimerTimer();
  void VizTimerTimer();
  // The clipboard changed (or the window was activated): Paste is enabled exactly when
  // the clipboard offers our audio format.
  void ClipboardChanged();

  // File commands.
  void OpenActionExecute();
  void CloseActionExecute();
  void SaveActionExecute();
  void SaveAsActionExecute();
  void SaveSelectedActionExecute();
  void PropertiesActionExecute();
  void SettingsActionExecute();
  void ExitActionExecute();
  void openfile(const QString& FileName);
  // The same for a name given as the file system's bytes.
  void OpenNamedFile(const std::string& FileName);
  void SaveDialogTypeChange();

  // Edit and operation commands.
  void UndoActionExecute();
  void RedoActionExecute();
  void SelectAllActionExecute();
  void DeselectAllActionExecute();
  void PlayActionExecute();
  void PauseActionExecute();
  void StopActionExecute();
  // The commands of EditCommands by their names, each one entry into StartEdit with its
  // row (the actions are bound to StartEdit through the table itself).
  void CutActionExecute();
  void CopyActionExecute();
  void PasteActionExecute();
  void DeleteActionExecute();
  void FadeInActionExecute();
  void FadeOutActionExecute();
  void SilenceActionExecute();
  void NormalizationActionExecute();
  void ReverseActionExecute();
  void InvertActionExecute();
  void AmplifyIActionExecute();
  void AmplifyDActionExecute();
  // The actions of the commands that are off while playing (TEditCommand::Effect) on
  // or off.
  void enableeffects(bool Enable);
  // The commands that act on the selection alone (TEditScope::Selection) and Save
  // Selected As, on while there is a selection.
  void EnableSelectionCommands(bool Selected);
  // Play or Stop enabled, the effects off while playing, and Space on the enabled one.
  void SetPlaying(bool Playing);

  // View, selection, tools and help commands.
  void ZoomInActionExecute();
  void ZoomOutActionExecute();
  void ZoomFullActionExecute();
  void FormMouseWheelUp();
  void FormMouseWheelDown();
  void ScrollChange();
  void FormResize();
  void MsActionExecute();
  void SmplActionExecute();
  // The menu's switch of the time format: the edits show the view's selection in it,
  // the cursor panel and the ruler the cursor and the scale.
  void SwitchTimeFormat(TTimeFormat Format);
  void selClick();
  // The typed range applied to the view with the box's state; raises EError for a
  // text that does not convert.
  void ApplyTypedSelection();
  void PickStartSClick();
  void PickStopSClick();
  // The cursor written into Edit in the current format (a Pick button's click).
  void PickCursorInto(QLineEdit* Edit);
  // The user changed a selection edit's text (typing, pasting, Pick): an active
  // selection, which the edits no longer show, is dropped; the edits keep the text.
  void SelectionEditChanged();
  // Drops the selection through the view, as every drop goes, while the edits keep
  // what they hold: the range the user is typing or picking.
  void DropSelectionKeepingEdits();
  // Return in a selection edit: the typed selection applied as a click that ticks
  // Selected would apply it; the waveform takes the keys back when it was.
  void SelectionEditReturn();
  void VolumeBarChange();
  void ContentsActionExecute();
  void AboutActionExecute();
  void UpdateActionExecute();
  void demoLabelClick();
  // The selection edits' masks for the time format, the minutes as wide as the
  // document needs; a time already in the edits keeps its value.
  void FitSelectionMasks();
  // The time format, as the settings hold it.
  TTimeFormat TimeFormat() const;
  // Where the format is set: the setting, the menu's checked entry and the view's ruler.
  void SetTimeFormat(TTimeFormat Format);
  // Frames as the selection edits show them in the current format.
  QString EditText(uint32_t Frames) const;
  // Start and Stop (frames) written into the selection edits.
  void ShowSelectionEdits(uint32_t Start, uint32_t Stop);

  // The dialogs that live as long as the window, and the update checker.
  // The update checker object, before the document exists.
  void CreateUpdateChecker();
  // The settings dialog (which applies the interface language) and the about dialog.
  void CreateDialogs();
  // The silent check for a newer version, when the settings ask for it.
  void StartupUpdateCheck();
  // The language chosen in the settings dialog's list; empty when none is chosen.
  QString SelectedLanguage() const;
  // The about and settings dialogs, then the update checker (which waits for a check).
  void FreeDialogs();

  void ConnectActions();
  void LoadIcons();
  // The save dialog's filter and default extension, and what TranslateFileDialogs sets.
  void SetUpFileDialogs();
  // The file dialogs' titles and the open filter's names in the current language.
  void TranslateFileDialogs();
  // Runs Command; an exception it raises is shown and changes nothing further.
  void Guarded(const std::function<void()>& Command);
  // True, once "Please wait" has been shown, while an operation runs.
  bool RefusedWhileBusy();
  // A command that opens, saves or closes the document (Open, a drop, Save, Save As,
  // Save Selected As, Close): while an operation runs the document would take none of
  // them, so the user is told before any dialog asks for a choice, and nothing runs.
  // Otherwise Command runs as Guarded runs it.
  void FileCommand(const std::function<void()>& Command);
  // True when a save may replace Target (otherwise the document has shown why) and it
  // does not exist or the user agrees to overwrite it.
  bool ConfirmOverwrite(const QString& Target);
  // Save As: true when a save started. The name and the caption change when it succeeds.
  bool SaveDocumentAs();
  // Save, or Save As where no writer handles the source (after its links): true when a
  // save started. Also the close question's Yes.
  bool SaveDocument();
  // Closing ends every dialog still open, so none outlives the window.
  void EndDialogs();
  void ClearSelectionEdits();
  // The status bar's panels for the document in the current language; empty without a
  // ready document.
  void ShowStatus();
  // The caption in the current language: the document's file and the program's name,
  // or the name alone without a document; left alone while an operation runs.
  void ShowCaption();
  // The cursor panel alone, in the current time format.
  void ShowCursorPanel();
  // What the window shows without a document (after Close and after a failed load): the
  // program's name as the caption, no selection, empty status panels, no history and
  // no selection commands.
  void ShowNoDocument();
  // The scroll bar's figures as the document counts them (maximum and page in frames).
  void SetScrollFigures(uint32_t Position, uint32_t Max, uint32_t PageSize);
  uint32_t ScrollPageSize() const;

  // Edit and operation commands (mainform_edit.cpp).
  // The range a command acts on: the view's selection limited to the document's Length
  // frames, or the whole document without a selection. A command whose range is empty
  // starts nothing, so no undo step is recorded for it.
  struct TFrameRange {
    uint32_t Start = 0, End = 0, Length = 0;
    bool Empty() const { return Start >= End; }
  };
  TFrameRange EditRange() const;
  // The selection limited to the document's length; none without a selection or when
  // the limited range is empty. Cut, Copy, Delete and Save Selected As act on it.
  std::optional<TFrameRange> SelectedRange() const;
  // What a command that edits the audio acts on.
  enum class TEditScope {
    Selection,         // the selection alone (Cut, Copy, Delete)
    SelectionOrWhole,  // the selection, else the whole document (the fades, Amplify)
    Whole,             // the whole document (Normalization, Reverse, Invert)
    Position,          // the cursor, limited to the length (Paste, Insert Silence)
  };
  // The range of Scope now; none without a ready document, while an operation runs, or
  // when the range is empty (a position, Start = End, is never empty).
  std::optional<TFrameRange> EditTarget(TEditScope Scope) const;
  // The effect parameter dialog of a command: its title and the value's name (each an
  // identifier with its English text), the limits (none when Max is not above Min) and
  // the value it opens with.
  struct TValuePrompt {
    const char* TitleId;
    const char* Title;
    const char* NameId;
    const char* Name;
    int32_t Min, Max, Initial;
  };
  // A command that edits the audio: its action in the form, its picture's index in the
  // image list, the range it acts on, whether its action is off while playing (Effect:
  // see enableeffects; the clipboard commands follow the selection and the clipboard
  // instead), the value it asks for (none: it asks nothing and runs with 0), and Run,
  // which hands the range and the value to the document's entry point.
  struct TEditCommand {
    QAction* Ui::mainform::*Action = nullptr;
    int Image = 0;
    TEditScope Scope = TEditScope::Selection;
    bool Effect = false;
    std::optional<TValuePrompt> Prompt = std::nullopt;
    void (*Run)(Tmainform& Window, const TFrameRange& Range, int32_t Value) = nullptr;
  };
  // Every command that edits the audio, one row each; binding, the enabling while
  // playing and the icons read it too.
  static std::span<const TEditCommand> EditCommands();
  // The row of Action in EditCommands.
  static const TEditCommand& EditCommandOf(QAction* Ui::mainform::*Action);
  // Every command that edits the audio starts here, so that none starts without its
  // range: nothing happens unless EditTarget finds one for the command's scope.
  // Otherwise playback stops, the command's value is asked for when it has a prompt
  // (nothing runs on Cancel; a value below the prompt's minimum, which only a dialog
  // without limits lets through, is refused with a message), and the command runs on
  // the range as it stands then.
  void StartEdit(const TEditCommand& Command);
  // Cut and Delete have taken the frames from Start on: the cursor goes there and the
  // selection is dropped.
  void SelectionTakenOut(uint32_t Start);
  // Stops the player when it plays; its stop report reaches playprocess.
  void StopPlayback();
  // A document shorter than the scroll bar's page shrinks the page to its length.
  void ClampScrollPage(uint32_t Length);
  // The effect parameter dialog: the value on OK, nothing on Cancel.
  std::optional<int32_t> AskEffectValue(const QString& Title, const QString& Name, int32_t Min, int32_t Max,
                                        int32_t Value);

  TAppComposition& FComposition;
  // Message boxes of the launchers and the opening of pages and of the help.
  std::shared_ptr<TDesktop> FDesktop;
  std::unique_ptr<Ui::mainform> FUi;
  std::unique_ptr<Twavefile> FWaveFile;
  // A child of Panel1, freed before the document. Members go before QWidget's
  // destructor frees the children, so no child held here is freed twice.
  std::unique_ptr<TWaveView> FWaveView;
  // Freed in FreeDialogs, the update checker last; the two forms are the window's
  // children, so they open over it.
  std::unique_ptr<TsettingsForm> settingsForm;
  std::unique_ptr<TAboutForm> AboutForm;
  std::unique_ptr<TVersionCheck> UpdateChecker;
  // One label for each of the status bar's panels (StatusPanels), left to right;
  // children of the window, which frees them.
  std::vector<QLabel*> FStatusLabels;
  // The window's placement and the sizes of its panels.
  std::unique_ptr<TWindowLayout> FLayout;
  QMenu* PopupMenu1 = nullptr;
  Tfilterform* filterform = nullptr;          // the effect parameter dialog
  TPropertiesForm* PropertiesForm = nullptr;  // the file properties dialog
  QTimer* ProgressTimer = nullptr;  // 50 ms, always running
  QTimer* VizTimer = nullptr;       // 40 ms, while playing
  TFileDialogState OpenDialog;
  TFileDialogState SaveDialog;      // keeps its name, filter and extension between uses
  std::array<int16_t, 9> FLevels{};  // what the level meter shows
  bool FSessionEnding = false;
  // The target of the Save As under way; the caption names it once the save succeeded.
  std::optional<QString> FSaveAsTarget;
  int FWheelAngle = 0;  // eighths of a degree not yet taken as a wheel step
  // What the cursor's time display shows without a document: the form's text.
  QString FNoDocumentTime;
};
