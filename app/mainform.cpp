#include "app/mainform.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/composition.h"
#include "app/filenames.h"
#include "app/imagelist.h"
#include "app/timetext.h"
#include "app/windowlayout.h"
#include "desktop/desktop.h"
#include "desktop/utils.h"
#include "dialogs/about.h"
#include "dialogs/fileproperties.h"
#include "dialogs/filterform.h"
#include "engine/messages.h"
#include "engine/tempowners.h"
#include "engine/waveclipboard.h"
#include "engine/wavfile.h"
#include "settings/settform.h"
#include "settings/settings.h"
#include "ui_mainform.h"
#include "update/checkpad5.h"
#include "view/scrollmap.h"
#include "view/viewcolors.h"
#include "view/vumeter.h"
#include "view/waveview.h"


namespace {

// The tool bar's buttons are square, in device-independent pixels around its 16-pixel
// icons: like the icons, and unlike the sizes the window's layout scales, they do not
// follow the screen's logical dots per inch; the screen's scale factor enlarges both.
constexpr int ToolButtonSize = 26;

QString AppName() { return QString::fromStdString(Msg("main.appname", "Sonvarix")); }

// The view's questions, put through the window's dialogs.
class TWindowViewDialogs : public TViewDialogs {
public:
  TWindowViewDialogs(TUserDialogs& Dialogs, QWidget* Parent) : FDialogs(Dialogs), FParent(Parent) {}
  void ShowMessage(const std::string& Text) override { FDialogs.ShowMessage(FParent, QString::fromStdString(Text)); }
  TAnswer AskYesNoCancel(const std::string& Text) override {
    switch (FDialogs.MessageDlg(FParent, QString::fromStdString(Text), TMsgKind::Confirmation,
                                TMsgButtons::YesNoCancel)) {
      case TMsgAnswer::Yes: return Yes;
      case TMsgAnswer::No: return No;
      default: return Cancel;
    }
  }

private:
  TUserDialogs& FDialogs;
  QWidget* FParent;
};


}  // namespace

Tmainform::Tmainform(TAppComposition& Composition, const std::vector<std::string>& Arguments, QWidget* Parent)
    : QMainWindow(Parent),
      FComposition(Composition),
      FDesktop(Composition.Desktop() ? Composition.Desktop() : std::make_shared<TQtDesktop>(this)),
      FUi(std::make_unique<Ui::mainform>()) {
  FUi->setupUi(this);
  FormCreate(Arguments);
}

Tmainform::~Tmainform() {
  FormDestroy();
  // The composition's MP3 settings dialog outlives this window, which would delete it
  // as a child.
  FComposition.SetMainWindow(nullptr);
}

void Tmainform::FormCreate(const std::vector<std::string>& Arguments) {
  FNoDocumentTime = FUi->timedisplay->text();
  SetUpFileDialogs();
  CreateControls();
  CreateDocument();

  setWindowTitle(AppName());
  Settings = LoadSettings();
  Settings.savefilterindex = 0;
  // Snapshots of instances that died without their shut-down would fill the disk.
  RemoveTempLeftovers(FileNameBytes(Settings.tempfolder));
  FLayout->Place(Settings.posx, Settings.posy, Settings.width, Settings.height);

  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
  ClipboardChanged();

  FitSelectionMasks();
  ClearSelectionEdits();
  FUi->selstart->installEventFilter(this);
  FUi->selstop->installEventFilter(this);
  for (QWidget* button : std::initializer_list<QWidget*>{FUi->sel, FUi->PickStartMS, FUi->PickStopMS}) {
    button->installEventFilter(this);
  }

  CreateWaveView();
  SetTimeFormat(TimeFormat());

  FUi->VolumeBar->setValue(Settings.volume);
  VolumeBarChange();

  CreateDialogs();
  if (Settings.updates) StartupUpdateCheck();
  ProgressTimer->start();
  if (Arguments.size() == 1) OpenNamedFile(Arguments.front());
}

