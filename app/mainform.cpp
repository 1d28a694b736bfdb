#include "mainform.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "about.h"
#include "checkpad5.h"
#include "composition.h"
#include "desktop.h"
#include "fileproperties.h"
#include "filterform.h"
#include "imagelist.h"
#include "messages.h"
#include "settform.h"
#include "settings.h"
#include "scrollmap.h"
#include "ui_mainform.h"
#include "viewcolors.h"
#include "vumeter.h"
#include "waveclipboard.h"
#include "waveview.h"
#include "wavfile.h"

Tmainform* mainform = nullptr;

const std::array<const char*, 2> SelectionEditMasks = {"000:00.000;0", "000000000000;0"};
const std::array<const char*, 3> SaveExtensions = {".wav", ".mp3", ".aiff"};

namespace {

constexpr const char* SaveFilter = "WAV|*.wav|MP3|*.mp3|AIFF|*.aiff";
// The tool bar's buttons are square, in pixels at 96 dpi.
constexpr int ToolButtonSize = 26;
constexpr int StatusPanelWidth = 150;  // pixels at 96 dpi

QString AppName() { return QString::fromStdString(Msg("main.appname", "Sonvarix")); }

QString Text(std::string_view Id, std::string_view Default) { return QString::fromStdString(Msg(Id, Default)); }

// A file dialog's filter ("Name|*.a;*.b|...") in the current language. Only its names
// are the translator's: a translation that changes the patterns is not taken.
QString FilterText(std::string_view Id, std::string_view Default) {
  const auto patterns = [](const QString& Filter) {
    const QStringList fields = Filter.split(QLatin1Char('|'));
    QStringList found;
    for (qsizetype i = 1; i < fields.size(); i += 2) found << fields[i];
    return fields.size() % 2 == 0 ? found : QStringList();
  };
  const QString builtIn = QString::fromUtf8(Default.data(), static_cast<qsizetype>(Default.size()));
  const QString translated = Text(Id, Default);
  return patterns(translated) == patterns(builtIn) ? translated : builtIn;
}

// The names the document works with are the file system's bytes.
std::string FileNameBytes(const QString& Name) { return QFile::encodeName(Name).toStdString(); }
QString FileNameText(const std::string& Name) { return QFile::decodeName(QByteArray::fromStdString(Name)); }

// The extension of Name's last component, from its last ".", or "".
QString ExtensionOf(const QString& Name) {
  const QString file = QFileInfo(Name).fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : file.mid(dot);
}

// Name with its extension replaced by Extension (added when it has none).
QString ChangeExtension(const QString& Name, const QString& Extension) {
  const QString old = ExtensionOf(Name);
  return Name.left(Name.size() - old.size()) + Extension;
}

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

int32_t StrToInt(const QString& Text) {
  bool ok = false;
  const int value = Text.toInt(&ok, 10);
  if (!ok || Text.isEmpty() || !Text.front().isDigit()) {
    throw EError("\"" + Text.toStdString() + "\" is an invalid integer");
  }
  return value;
}

QString MsToTimeText(uint32_t Ms) {
  return QString::asprintf("%.3u:%.2u.%.3u", Ms / 60000, Ms % 60000 / 1000, Ms % 1000);
}

uint32_t TimeTextToMs(const QString& Text) {
  const qsizetype colon = Text.indexOf(QLatin1Char(':'));
  if (colon < 0) throw EError("\"" + Text.toStdString() + "\" is an invalid integer");
  const int64_t minutes = StrToInt(Text.left(colon));
  const QString rest = Text.mid(colon + 1);
  const qsizetype dot = rest.indexOf(QLatin1Char('.'));
  if (dot < 0) throw EError("\"" + rest.toStdString() + "\" is an invalid integer");
  const int64_t seconds = StrToInt(rest.left(dot));
  const int64_t ms = StrToInt(rest.mid(dot + 1));
  const int64_t total = ms + seconds * 1000 + minutes * 60000;
  return total > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(total);
}

QString FramesText(uint32_t Frames) { return QStringLiteral("%1").arg(Frames, 12, 10, QLatin1Char('0')); }

Tmainform::Tmainform(TAppComposition& Parts, const QStringList& Arguments, QWidget* Parent)
    : QMainWindow(Parent),
      FParts(Parts),
      FDesktop(Parts.Desktop() ? Parts.Desktop() : std::make_shared<TQtDesktop>(this)),
      FUi(std::make_unique<Ui::mainform>()) {
  mainform = this;
  FUi->setupUi(this);
  FormCreate(Arguments);
}

Tmainform::~Tmainform() {
  FormDestroy();
  if (mainform == this) mainform = nullptr;
}

void Tmainform::FormCreate(const QStringList& Arguments) {
  TranslateFileDialogs();
  SaveDialog.Filter = QString::fromLatin1(SaveFilter);
  SaveDialog.DefaultExt = QString::fromLatin1(SaveExtensions[0]);

  for (int i = 0; i < 4; ++i) {
    FStatusPanels[i] = new QLabel(FUi->StatusBar);
    FStatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    FStatusPanels[i]->setMinimumWidth(StatusPanelWidth);  // wider when its text needs it
    FUi->StatusBar->addWidget(FStatusPanels[i]);
  }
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

  // The volume bar's width follows the screen's pixels per inch (design: 96), and the
  // bar stands centred in its box.
  QRect bar = FUi->VolumeBar->geometry();
  if (const int dpi = logicalDpiY(); dpi != 96) bar.setWidth(static_cast<int>(std::lround(bar.width() * dpi / 96.0)));
  bar.moveLeft((FUi->VolumeBox->width() - bar.width()) / 2);
  FUi->VolumeBar->setGeometry(bar);
  CreateUpdateChecker();
  LoadIcons();
  FUi->undoAction->setEnabled(false);
  FUi->redoAction->setEnabled(false);

  FWaveFile = std::make_unique<Twavefile>(FParts.GatePath(), FParts.Services());
  FWaveFile->TempFolder = [] { return FileNameBytes(Settings.tempfolder); };
  FWaveFile->OnReady = [this](Twavefile* Sender, bool Success) { onReady(Sender, Success); };
  FWaveFile->OnHistoryChange = [this](Twavefile* Sender, bool CanUndo, bool CanRedo) {
    OnAction(Sender, CanUndo, CanRedo);
  };
  FWaveFile->OnLoaded = [this](Twavefile* Sender, bool Success) { onLoaded(Sender, Success); };

  setWindowTitle(AppName());
  Settings = LoadSettings();
  Settings.savefilterindex = 0;
  PlaceWindow();

  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
  ClipboardChanged();

  ViewBackColor = Settings.backcolor;
  ViewWaveColor = Settings.wavecolor;
  ViewScaleColor = Settings.scalecolor;

  if (Settings.selectiontype == 0) FUi->msAction->setChecked(true);
  else FUi->smplAction->setChecked(true);
  const int type = Settings.selectiontype == 1 ? 1 : 0;
  FUi->selstart->setInputMask(QString::fromLatin1(SelectionEditMasks[type]));
  FUi->selstop->setInputMask(QString::fromLatin1(SelectionEditMasks[type]));

  FWaveView = new TWaveView(FUi->Panel1, std::make_shared<TWindowViewDialogs>(FParts.Dialogs(), this));
  FWaveView->setObjectName(QStringLiteral("WaveView"));
  FWaveView->SetDocument(FWaveFile.get());
  FUi->Panel1->layout()->addWidget(FWaveView);
  FWaveView->SetScrollBar(FUi->Scroll);
  FWaveView->OnCursor = [this](TWaveView*, uint32_t Position, uint32_t PositionMs) {
    Guarded([&] { onCursor(Position, PositionMs); });
  };
  FWaveView->OnSelect = [this](TWaveView*, uint32_t Start, uint32_t Stop, uint32_t StartMs, uint32_t StopMs,
                               bool Selected) { Guarded([&] { onSelect(Start, Stop, StartMs, StopMs, Selected); }); };
  FWaveView->OnPlayStatus = [this](bool Action) { Guarded([&] { playprocess(Action); }); };
  FWaveView->Repaint();
  FWaveView->setFocusPolicy(Qt::StrongFocus);
  FWaveView->SetTimeInMs(Settings.selectiontype == 0);

  FUi->VolumeBar->setValue(Settings.volume);
  VolumeBarChange();

  CreateDialogs();
  if (Settings.updates) StartupUpdateCheck();
  ProgressTimer->start();
  if (Arguments.size() == 1) openfile(Arguments.front());
}

void Tmainform::ConnectActions() {
  const auto bind = [this](QAction* Action, void (Tmainform::*Handler)()) {
    connect(Action, &QAction::triggered, this, [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
  };
  Ui::mainform& f = *FUi;
  bind(f.openAction, &Tmainform::OpenActionExecute);
  bind(f.closeAction, &Tmainform::CloseActionExecute);
  bind(f.saveAction, &Tmainform::SaveActionExecute);
  bind(f.saveasAction, &Tmainform::SaveAsActionExecute);
  bind(f.saveselectedAction, &Tmainform::SaveSelectedActionExecute);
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
  bind(f.cutAction, &Tmainform::CutActionExecute);
  bind(f.copyAction, &Tmainform::CopyActionExecute);
  bind(f.pasteAction, &Tmainform::PasteActionExecute);
  bind(f.deleteAction, &Tmainform::DeleteActionExecute);
  bind(f.selectallAction, &Tmainform::SelectAllActionExecute);
  bind(f.deselectallAction, &Tmainform::DeselectAllActionExecute);
  bind(f.playAction, &Tmainform::PlayActionExecute);
  bind(f.pauseAction, &Tmainform::PauseActionExecute);
  bind(f.stopAction, &Tmainform::StopActionExecute);
  bind(f.fadeinAction, &Tmainform::FadeInActionExecute);
  bind(f.fadeoutAction, &Tmainform::FadeOutActionExecute);
  bind(f.silenceAction, &Tmainform::SilenceActionExecute);
  bind(f.normalizationAction, &Tmainform::NormalizationActionExecute);
  bind(f.reverseAction, &Tmainform::ReverseActionExecute);
  bind(f.invertAction, &Tmainform::InvertActionExecute);
  bind(f.amplifyIAction, &Tmainform::AmplifyIActionExecute);
  bind(f.amplifyDAction, &Tmainform::AmplifyDActionExecute);
  bind(f.ContentsAction, &Tmainform::ContentsActionExecute);
  bind(f.CUpdateAction, &Tmainform::AboutActionExecute);
  bind(f.AboutAction, &Tmainform::UpdateActionExecute);
  bind(f.HalvexAction, &Tmainform::HalvexActionExecute);
  bind(f.BrindleAction, &Tmainform::BrindleActionExecute);
  bind(f.corvainaction, &Tmainform::corvainactionExecute);
  bind(f.DashmereAction, &Tmainform::DashmereActionExecute);
  bind(f.ElvoryAction, &Tmainform::ElvoryActionExecute);
  bind(f.FennickAction, &Tmainform::FennickActionExecute);
  bind(f.grelvoAction, &Tmainform::grelvoActionExecute);
  bind(f.hostrelAction, &Tmainform::hostrelActionExecute);

  connect(f.sel, &QCheckBox::clicked, this, [this] { Guarded([this] { selClick(); }); });
  connect(f.PickStartMS, &QToolButton::clicked, this, [this] { Guarded([this] { PickStartSClick(); }); });
  connect(f.PickStopMS, &QToolButton::clicked, this, [this] { Guarded([this] { PickStopSClick(); }); });
  connect(f.VolumeBar, &QSlider::valueChanged, this, [this] { Guarded([this] { VolumeBarChange(); }); });
  connect(f.Scroll, &QScrollBar::valueChanged, this, [this] { Guarded([this] { ScrollChange(); }); });
}

void Tmainform::LoadIcons() {
  Ui::mainform& f = *FUi;
  const std::pair<QAction*, int> images[] = {
      {f.openAction, 0},          {f.saveAction, 1},          {f.cutAction, 2},
      {f.copyAction, 3},          {f.pasteAction, 4},         {f.undoAction, 5},
      {f.redoAction, 6},          {f.playAction, 7},          {f.pauseAction, 8},
      {f.stopAction, 9},          {f.ContentsAction, 10},     {f.deleteAction, 11},
      {f.zoominAction, 12},       {f.zoomoutAction, 13},      {f.zoomfullAction, 14},
      {f.fadeoutAction, 15},      {f.invertAction, 16},       {f.fadeinAction, 17},
      {f.amplifyDAction, 18},     {f.amplifyIAction, 19},     {f.reverseAction, 20},
      {f.normalizationAction, 21}, {f.silenceAction, 22},     {f.settingsAction, 23},
      {f.propertiesAction, 27},
  };
  for (const auto& [action, index] : images) action->setIcon(ImageIcon(index));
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

void Tmainform::PlaceWindow() {
  if (Settings.width != -1 && Settings.height != -1) resize(Settings.width, Settings.height);
  const QRect stored(Settings.posx, Settings.posy, width(), height());
  bool onScreen = false;
  for (const QScreen* screen : QGuiApplication::screens()) onScreen = onScreen || screen->geometry().intersects(stored);
  QScreen* primary = QGuiApplication::primaryScreen();
  // Only the pair (-1, -1) asks for centring; a stored place that no screen shows any
  // more (a monitor since removed) is centred too, so the window cannot open out of
  // reach.
  if (primary && ((Settings.posx == -1 && Settings.posy == -1) || !onScreen)) {
    const QRect area = primary->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  } else {
    move(Settings.posx, Settings.posy);
  }
}

bool Tmainform::FormCloseQuery() {
  // The document is busy from the start of an operation until its ready handler has
  // run; a close that the ready handler asks for is queued until then.
  if (FWaveFile && FWaveFile->FBusy) {
    FParts.Dialogs().MessageDlg(this, Text("main.operationinprogress", "Please wait. Operation in progress..."),
                                TMsgKind::Confirmation, TMsgButtons::Ok);
    return false;
  }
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
  if (!FWaveFile->FBusy) {
    QGuiApplication::setApplicationDisplayName(AppName());
    setWindowTitle(AppName());
    SaveSettings(Settings);
  }
  // The view (and its player) goes first, as it reads the document. Also while an
  // operation runs: the document waits for a worker that has begun its work, leaves
  // behind one still waiting for another instance's playback to stop, and deletes its
  // snapshot files either way.
  delete FWaveView;
  FWaveView = nullptr;
  FWaveFile.reset();
  FreeDialogs();
}

void Tmainform::FormDropFiles(const QStringList& FileNames) {
  if (!FileNames.isEmpty()) openfile(FileNames.front());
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
  bool canClose = false;
  Guarded([&] { canClose = FormCloseQuery(); });
  if (canClose) Event->accept();
  else Event->ignore();
}

void Tmainform::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  if (Event->type() == QEvent::LanguageChange) {
    FUi->retranslateUi(this);
    TranslateFileDialogs();
    FormResize();  // the advert's new caption, centred again
  }
  // Some platforms offer the clipboard only to the focused window.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) ClipboardChanged();
}

void Tmainform::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void Tmainform::dropEvent(QDropEvent* Event) {
  QStringList names;
  for (const QUrl& url : Event->mimeData()->urls()) {
    if (url.isLocalFile()) names << url.toLocalFile();
  }
  if (names.isEmpty()) return;
  Event->acceptProposedAction();
  Guarded([&] { FormDropFiles(names); });
}

void Tmainform::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  Guarded([this] { FormResize(); });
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
  return QMainWindow::eventFilter(Watched, Event);
}

void Tmainform::Guarded(const std::function<void()>& Command) {
  try {
    Command();
  } catch (const std::exception& e) {
    FParts.Dialogs().ShowMessage(this, QString::fromStdString(e.what()));
  } catch (...) {
    FParts.Dialogs().ShowMessage(this, Text("wavfile.wavfile_unknown_hread_error", "Unknown error in thread"));
  }
}

// ---- Document and view events

void Tmainform::onReady(Twavefile*, bool) {
  const TDocumentState state = FWaveFile->State();
  ClampScrollPage(state.Length);
  FWaveView->Repaint();
  FStatusPanels[0]->setText(Text("main.formatstring", "Format:") + QStringLiteral(" %1 Hz, %2 Ch.")
                                                                       .arg(state.SampleRate)
                                                                       .arg(state.Channels));
  FStatusPanels[2]->setText(Text("main.amplitudestring", "Max. Amplitude:") +
                            QStringLiteral(" %1 dB").arg(state.Overview ? state.Overview->FPeakDb : -90));
  const double seconds = state.SampleRate ? static_cast<double>(state.Length) / state.SampleRate : 0.0;
  FStatusPanels[3]->setText(Text("main.durationstring", "Duration:") + QLatin1Char(' ') + FormatDuration(seconds));
  SetScrollFigures(ScrollPosition(*FUi->Scroll), state.Length, ScrollPageSize());
  FitSelectionMasks();
  FUi->ProgressBar->setValue(0);
  FUi->ProgressBar->hide();
  FUi->demoLabel->show();
  // The close that the close query's save prompt asked for; the document is still busy
  // here, so it waits for the end of this event (and of a failure's message box).
  if (FWaveView->CloseAfterSave()) QTimer::singleShot(0, this, [this] { CloseWhenIdle(); });
}

void Tmainform::onLoaded(Twavefile* Sender, bool) {
  if (!Sender->FBadFormat) FWaveView->AttachDocument(Sender);
}

void Tmainform::OnAction(Twavefile*, bool CanUndo, bool CanRedo) {
  FUi->undoAction->setEnabled(CanUndo);
  FUi->redoAction->setEnabled(CanRedo);
}

void Tmainform::onSelect(uint32_t Start, uint32_t Stop, uint32_t StartMs, uint32_t StopMs, bool Selected) {
  if (Selected) {
    if (Settings.selectiontype == 1) {
      FUi->selstart->setText(FramesText(Start));
      FUi->selstop->setText(FramesText(Stop));
    } else {
      FUi->selstart->setText(EditTimeText(StartMs));
      FUi->selstop->setText(EditTimeText(StopMs));
    }
  }
  for (QAction* action : {FUi->cutAction, FUi->copyAction, FUi->deleteAction, FUi->saveselectedAction}) {
    action->setEnabled(Selected);
  }
  const QSignalBlocker quiet(FUi->sel);
  FUi->sel->setChecked(Selected);
}

void Tmainform::onCursor(uint32_t Position, uint32_t PositionMs) {
  const QString where = Settings.selectiontype == 1 ? QString::number(Position) : MsToTimeText(PositionMs);
  FStatusPanels[1]->setText(Text("main.cursorpositionstring", "Cursor Position:") + QLatin1Char(' ') + where);
  FUi->timedisplay->setText(MsToTimeText(PositionMs));
}

void Tmainform::playprocess(bool Action) {
  if (Action) VizTimer->start();
  else VizTimer->stop();
  FUi->playAction->setEnabled(!Action);
  if (!Action) FUi->stopAction->trigger();
  FUi->stopAction->setEnabled(Action);
  enableeffects(!Action);
  if (!Action) FUi->VUMeter1->Reset();
  // One shortcut may not sit on two enabled actions: it is taken off one first.
  if (Action) {
    FUi->playAction->setShortcut(QKeySequence());
    FUi->stopAction->setShortcut(QKeySequence(Qt::Key_Space));
  } else {
    FUi->stopAction->setShortcut(QKeySequence());
    FUi->playAction->setShortcut(QKeySequence(Qt::Key_Space));
  }
}

void Tmainform::updatecaption(const QString& FileName) {
  const QString caption = QFileInfo(FileName).fileName() + QStringLiteral(" - ") + AppName();
  // The display name first: a title is shown with the display name added unless it
  // already ends in it.
  QGuiApplication::setApplicationDisplayName(caption);
  setWindowTitle(caption);
}

void Tmainform::ProgressTimerTimer() {
  const int32_t progress = FWaveFile->FProgress;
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
  FUi->pasteAction->setEnabled(FParts.Services().Clipboard && FParts.Services().Clipboard->HasWaveData());
}

void Tmainform::SetScrollFigures(uint32_t Position, uint32_t Max, uint32_t PageSize) {
  ApplyScrollFigures(*FUi->Scroll, {Position, Max, PageSize, 0});
}

uint32_t Tmainform::ScrollPageSize() const { return static_cast<uint32_t>(std::max(FUi->Scroll->pageStep(), 0)); }

void Tmainform::CloseWhenIdle() {
  // A failed save's message box is shown while the document is still busy.
  if (FWaveFile && FWaveFile->FBusy) {
    QTimer::singleShot(20, this, [this] { CloseWhenIdle(); });
    return;
  }
  close();
}

// ---- File commands

void Tmainform::TranslateFileDialogs() {
  OpenDialog.Title = Text("tmainform.opendialog.title", "Open");
  OpenDialog.Filter = FilterText("tmainform.opendialog.filter",
                                 "Supported Formats|*.mp3;*.wav;*.wma;*.aif;*.aiff|MP3 File|*.mp3|WAV Files|*.wav|"
                                 "WMA Files|*.wma|AIFF Files|*.aif;*.aiff");
  SaveDialog.Title = Text("tmainform.savedialog.title", "Save As");
}

void Tmainform::ClearSelectionEdits() {
  const QString zero = Settings.selectiontype == 0 ? QStringLiteral("00:00.000") : QStringLiteral("0");
  FUi->selstart->setText(zero);
  FUi->selstop->setText(zero);
}

void Tmainform::OpenActionExecute() {
  if (!FParts.Dialogs().OpenFileDialog(this, OpenDialog)) return;
  ClearSelectionEdits();
  if (FWaveFile->FReady) FUi->stopAction->trigger();
  // Undo and Redo follow the document from here, whatever the open did.
  const auto disableHistory = [this] {
    FUi->undoAction->setEnabled(false);
    FUi->redoAction->setEnabled(false);
  };
  try {
    openfile(OpenDialog.FileName);
  } catch (...) {
    disableHistory();
    throw;
  }
  disableHistory();
}

void Tmainform::openfile(const QString& FileName) {
  const std::string name = FileNameBytes(FileName);
  if (name == FWaveFile->FSourceName) {
    FParts.Dialogs().ShowMessage(this, Text("main.alreadyloaded", "This file already loaded"));
    return;
  }
  if (!FWaveView->CanClose()) {
    // A save started from the view's prompt leaves the window open when it ends.
    FWaveView->ClearCloseAfterSave();
    return;
  }
  SetScrollFigures(0, 100, 0);
  updatecaption(FileName);
  FWaveFile->Load(name);
}

void Tmainform::CloseActionExecute() {
  if (!FWaveView->CanClose()) {
    FWaveView->ClearCloseAfterSave();
    return;
  }
  QGuiApplication::setApplicationDisplayName(AppName());
  setWindowTitle(AppName());
  for (QLabel* panel : FStatusPanels) panel->clear();
  for (QAction* action : {FUi->cutAction, FUi->copyAction, FUi->deleteAction, FUi->saveselectedAction,
                          FUi->undoAction, FUi->redoAction}) {
    action->setEnabled(false);
  }
}

void Tmainform::SaveActionExecute() {
  if (!FWaveFile->FModified) return;
  // A source the writers cannot write (".wma", ".aif") is saved under a new name.
  const QString extension = ExtensionOf(FileNameText(FWaveFile->FSourceName)).toLower();
  if (extension != QLatin1String(".mp3") && extension != QLatin1String(".wav") &&
      extension != QLatin1String(".aiff")) {
    SaveAsActionExecute();
    return;
  }
  FWaveFile->Save();
}

bool Tmainform::ConfirmOverwrite(const QString& Target) {
  if (!QFileInfo::exists(Target)) return true;
  return FParts.Dialogs().MessageDlg(this, Text("main.existoverwrite", "This file already exists. Overwrite?"),
                                     TMsgKind::Error, TMsgButtons::YesNo) == TMsgAnswer::Yes;
}

void Tmainform::SaveAsActionExecute() {
  SaveDialog.FilterIndex = Settings.savefilterindex;
  if (!FParts.Dialogs().SaveFileDialog(this, SaveDialog)) return;
  SaveDialogTypeChange();
  const std::string previous = FWaveFile->FSourceName;
  const QString chosen = SaveDialog.FileName;
  const QString extension = ExtensionOf(chosen);
  const bool known = extension == QLatin1String(".mp3") || extension == QLatin1String(".wav") ||
                     extension == QLatin1String(".aiff");
  const QString target = known ? chosen : chosen + SaveDialog.DefaultExt;
  if (!ConfirmOverwrite(target)) return;
  Settings.savefilterindex = SaveDialog.FilterIndex;
  FWaveFile->FSourceName = FileNameBytes(target);
  if (FWaveFile->Save()) {
    updatecaption(target);
  } else {
    FWaveFile->FSourceName = previous;
  }
}

void Tmainform::SaveDialogTypeChange() {
  const int index = SaveDialog.FilterIndex;
  if (index >= 1 && index <= static_cast<int>(SaveExtensions.size())) {
    SaveDialog.DefaultExt = QString::fromLatin1(SaveExtensions[index - 1]);
  }
}

void Tmainform::SaveSelectedActionExecute() {
  if (!FWaveView->Selected()) return;
  if (!FParts.Dialogs().SaveFileDialog(this, SaveDialog)) return;
  SaveDialogTypeChange();
  StopPlayback();
  const int index = std::clamp(SaveDialog.FilterIndex, 1, static_cast<int>(SaveExtensions.size()));
  const QString target = ChangeExtension(SaveDialog.FileName, QString::fromLatin1(SaveExtensions[index - 1]));
  if (!ConfirmOverwrite(target)) return;
  const TFrameRange range = EditRange();
  FWaveFile->SaveRange(FileNameBytes(target), range.Start, range.End);
}

void Tmainform::PropertiesActionExecute() {
  if (!FWaveFile->FReady) return;
  if (!PropertiesForm) CreateOperationDialogs();
  PropertiesForm->setfilename(*FWaveFile);
  // Not modal: the window stays usable while the facts are shown.
  PropertiesForm->show();
  PropertiesForm->raise();
  PropertiesForm->activateWindow();
}

void Tmainform::SettingsActionExecute() {
  settingsForm->show();
  settingsForm->raise();
  settingsForm->activateWindow();
}

void Tmainform::ExitActionExecute() { close(); }

// ---- Dialogs and the update checker.

void Tmainform::CreateUpdateChecker() {
  UpdateChecker = new TVersionCheck(std::make_shared<TQtVersionCheckDialogs>(this),
                                    std::make_shared<TDesktopUrlOpener>(), this);
  UpdateChecker->FPadURL = QStringLiteral(SONVARIX_PAD_URL);
  UpdateChecker->FDownloadURL = QStringLiteral(SONVARIX_DOWNLOAD_URL);
  UpdateChecker->FSiteName = QStringLiteral(SONVARIX_SITE_NAME);
}

void Tmainform::CreateDialogs() {
  // Its creation chooses and applies the interface language.
  settingsForm = new TsettingsForm(this, ImageIcon(0));
  settingsForm->OnLanguageChange = [this] {
    // The caption's application name in the new language, when a file is loaded.
    if (FWaveFile->FReady && !FWaveFile->FSourceName.empty()) updatecaption(FileNameText(FWaveFile->FSourceName));
  };
  AboutForm = new TAboutForm(this, FDesktop);
  connect(AboutForm, &TAboutForm::CheckUpdatesRequested, this, [this] { Guarded([this] { UpdateActionExecute(); }); });
}

void Tmainform::StartupUpdateCheck() {
  UpdateChecker->FReportLatest = false;
  UpdateChecker->Check();
}

QString Tmainform::SelectedLanguage() const { return settingsForm ? settingsForm->SelectedLanguage() : QString(); }

// The update checker last: it abandons a running check.
void Tmainform::FreeDialogs() {
  delete AboutForm;
  AboutForm = nullptr;
  delete settingsForm;
  settingsForm = nullptr;
  delete UpdateChecker;
  UpdateChecker = nullptr;
}

void Tmainform::CreateOperationDialogs() {
  // Children of the window, so they open centred over it and go with it.
  if (!filterform) filterform = new Tfilterform(this);
  if (!PropertiesForm) PropertiesForm = new TPropertiesForm(this);
}