void Tmainform::CreateControls() {
  for (size_t i = 0; i < StatusPanels.size(); ++i) {
    auto* label = new QLabel(FUi->StatusBar);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    FUi->StatusBar->addWidget(label);
    FStatusLabels.push_back(label);
  }
  FLayout = std::make_unique<TWindowLayout>(*this, *FUi, FStatusLabels);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addActions({FUi->cutAction, FUi->copyAction, FUi->pasteAction, FUi->deleteAction});
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(FUi->saveselectedAction);
  connect(FUi->Panel1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { PopupMenu1->popup(FUi->Panel1->mapToGlobal(At)); });

  FUi->demoLabel->installEventFilter(this);
  ProgressTimer = new QTimer(this);
  ProgressTimer->setInterval(50);
  connect(ProgressTimer, &QTimer::timeout, this, [this] { Guarded([this] { ProgressTimerTimer(); }); });
  VizTimer = new QTimer(this);
  VizTimer->setInterval(40);
  connect(VizTimer, &QTimer::timeout, this, [this] { Guarded([this] { VizTimerTimer(); }); });
  ConnectActions();

  // The volume bar's width follows the screen's pixels per inch (design: 96); the layout
  // stands it centred in its box.
  QRect bar = FUi->VolumeBar->geometry();
  if (const int dpi = logicalDpiY(); dpi != 96) bar.setWidth(static_cast<int>(std::lround(bar.width() * dpi / 96.0)));
  FUi->VolumeBar->setGeometry(bar);
  FLayout->Fit();
  CreateUpdateChecker();
  LoadIcons();
  EnableHistory(false, false);
}

void Tmainform::CreateDocument() {
  FWaveFile = std::make_unique<Twavefile>(FComposition.GatePath(), FComposition.Services());
  FWaveFile->TempFolder = [] { return FileNameBytes(Settings.tempfolder); };
  FWaveFile->OnReady = [this](Twavefile* Sender, bool Success) { onReady(Sender, Success); };
  FWaveFile->OnHistoryChange = [this](Twavefile* Sender, bool CanUndo, bool CanRedo) {
    OnAction(Sender, CanUndo, CanRedo);
  };
  FWaveFile->OnLoaded = [this](Twavefile* Sender, bool Success) { onLoaded(Sender, Success); };
  // The document's failures are shown over this window, also before it is shown, and
  // the MP3 settings open over it.
  FComposition.SetMainWindow(this);
}

void Tmainform::CreateWaveView() {
  FWaveView = std::make_unique<TWaveView>(FUi->Panel1,
                                          std::make_shared<TWindowViewDialogs>(FComposition.Dialogs(), this));
  FWaveView->setObjectName(QStringLiteral("WaveView"));
  FWaveView->SetDocument(FWaveFile.get());
  FWaveView->SetColors(ViewColorsOf(Settings));
  FUi->Panel1->layout()->addWidget(FWaveView.get());
  FWaveView->SetScrollBar(FUi->Scroll);
  FWaveView->OnCursor = [this](TWaveView*, uint32_t Position, uint32_t PositionMs) {
    Guarded([&] { onCursor(Position, PositionMs); });
  };
  FWaveView->OnSelect = [this](TWaveView*, uint32_t Start, uint32_t Stop, uint32_t StartMs, uint32_t StopMs,
                               bool Selected) { Guarded([&] { onSelect(Start, Stop, StartMs, StopMs, Selected); }); };
  FWaveView->OnPlayStatus = [this](bool Action) { Guarded([&] { playprocess(Action); }); };
  FWaveView->OnSave = [this] { return SaveDocument(); };
  FWaveView->Repaint();
  FWaveView->setFocusPolicy(Qt::StrongFocus);
  // The program's keys (Space, Delete, Ctrl+A, Ctrl+C...) act on the audio from the
  // start, not on the text of a selection edit.
  FWaveView->setFocus();
}

void Tmainform::ConnectActions() {
  const auto bind = [this](QAction* Action, void (Tmainform::*Handler)()) {
    connect(Action, &QAction::triggered, this, [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
  };
  const auto bindFile = [this](QAction* Action, void (Tmainform::*Handler)()) {
    connect(Action, &QAction::triggered, this,
            [this, Handler] { FileCommand([this, Handler] { (this->*Handler)(); }); });
  };
  Ui::mainform& f = *FUi;
  bindFile(f.openAction, &Tmainform::OpenActionExecute);
  bindFile(f.closeAction, &Tmainform::CloseActionExecute);
  bindFile(f.saveAction, &Tmainform::SaveActionExecute);
  bindFile(f.saveasAction, &Tmainform::SaveAsActionExecute);
  bindFile(f.saveselectedAction, &Tmainform::SaveSelectedActionExecute);
  bind(f.propertiesAction, &Tmainform::PropertiesActionExecute);
  bind(f.settingsAction, &Tmainform::SettingsActionExecute);
  bind(f.exitAction, &Tmainform::ExitActionExecute);
  bind(f.zoominAction, &Tmainform::ZoomInActionExecute);
  bind(f.zoomoutAction, &Tmainform::ZoomOutActionExecute);
  bind(f.zoomfullAction, &Tmainform::ZoomFullActionExecute);
  bind(f.msAction, &Tmainform::MsActionExecute);
  bind(f.smplAction, &Tmainform::SmplActionExecute);
  bind(f.undoAction, &Tmainform::UndoActionExecute);
  bind(f.redoAction, &Tmainform::RedoActionExecute);
  bind(f.selectallAction, &Tmainform::SelectAllActionExecute);
  bind(f.deselectallAction, &Tmainform::DeselectAllActionExecute);
  bind(f.playAction, &Tmainform::PlayActionExecute);
  bind(f.pauseAction, &Tmainform::PauseActionExecute);
  bind(f.stopAction, &Tmainform::StopActionExecute);
  for (const TEditCommand& command : EditCommands()) {
    connect(f.*command.Action, &QAction::triggered, this,
            [this, &command] { Guarded([this, &command] { StartEdit(command); }); });
  }
  bind(f.ContentsAction, &Tmainform::ContentsActionExecute);
  // Crossed on purpose: the menu's update entry shows the about box, which offers the
  // check, and its about entry runs the check.
  bind(f.CUpdateAction, &Tmainform::AboutActionExecute);
  bind(f.AboutAction, &Tmainform::UpdateActionExecute);
  // The Tools menu, in the order of Companions: each entry starts its companion with an
  // empty parameter, the window waiting for it without freezing.
  const std::array<QAction*, 8> companions = {f.HalvexAction, f.BrindleAction, f.corvainaction, f.DashmereAction,
                                              f.ElvoryAction, f.FennickAction, f.grelvoAction, f.hostrelAction};
  static_assert(companions.size() == Companions.size());
  for (size_t i = 0; i < companions.size(); ++i) {
    connect(companions[i], &QAction::triggered, this,
            [this, i] { Guarded([this, i] { RunCompanion(Companions[i], this, *FDesktop); }); });
  }

  connect(f.sel, &QCheckBox::clicked, this, [this] {
    Guarded([this] { selClick(); });
    FWaveView->setFocus();  // the click took it for the box
  });
  // Typing, pasting or undoing in an edit; a Pick writes its text itself.
  for (QLineEdit* edit : {f.selstart, f.selstop}) {
    connect(edit, &QLineEdit::textEdited, this, [this] { Guarded([this] { SelectionEditChanged(); }); });
  }
  connect(f.PickStartMS, &QToolButton::clicked, this, [this] { Guarded([this] { PickStartSClick(); }); });
  connect(f.PickStopMS, &QToolButton::clicked, this, [this] { Guarded([this] { PickStopSClick(); }); });
  connect(f.VolumeBar, &QSlider::valueChanged, this, [this] { Guarded([this] { VolumeBarChange(); }); });
  connect(f.Scroll, &QScrollBar::valueChanged, this, [this] { Guarded([this] { ScrollChange(); }); });
}

void Tmainform::LoadIcons() {
  Ui::mainform& f = *FUi;
  // The commands that edit the audio carry their pictures in their rows.
  const std::pair<QAction*, int> images[] = {
      {f.openAction, 0},      {f.saveAction, 1},      {f.undoAction, 5},        {f.redoAction, 6},
      {f.playAction, 7},      {f.pauseAction, 8},     {f.stopAction, 9},        {f.ContentsAction, 10},
      {f.zoominAction, 12},   {f.zoomoutAction, 13},  {f.zoomfullAction, 14},   {f.settingsAction, 23},
      {f.propertiesAction, 27},
  };
  for (const auto& [action, index] : images) action->setIcon(ImageIcon(index));
  for (const TEditCommand& command : EditCommands()) (f.*command.Action)->setIcon(ImageIcon(command.Image));
  setWindowIcon(ImageIcon(AppImageIndex));

  // A white bar of square buttons.
  QPalette palette = f.ToolBar1->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Button, Qt::white);
  f.ToolBar1->setPalette(palette);
  f.ToolBar1->setAutoFillBackground(true);
  for (QAction* action : f.ToolBar1->actions()) {
    if (QWidget* button = f.ToolBar1->widgetForAction(action); button && !action->isSeparator()) {
      button->setFixedSize(ToolButtonSize, ToolButtonSize);
    }
  }
}

bool Tmainform::FormCloseQuery() {
  // A close that the ready handler asks for is queued until the document is idle.
  if (RefusedWhileBusy()) return false;
  // A Yes here starts the save and marks the view: its ready event closes the window.
  return FWaveView->CanClose();
}

void Tmainform::FormDestroy() {
  if (!FWaveFile) return;
  // Where the window stands when it is neither maximised nor full screen; a frame the
  // window manager draws is counted as the window's own position.
  const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  const QPoint frameOffset = geometry().topLeft() - pos();
  Settings.posx = normal.x() - frameOffset.x();
  Settings.posy = normal.y() - frameOffset.y();
  Settings.width = normal.width();
  Settings.height = normal.height();
  if (const QString language = SelectedLanguage(); !language.isEmpty()) Settings.language = language;
  Settings.volume = FUi->VolumeBar->value();

  // No event of the document may reach the window from here on.
  FWaveFile->OnReady = nullptr;
  FWaveFile->OnLoaded = nullptr;
  FWaveFile->OnHistoryChange = nullptr;
  disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
  ProgressTimer->stop();
  VizTimer->stop();
  if (!FWaveFile->Busy()) {
    setWindowTitle(AppName());
    SaveSettings(Settings);
  }
  // The view (and its player) goes first, as it reads the document. Also while an
  // operation runs: the document waits for a worker that has begun its work, leaves
  // behind one still waiting for another instance's playback to stop, and deletes its
  // snapshot files either way.
  FWaveView.reset();
  FWaveFile.reset();
  FreeDialogs();
}

void Tmainform::FormDropFiles(const std::vector<std::string>& FileNames) {
  if (!FileNames.empty()) OpenNamedFile(FileNames.front());
}

void Tmainform::SessionEnd() {
  FSessionEnding = true;
  // Open message boxes and dialogs are answered as if cancelled.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
  }
  close();
  QCoreApplication::quit();
}

void Tmainform::closeEvent(QCloseEvent* Event) {
  if (FSessionEnding) {
    Event->accept();
    return;
  }
  // The window is disabled while a companion runs, and closing it would end that
  // program with this one: refused, as a close of a window under a modal dialog is.
  if (CompanionRunning()) {
    Event->ignore();
    return;
  }
  bool canClose = false;
  Guarded([&] { canClose = FormCloseQuery(); });
  if (!canClose) {
    Event->ignore();
    return;
  }
  Event->accept();
  EndDialogs();
}

void Tmainform::EndDialogs() {
  // A dialog may have been opened from a command that is still waiting for it (the MP3
  // settings of a save): rejecting it lets that command return.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
  }
}

void Tmainform::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  if (Event->type() == QEvent::LanguageChange) {
    FUi->retranslateUi(this);
    if (FWaveView) {
      ShowCaption();  // the program's name
      // The panels' captions; while an operation runs the document's facts are not
      // whole, and its ready event shows them in the new language.
      if (!FWaveFile->Busy()) ShowStatus();
    }
    FLayout->Fit();  // captions of another length
    TranslateFileDialogs();
    FormResize();  // the advert's new caption, centred again
  }
  if (Event->type() == QEvent::FontChange) FLayout->Fit();
  // Some platforms offer the clipboard only to the focused window.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) ClipboardChanged();
}

void Tmainform::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void Tmainform::dropEvent(QDropEvent* Event) {
  std::vector<std::string> names;
  for (const QUrl& url : Event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
#ifdef Q_OS_WIN
    names.push_back(FileNameBytes(url.toLocalFile()));
#else
    // The path's bytes as the URL carries them: decoding it to text would lose the
    // bytes of a name that is not valid UTF-8.
    names.push_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
#endif
  }
  if (names.empty()) return;
  Event->acceptProposedAction();
  FileCommand([&] { FormDropFiles(names); });
}

void Tmainform::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  Guarded([this] {
    FLayout->FitBoxes();
    FormResize();
  });
}

void Tmainform::wheelEvent(QWheelEvent* Event) {
  // Touchpads scroll in small steps: one step per 120 eighths of a degree.
  FWheelAngle += Event->angleDelta().y();
  while (FWheelAngle >= 120) {
    FWheelAngle -= 120;
    Guarded([this] { FormMouseWheelUp(); });
  }
  while (FWheelAngle <= -120) {
    FWheelAngle += 120;
    Guarded([this] { FormMouseWheelDown(); });
  }
  Event->accept();
}

bool Tmainform::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FUi->demoLabel && Event->type() == QEvent::MouseButtonRelease) {
    Guarded([this] { demoLabelClick(); });
    return true;
  }
  // Space presses the button or ticks the box that has the focus, as on every button; it
  // plays or stops only where no button has the focus.
  if (qobject_cast<QAbstractButton*>(Watched) && Event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      Event->accept();
      return true;
    }
  }
  if (Watched == FUi->selstart || Watched == FUi->selstop) {
    const auto* key = Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress
                          ? static_cast<QKeyEvent*>(Event)
                          : nullptr;
    // Only digits can be typed into the edits, so Space is no editing key there: it
    // plays or stops as everywhere else. The keys that edit text stay the edit's.
    if (key && key->type() == QEvent::ShortcutOverride && key->key() == Qt::Key_Space &&
        key->modifiers() == Qt::NoModifier) {
      Event->ignore();
      return true;
    }
    if (key && key->type() == QEvent::KeyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      SelectionEditReturn();
      return true;
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

bool Tmainform::RefusedWhileBusy() {
  // The document is busy from the start of an operation until its ready handler has
  // run.
  if (!FWaveFile || !FWaveFile->Busy()) return false;
  FComposition.Dialogs().MessageDlg(this, MsgText("main.operationinprogress", "Please wait. Operation in progress..."),
                                    TMsgKind::Confirmation, TMsgButtons::Ok);
  return true;
}

void Tmainform::FileCommand(const std::function<void()>& Command) {
  if (RefusedWhileBusy()) return;
  Guarded(Command);
}

void Tmainform::Guarded(const std::function<void()>& Command) {
  try {
    Command();
  } catch (...) {
    FComposition.Dialogs().ShowMessage(this, QString::fromStdString(MessageOf(std::current_exception())));
  }
}

// ---- Document and view events

void Tmainform::onReady(Twavefile*, bool) {
  const TDocumentState state = FWaveFile->State();
  ClampScrollPage(state.Length);
  FWaveView->Repaint();
  // The caption names the target of a Save As only once it has been written.
  if (FSaveAsTarget) {
    if (FWaveFile->SourceName() == FileNameBytes(*FSaveAsTarget)) updatecaption(*FSaveAsTarget);
    FSaveAsTarget.reset();
  }
  // A load that failed leaves no document: the window shows what it shows after Close.
  if (!FWaveFile->Ready()) ShowNoDocument();
  else ShowStatus();
  // The page follows the shown range, also when the document grew from nothing; the
  // cursor and the selection are limited to the new length.
  if (!FWaveView->FitToLength()) SetScrollFigures(ScrollPosition(*FUi->Scroll), state.Length, ScrollPageSize());
  FitSelectionMasks();
  FUi->ProgressBar->setValue(0);
  FUi->ProgressBar->hide();
  FUi->demoLabel->show();
  // The close that the close query's save prompt asked for; the document is still busy
  // here, so it waits for the end of this event (and of a failure's message box).
  if (FWaveView->CloseAfterSave()) QTimer::singleShot(0, this, [this] { CloseWhenIdle(); });
}

void Tmainform::onLoaded(Twavefile* Sender, bool) {
  if (!Sender->BadFormat()) FWaveView->AttachDocument(Sender);
}

void Tmainform::OnAction(Twavefile*, bool CanUndo, bool CanRedo) { EnableHistory(CanUndo, CanRedo); }

void Tmainform::EnableHistory(bool CanUndo, bool CanRedo) {
  FUi->undoAction->setEnabled(CanUndo);
  FUi->redoAction->setEnabled(CanRedo);
}

void Tmainform::onSelect(uint32_t Start, uint32_t Stop, uint32_t, uint32_t, bool Selected) {
  // The edits show the range the event carries: the selection, the inactive range the
  // box was unticked on, or 0 and 0 for a dropped selection. An event that finds
  // nothing selected and leaves nothing selected (a click in the waveform) changes no
  // selection: the edits keep what was typed or picked into them.
  if (Selected || FUi->sel->isChecked()) {
    ShowSelectionEdits(Start, Stop);
  }
  EnableSelectionCommands(Selected);
  const QSignalBlocker quiet(FUi->sel);
  FUi->sel->setChecked(Selected);
}

void Tmainform::onCursor(uint32_t, uint32_t PositionMs) {
  ShowCursorPanel();
  FUi->timedisplay->setText(MsToTimeText(PositionMs));
}

void Tmainform::ShowCursorPanel() {
  const QString where = PanelPositionText(TimeFormat(), FWaveView->Cursor(), FWaveView->CursorMs());
  FStatusLabels[CursorPanel]->setText(StatusPanels[CursorPanel].Text(where));
}

void Tmainform::ShowStatus() {
  if (!FWaveFile || !FWaveFile->Ready()) {
    for (QLabel* label : FStatusLabels) label->clear();
    return;
  }
  const TDocumentInfo info = FWaveFile->Info();
  for (size_t i = 0; i < StatusPanels.size(); ++i) {
    if (StatusPanels[i].Value) FStatusLabels[i]->setText(StatusPanels[i].Text(StatusPanels[i].Value(info)));
  }
  ShowCursorPanel();
}

void Tmainform::ShowCaption() {
  // A load or a save under way names its file already; its end sets the caption.
  if (FWaveFile->Busy()) return;
  if (FWaveFile->Ready() && !FWaveFile->SourceName().empty()) updatecaption(FileNameText(FWaveFile->SourceName()));
  else setWindowTitle(AppName());
}

void Tmainform::ShowNoDocument() {
  setWindowTitle(AppName());
  FWaveView->DropSelection();
  // Nothing typed for the old document waits to be applied to the next one; the masks
  // are those of no document, whatever length the old one had.
  FitSelectionMasks();
  ClearSelectionEdits();
  FUi->timedisplay->setText(FNoDocumentTime);
  EnableSelectionCommands(false);
  EnableHistory(false, false);
  ShowStatus();
}

void Tmainform::playprocess(bool Action) {
  if (Action) VizTimer->start();
  else VizTimer->stop();
  // Stop while it is still enabled: it clears the level meter.
  if (!Action) FUi->stopAction->trigger();
  SetPlaying(Action);
  if (!Action) FUi->VUMeter1->Reset();
}

void Tmainform::updatecaption(const QString& FileName) {
  // The main window's title alone: Qt adds the application's display name to every
  // window's title, so a caption there would name the document in each dialog too.
  setWindowTitle(QFileInfo(FileName).fileName() + QStringLiteral(" - ") + AppName());
}

void Tmainform::ProgressTimerTimer() {
  const int32_t progress = FWaveFile->Progress();
  if (progress > 0) {
    FUi->ProgressBar->show();
    FUi->demoLabel->hide();
  }
  FUi->ProgressBar->setValue(progress);
  const int64_t length = FWaveFile->State().Length;
  FUi->Scroll->setEnabled(length - 100 >= static_cast<int64_t>(ScrollPageSize()));
}

void Tmainform::VizTimerTimer() {
  TLevels levels{};
  // Finds the end of the played range, which stops the player and this timer.
  FWaveView->GetLevels(levels);
  if (TPlayer* player = FWaveView->Player()) {
    FWaveView->SetCursorPos(static_cast<uint32_t>(std::clamp<int64_t>(player->GetPosition(), 0, UINT32_MAX)));
  }
  const uint16_t channels = FWaveFile->State().Channels;
  for (uint16_t c = 0; c < channels && c < levels.size(); ++c) FLevels[c] = levels[c];
  if (VizTimer->isActive()) FUi->VUMeter1->SetLevels(FLevels, channels);
}

void Tmainform::ClipboardChanged() {
  FUi->pasteAction->setEnabled(FComposition.Services().Clipboard && FComposition.Services().Clipboard->HasWaveData());
}

void Tmainform::SetScrollFigures(uint32_t Position, uint32_t Max, uint32_t PageSize) {
  ApplyScrollFigures(*FUi->Scroll, {Position, Max, PageSize, 0});
}

uint32_t Tmainform::ScrollPageSize() const { return static_cast<uint32_t>(std::max(FUi->Scroll->pageStep(), 0)); }

void Tmainform::CloseWhenIdle() {
  // A failed save's message box is shown while the document is still busy.
  if (FWaveFile && FWaveFile->Busy()) {
    QTimer::singleShot(20, this, [this] { CloseWhenIdle(); });
    return;
  }
  close();
}

// ---- Dialogs and the update checker.

void Tmainform::CreateUpdateChecker() {
  UpdateChecker = std::make_unique<TVersionCheck>(std::make_shared<TQtVersionCheckDialogs>(this),
                                                  std::make_shared<TDesktopUrlOpener>());
  UpdateChecker->FPadURL = QStringLiteral(SONVARIX_PAD_URL);
  UpdateChecker->FDownloadURL = QStringLiteral(SONVARIX_DOWNLOAD_URL);
  UpdateChecker->FSiteName = QStringLiteral(SONVARIX_SITE_NAME);
}

void Tmainform::CreateDialogs() {
  // Its creation chooses and applies the interface language.
  settingsForm = std::make_unique<TsettingsForm>(this, ImageIcon(0));
  settingsForm->OnLanguageChange = [this] { ShowCaption(); };
  settingsForm->OnColorsChange = [this](const TViewColors& Colors) { FWaveView->SetColors(Colors); };
  AboutForm = std::make_unique<TAboutForm>(this, FDesktop);
  connect(AboutForm.get(), &TAboutForm::CheckUpdatesRequested, this,
          [this] { Guarded([this] { UpdateActionExecute(); }); });
}

void Tmainform::StartupUpdateCheck() {
  UpdateChecker->FReportLatest = false;
  UpdateChecker->Check();
}

QString Tmainform::SelectedLanguage() const { return settingsForm ? settingsForm->SelectedLanguage() : QString(); }

// The update checker last: it abandons a running check.
void Tmainform::FreeDialogs() {
  AboutForm.reset();
  settingsForm.reset();
  UpdateChecker.reset();
}

void Tmainform::CreateOperationDialogs() {
  // Children of the window, so they open centred over it and go with it.
  if (!filterform) filterform = new Tfilterform(this);
  if (!PropertiesForm) PropertiesForm = new TPropertiesForm(this);
}
