// The main window offscreen: start-up and shut-down, placement, the status bar and the
// file commands, with every dialog answered by a script.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "app/qtwaveclipboard.h"
#include "app/timetext.h"
#include "busydocument.h"
#include "dialogs/about.h"
#include "engine/fileformats.h"
#include "dialogs/fileproperties.h"
#include "dialogs/filterform.h"
#include "dialogs/mpegsettings.h"
#include "document_probe.h"
#include "engine/messages.h"
#include "engine/playgate.h"
#include "engine/wavfile.h"
#include "settings/settform.h"
#include "settings/settings.h"
#include "ui_filterform.h"
#include "ui_mainform.h"
#include "view/waveview.h"
#include "window_support.h"

namespace {

// A stereo tone of Frames frames whose loudest sample is Peak.
std::vector<int16_t> Tone(uint32_t Frames, int16_t Peak) {
  std::vector<int16_t> samples(2 * Frames);
  for (uint32_t i = 0; i < Frames; ++i) {
    samples[2 * i] = static_cast<int16_t>(i % 2 ? Peak : -Peak / 2);
    samples[2 * i + 1] = static_cast<int16_t>(i % 3 ? 100 : -100);
  }
  return samples;
}

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

QVariant StoredValue(const char* Key) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Tolvenrack", "Sonvarix");
  store.beginGroup("Settings");
  return store.value(Key);
}

std::string Head(const std::string& Name, size_t Bytes) {
  const std::vector<uint8_t> bytes = ReadFileBytes(Name);
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(Bytes, bytes.size())));
}

// A loaded window over a stereo WAV of 2000 frames at 8000 Hz, made modified by an
// inversion when asked.
struct TLoadedWindow {
  explicit TLoadedWindow(bool Modified) {
    WriteWav(Source, 2, 8000, Samples);
    Window = &Fx.Start();
    Window->show();
    Fx.Open(Q(Source));
    if (Modified) {
      Fx.Doc().Invert();
      EXPECT_TRUE(Fx.WaitIdle());
    }
  }
  Ui::mainform& Form() { return *Probe(*Window).Form(); }

  TWindowFixture Fx;
  std::vector<int16_t> Samples = Tone(2000, 12000);
  std::string Source = Fx.Files.File("source.wav");
  Tmainform* Window = nullptr;
};

std::vector<int16_t> Inverted(std::vector<int16_t> Samples) {
  for (int16_t& s : Samples) s = static_cast<int16_t>(std::clamp(-int32_t{s}, -32768, 32767));
  return Samples;
}

std::vector<int16_t> WavSamples(const std::string& Name) {
  const std::vector<uint8_t> bytes = ReadFileBytes(Name);
  std::vector<int16_t> samples((bytes.size() - WavHeaderSize) / 2);
  std::memcpy(samples.data(), bytes.data() + WavHeaderSize, 2 * samples.size());
  return samples;
}

}  // namespace

TEST(Window, FirstStartDefaults) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  Ui::mainform& f = *Probe(w).Form();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(w.size(), QSize(801, 507));
  EXPECT_EQ(w.pos(), QPoint(screen.x() + (screen.width() - 801) / 2, screen.y() + (screen.height() - 507) / 2));
  // Never below the form's 510 x 320; wider where the lower panel's boxes and the
  // status panels need it.
  EXPECT_GE(w.minimumWidth(), 510);
  EXPECT_EQ(w.minimumHeight(), 320);
  EXPECT_EQ(w.windowTitle(), "Sonvarix");
  EXPECT_EQ(f.VolumeBar->value(), 200);
  EXPECT_TRUE(f.msAction->isChecked());
  EXPECT_FALSE(f.smplAction->isChecked());
  EXPECT_EQ(f.selstart->inputMask(), SelectionEditMasks[0]);
  EXPECT_EQ(f.selstop->inputMask(), SelectionEditMasks[0]);
  EXPECT_FALSE(f.undoAction->isEnabled());
  EXPECT_FALSE(f.redoAction->isEnabled());
  EXPECT_FALSE(f.saveselectedAction->isEnabled());
  EXPECT_FALSE(f.Scroll->isEnabled());
  EXPECT_EQ(f.timedisplay->text(), "00:00:00");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Probe(w).StatusPanel(i)->text().isEmpty()) << i;
  EXPECT_FALSE(f.ProgressBar->isVisibleTo(&w));
  EXPECT_TRUE(f.demoLabel->isVisibleTo(&w));
  EXPECT_TRUE(Probe(w).ProgressTimer()->isActive());
  EXPECT_EQ(Probe(w).ProgressTimer()->interval(), 50);
  EXPECT_FALSE(Probe(w).VizTimer()->isActive());
  EXPECT_EQ(Probe(w).VizTimer()->interval(), 40);
  EXPECT_EQ(Settings.savefilterindex, 0);
  EXPECT_FALSE(fx.Doc().Ready());
  EXPECT_TRUE(fx.Dialogs->Messages.empty());

  // Shut-down stores all twelve values, the window's place among them.
  fx.Stop();
  EXPECT_EQ(StoredValue("posx").toInt(), screen.x() + (screen.width() - 801) / 2);
  EXPECT_EQ(StoredValue("width").toInt(), 801);
  EXPECT_EQ(StoredValue("height").toInt(), 507);
  EXPECT_EQ(StoredValue("volume").toInt(), 200);
  EXPECT_EQ(StoredValue("selectiontype").toInt(), 0);
  EXPECT_EQ(StoredValue("updates").toInt(), 1);
  EXPECT_EQ(StoredValue("language").toString(), "unknown");
  EXPECT_FALSE(StoredValue("savefilterindex").isValid());
}

TEST(Window, PlacementFromTheStoredSettings) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const auto centred = [&](QSize Size) {
    return QPoint(screen.x() + (screen.width() - Size.width()) / 2, screen.y() + (screen.height() - Size.height()) / 2);
  };
  struct TCase {
    int PosX, PosY, Width, Height;
    QPoint Pos;
    QSize Size;
  };
  const QSize design(801, 507);
  const QSize minimum = TWindowFixture().Start().minimumSize();
  const TCase cases[] = {
      {-1, -1, -1, -1, centred({801, 507}), {801, 507}},
      // Figures no screen can hold: limited before any arithmetic, then shrunk to the
      // screen's free area and placed on it.
      {0, 2147483647, -1, -1, centred(design), design},
      {-2147483647 - 1, 2147483647, -1, -1, centred(design), design},
      {10, 20, 2147483647, 2147483647, screen.topLeft(), screen.size()},
      {-1, 100, -1, -1, {-1, 100}, {801, 507}},         // only (-1, -1) centres
      {50, 60, 900, -1, {50, 60}, {801, 507}},          // a size needs both figures
      {50, 60, 700, 400, {50, 60}, {700, 400}},
      {-1, -1, 700, 400, centred({700, 400}), {700, 400}},
      {10, 20, 200, 100, {10, 20}, minimum},            // never below the minimum
      {20000, 20000, 700, 400, centred({700, 400}), {700, 400}},  // on no screen
      {-5000, 40, 700, 400, centred({700, 400}), {700, 400}},
  };
  for (const TCase& c : cases) {
    TWindowFixture fx;
    fx.Store("posx", c.PosX);
    fx.Store("posy", c.PosY);
    fx.Store("width", c.Width);
    fx.Store("height", c.Height);
    Tmainform& w = fx.Start();
    EXPECT_EQ(w.pos(), c.Pos) << c.PosX << "," << c.PosY << " " << c.Width << "x" << c.Height;
    EXPECT_EQ(w.size(), c.Size) << c.PosX << "," << c.PosY << " " << c.Width << "x" << c.Height;
    fx.Stop();
    // What was found is what is stored back.
    EXPECT_EQ(QPoint(StoredValue("posx").toInt(), StoredValue("posy").toInt()), c.Pos);
    EXPECT_EQ(QSize(StoredValue("width").toInt(), StoredValue("height").toInt()), c.Size);
  }
}

TEST(Window, StoredChoicesAreShown) {
  TWindowFixture fx;
  fx.Store("selectiontype", 1);
  fx.Store("volume", 650);
  Tmainform& w = fx.Start();
  EXPECT_TRUE(Probe(w).Form()->smplAction->isChecked());
  EXPECT_FALSE(Probe(w).Form()->msAction->isChecked());
  EXPECT_EQ(Probe(w).Form()->selstart->inputMask(), SelectionEditMasks[1]);
  EXPECT_EQ(Probe(w).Form()->VolumeBar->value(), 650);
  Probe(w).Form()->VolumeBar->setValue(300);
  fx.Stop();
  EXPECT_EQ(StoredValue("volume").toInt(), 300);
  EXPECT_EQ(StoredValue("selectiontype").toInt(), 1);
}

TEST(Window, OnlyASingleCommandLineArgumentIsOpened) {
  struct TCase {
    int Count;
    bool Opened;
  };
  for (const TCase& c : {TCase{0, false}, TCase{1, true}, TCase{2, false}}) {
    TWindowFixture fx;
    const std::string a = fx.Files.File("a.wav");
    WriteWav(a, 2, 8000, Tone(800, 1000));
    QStringList arguments;
    for (int i = 0; i < c.Count; ++i) arguments << Q(a);
    Tmainform& w = fx.Start(arguments);
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(fx.Doc().Ready(), c.Opened) << c.Count;
    EXPECT_EQ(fx.Doc().SourceName(), c.Opened ? a : "") << c.Count;
    EXPECT_EQ(w.windowTitle(), c.Opened ? "a.wav - Sonvarix" : "Sonvarix") << c.Count;
    EXPECT_EQ(SnapshotFiles(fx.Temp.Path()).size(), c.Opened ? 1u : 0u) << c.Count;
    EXPECT_TRUE(fx.Dialogs->Messages.empty()) << c.Count;
  }
}

TEST(Window, StatusPanelsAfterALoad) {
  TWindowFixture fx;
  const std::string name = fx.Files.File("tone.wav");
  WriteWav(name, 2, 8000, Tone(12000, 16384));
  Tmainform& w = fx.Start();
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(name)));
  EXPECT_EQ(Probe(w).StatusPanel(0)->text(), "Format: 8000 Hz, 2 Ch.");
  EXPECT_EQ(Probe(w).StatusPanel(2)->text(), "Max. Amplitude: -6 dB");
  EXPECT_EQ(Probe(w).StatusPanel(3)->text(), "Duration: 0:00:01.500");
  EXPECT_FALSE(Probe(w).Form()->ProgressBar->isVisibleTo(&w));
  EXPECT_TRUE(Probe(w).Form()->demoLabel->isVisibleTo(&w));
  EXPECT_EQ(w.windowTitle(), "tone.wav - Sonvarix");

  // Silence reads -90 dB.
  const std::string quiet = fx.Files.File("quiet.wav");
  WriteWav(quiet, 1, 22050, std::vector<int16_t>(300, 0));
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(quiet)));
  EXPECT_EQ(Probe(w).StatusPanel(0)->text(), "Format: 22050 Hz, 1 Ch.");
  EXPECT_EQ(Probe(w).StatusPanel(2)->text(), "Max. Amplitude: -90 dB");
}

TEST(Window, OpenTheSameNameTwiceIsRefused) {
  TWindowFixture fx;
  const std::string name = fx.Files.File("a.wav");
  WriteWav(name, 2, 8000, Tone(800, 1000));
  Tmainform& w = fx.Start();
  fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(name)});
  Probe(w).Form()->openAction->trigger();
  ASSERT_TRUE(fx.WaitIdle());
  ASSERT_TRUE(fx.Doc().Ready());
  EXPECT_EQ(fx.Dialogs->FileDialogs.back().Filter,
            "Supported Formats|*.mp3;*.wav;*.wma;*.aif;*.aiff|MP3 File|*.mp3|WAV Files|*.wav|WMA Files|*.wma|AIFF "
            "Files|*.aif;*.aiff");
  // The English text repeats the table's patterns, as every catalogue must.
  const QStringList fields = fx.Dialogs->FileDialogs.back().Filter.split(QLatin1Char('|'));
  std::vector<std::string> patterns;
  for (qsizetype i = 1; i < fields.size(); i += 2) patterns.push_back(fields[i].toStdString());
  EXPECT_EQ(patterns, OpenFilterPatterns());
  const std::string snapshot = Probe(fx.Doc()).FSnapshotName;

  // Through the Open command: refused, and the document, its history and the selection
  // edits stay as they were.
  fx.Doc().Invert();
  ASSERT_TRUE(fx.WaitIdle());
  Probe(w).Form()->selstart->setText("001:02.003");
  fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(name)});
  Probe(w).Form()->openAction->trigger();
  EXPECT_EQ(fx.Dialogs->Messages, std::vector<QString>{"This file already loaded"});
  EXPECT_NE(Probe(fx.Doc()).FSnapshotName, snapshot);
  EXPECT_EQ(Probe(w).Form()->selstart->displayText(), "001:02.003");
  EXPECT_TRUE(Probe(w).Form()->undoAction->isEnabled());
  fx.Dialogs->Answers = {TMsgAnswer::No};  // the open below lets the inverted document go

  // A drop of the same name: the same refusal.
  const std::string current = Probe(fx.Doc()).FSnapshotName;
  Probe(w).FormDropFiles({name});
  EXPECT_EQ(fx.Dialogs->Messages.size(), 2u);
  EXPECT_EQ(Probe(fx.Doc()).FSnapshotName, current);

  // Another form of the same path is another name: loaded again.
  const std::string other = fx.Files.Path() + "/./a.wav";
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(other)));
  EXPECT_EQ(fx.Doc().SourceName(), other);
  EXPECT_NE(Probe(fx.Doc()).FSnapshotName, snapshot);
  EXPECT_EQ(SnapshotFiles(fx.Temp.Path()).size(), 1u);

  // A cancelled open dialog changes nothing.
  fx.Dialogs->Files.push_back(std::nullopt);
  Probe(w).Form()->openAction->trigger();
  EXPECT_EQ(fx.Doc().SourceName(), other);
}

TEST(Window, ADropOfThreeFilesOpensTheFirst) {
  TWindowFixture fx;
  QList<QUrl> urls;
  for (const char* n : {"one.wav", "two.wav", "three.wav"}) {
    WriteWav(fx.Files.File(n), 1, 8000, Tone(400, 500));
    urls << QUrl::fromLocalFile(Q(fx.Files.File(n)));
  }
  Tmainform& w = fx.Start();
  w.show();
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &drop);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(fx.Doc().SourceName(), fx.Files.File("one.wav"));
  EXPECT_TRUE(fx.Doc().Ready());
  EXPECT_EQ(SnapshotFiles(fx.Temp.Path()).size(), 1u);
}

// A load that fails leaves the window as Close does: the program's name as the caption,
// empty status panels, no history and no selection; the load's message says why. It can
// be tried again.
TEST(Window, AFailedLoadShowsNoDocumentAndCanBeRepeated) {
  TWindowFixture fx;
  const std::string good = fx.Files.File("good.wav");
  WriteWav(good, 2, 8000, Tone(2000, 1000));
  const std::string bad = fx.Files.File("README.md");
  WriteFileBytes(bad, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
  Tmainform& w = fx.Start();
  Ui::mainform& f = *Probe(w).Form();
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(good)));
  fx.Doc().Invert();
  ASSERT_TRUE(fx.WaitIdle());
  Probe(w).WaveView()->SetSelection(100, 900, true);
  ASSERT_TRUE(f.undoAction->isEnabled());
  ASSERT_FALSE(Probe(w).StatusPanel(0)->text().isEmpty());
  fx.Dialogs->Answers = {TMsgAnswer::No};  // the inverted document goes unsaved
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_NO_FATAL_FAILURE(fx.Open(Q(bad)));
    EXPECT_FALSE(fx.Doc().Ready());
    ASSERT_EQ(fx.Dialogs->Messages.size(), attempt + 2u);
    EXPECT_EQ(fx.Dialogs->Messages.back(),
              "Operation failed: Could not import audio file. Format not supported or file broken");
    EXPECT_EQ(w.windowTitle(), "Sonvarix");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Probe(w).StatusPanel(i)->text(), "") << i;
    EXPECT_FALSE(Probe(w).WaveView()->Selected());
    EXPECT_FALSE(f.sel->isChecked());
    for (QAction* a : {f.cutAction, f.copyAction, f.deleteAction, f.saveselectedAction, f.undoAction, f.redoAction}) {
      EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
  }
  EXPECT_TRUE(SnapshotFiles(fx.Temp.Path()).empty());
}

// A Save As that fails (its folder refuses the file) leaves the document's name and
// the caption as they were; they change only once the target has been written.
TEST(Window, AFailedSaveAsKeepsTheNameAndTheCaption) {
  TLoadedWindow t(true);
  t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(t.Fx.Files.File("gone/copy.wav")), 1});
  t.Form().saveasAction->trigger();
  ASSERT_TRUE(t.Fx.WaitIdle());
  ASSERT_EQ(t.Fx.Dialogs->Messages.size(), 1u);
  EXPECT_TRUE(t.Fx.Dialogs->Messages[0].startsWith("Operation failed: ")) << t.Fx.Dialogs->Messages[0].toStdString();
  EXPECT_EQ(t.Fx.Doc().SourceName(), t.Source);
  EXPECT_EQ(t.Window->windowTitle(), "source.wav - Sonvarix");
  EXPECT_TRUE(t.Fx.Doc().Modified());
  // Save writes the source itself then.
  t.Form().saveAction->trigger();
  ASSERT_TRUE(t.Fx.WaitIdle());
  EXPECT_FALSE(t.Fx.Doc().Modified());
  EXPECT_FALSE(std::filesystem::exists(t.Fx.Files.File("gone")));
}

// The messages of the document have the main window as their parent, also for a file
// named on the command line, whose load fails before the window is shown.
TEST(Window, DocumentMessagesStandOverTheWindow) {
  TWindowFixture fx;
  const std::string bad = fx.Files.File("bad.wav");
  WriteFileBytes(bad, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
  Tmainform& w = fx.Start(QStringList{Q(bad)});
  ASSERT_TRUE(fx.WaitIdle());
  ASSERT_EQ(fx.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(fx.Dialogs->Parents[0], &w);
  // A name that leads to no file says so.
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(fx.Files.File("missing.wav"))));
  ASSERT_EQ(fx.Dialogs->Messages.size(), 2u);
  EXPECT_EQ(fx.Dialogs->Messages[1], "Operation failed: System error. Code: 2. No such file or directory");
  EXPECT_EQ(fx.Dialogs->Parents[1], &w);
}

// A name that is not valid UTF-8 opens from the command line and by a drop: its bytes
// reach the document unchanged.
TEST(Window, NamesThatAreNotUtf8Open) {
  TWindowFixture fx;
  const std::string name = fx.Files.File("take\xff\xfe.wav");
  const std::string other = fx.Files.File("caf\xe9.wav");
  WriteWav(name, 2, 8000, Tone(800, 1000));
  WriteWav(other, 1, 8000, Tone(400, 1000));
  Tmainform& w = fx.Start(std::vector<std::string>{name});
  w.show();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_TRUE(fx.Doc().Ready());
  EXPECT_EQ(fx.Doc().SourceName(), name);
  EXPECT_TRUE(fx.Dialogs->Messages.empty());

  QMimeData data;
  data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(other).toPercentEncoding("/"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &drop);
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_TRUE(fx.Doc().Ready());
  EXPECT_EQ(fx.Doc().SourceName(), other);
  EXPECT_EQ(fx.Doc().State().Channels, 1u);
  EXPECT_TRUE(fx.Dialogs->Messages.empty());
}

TEST(Window, SaveAsStartsFromTheLastFilterAndAsksBeforeOverwriting) {
  TLoadedWindow t(false);
  const std::string existing = t.Fx.Files.File("old.aiff");
  WriteFileBytes(existing, {'o', 'l', 'd'});

  // The first Save As of a run shows the first filter; No keeps the file and forgets
  // the filter.
  t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(t.Fx.Files.File("old")), 3});
  t.Fx.Dialogs->Answers.push_back(TMsgAnswer::No);
  t.Form().saveasAction->trigger();
  EXPECT_EQ(t.Fx.Dialogs->FileDialogs.back().FilterIndex, 0);
  EXPECT_EQ(t.Fx.Dialogs->FileDialogs.back().Filter, "WAV|*.wav|MP3|*.mp3|AIFF|*.aiff");
  EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{"This file already exists. Overwrite?"});
  EXPECT_FALSE(t.Fx.Doc().Busy());
  EXPECT_EQ(Head(existing, 4), "old");
  EXPECT_EQ(t.Fx.Doc().SourceName(), t.Source);
  EXPECT_EQ(Settings.savefilterindex, 0);

  // Yes overwrites, and the filter is remembered for the next Save As.
  t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(t.Fx.Files.File("old")), 3});
  t.Fx.Dialogs->Answers.push_back(TMsgAnswer::Yes);
  t.Form().saveasAction->trigger();
  ASSERT_TRUE(t.Fx.WaitIdle());
  EXPECT_EQ(Head(existing, 4), "FORM");
  EXPECT_EQ(Settings.savefilterindex, 3);
  t.Fx.Dialogs->Files.push_back(std::nullopt);
  t.Form().saveasAction->trigger();
  EXPECT_EQ(t.Fx.Dialogs->FileDialogs.back().FilterIndex, 3);
  EXPECT_EQ(t.Fx.Dialogs->FileDialogs.back().FileName, Q(t.Fx.Files.File("old")));
}

// An MP3 target asks for the encoder settings; cancelling them starts nothing and keeps
// the name and caption.
TEST(Window, SaveAsCancelledInTheMp3SettingsKeepsTheName) {
  TLoadedWindow t(false);
  t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(t.Fx.Files.File("song.mp3")), 1});
  bool asked = false;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      asked = true;
      dialog->reject();
    }
  });
  t.Form().saveasAction->trigger();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(t.Fx.Doc().Busy());
  EXPECT_EQ(t.Fx.Doc().SourceName(), t.Source);
  EXPECT_EQ(t.Window->windowTitle(), "source.wav - Sonvarix");
  EXPECT_FALSE(std::filesystem::exists(t.Fx.Files.File("song.mp3")));
}

// The MP3 settings open centred on the main window, wherever it stands on the screen,
// and Escape cancels them. The window and the dialog leave the screen's middle apart.
TEST(Window, TheMp3SettingsOpenOverTheWindow) {
  TLoadedWindow t(false);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  t.Window->resize(520, 330);
  t.Window->move(screen.topLeft() + QPoint(20, 30));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.Window));
  t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(t.Fx.Files.File("song.mp3")), 1});
  QRect dialogPlace;
  QTimer::singleShot(0, [&] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      dialogPlace = dialog->geometry();
      QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
    }
  });
  t.Form().saveasAction->trigger();
  ASSERT_FALSE(dialogPlace.isNull());
  EXPECT_FALSE(QApplication::activeModalWidget());
  EXPECT_LE((dialogPlace.center() - t.Window->geometry().center()).manhattanLength(), 2)
      << dialogPlace.center().x() << "," << dialogPlace.center().y() << " over " << t.Window->geometry().center().x()
      << "," << t.Window->geometry().center().y();
  EXPECT_FALSE(std::filesystem::exists(t.Fx.Files.File("song.mp3")));
}

// Save writes the source again only when there is something to save; a source the
// writers cannot write is saved through Save As.
TEST(Window, SaveOfASourceNoWriterTakesAsksForAName) {
  TLoadedWindow t(false);
  t.Form().saveAction->trigger();
  EXPECT_FALSE(t.Fx.Doc().Busy());
  EXPECT_TRUE(t.Fx.Dialogs->FileDialogs.empty());

  const std::string wma = t.Fx.Files.File("source.wma");
  Probe(t.Fx.Doc()).FModified = true;
  Probe(t.Fx.Doc()).FSourceName = wma;
  t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(t.Fx.Files.File("copy")), 1});
  t.Form().saveAction->trigger();
  ASSERT_TRUE(t.Fx.WaitIdle());
  EXPECT_EQ(t.Fx.Dialogs->FileDialogs.size(), 1u);
  EXPECT_EQ(Head(t.Fx.Files.File("copy.wav"), 4), "RIFF");
  EXPECT_EQ(t.Fx.Doc().SourceName(), t.Fx.Files.File("copy.wav"));
  EXPECT_FALSE(t.Fx.Doc().Modified());
}

TEST(Window, CloseIsRefusedWhileAnOperationRuns) {
  TLoadedWindow t(false);
  // An operation that reports no progress at all.
  TBusyDocument busy(t.Fx.Doc());
  ASSERT_TRUE(t.Fx.Doc().Busy());
  EXPECT_FALSE(t.Window->close());
  EXPECT_TRUE(t.Window->isVisible());
  EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{"Please wait. Operation in progress..."});
  t.Form().exitAction->trigger();
  EXPECT_TRUE(t.Window->isVisible());
  EXPECT_EQ(t.Fx.Dialogs->Messages.size(), 2u);
  busy.Release();
  ASSERT_TRUE(t.Fx.WaitIdle());
  EXPECT_TRUE(t.Window->close());
}

// The session ends while another instance plays and an edit waits for it: the window
// goes at once, and so do the snapshots.
TEST(Window, DestroyedWhileAnEditWaitsAtTheGate) {
  TLoadedWindow t(false);
  PlaybackGate otherInstance(t.Fx.Gate.File("gate.lock"));
  otherInstance.Reset();
  t.Fx.Doc().Invert();
  ASSERT_TRUE(t.Fx.Doc().Busy());
  t.Fx.Window.reset();
  EXPECT_TRUE(SnapshotFiles(t.Fx.Temp.Path()).empty());
  otherInstance.Set();
  EXPECT_TRUE(QTest::qWaitFor([] { return TDocumentProbe::AbandonedThreads() == 0; }, 10000));
}

TEST(Window, ClipboardWatchEnablesPaste) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  QGuiApplication::clipboard()->setText("plain text");
  QTest::qWait(0);
  EXPECT_FALSE(Probe(w).Form()->pasteAction->isEnabled());
  auto* data = new QMimeData;
  data->setData(WaveClipboardFormat, QByteArray(44, '\0'));
  QGuiApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Probe(w).Form()->pasteAction->isEnabled(); }, 5000));
  QGuiApplication::clipboard()->setText("other text");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe(w).Form()->pasteAction->isEnabled(); }, 5000));
}

TEST(Window, LoadingShowsTheCursorAndTheWholeDocument) {
  TLoadedWindow t(false);
  EXPECT_EQ(Probe(*t.Window).StatusPanel(1)->text(), "Cursor Position: 000:00.000");
  EXPECT_EQ(t.Form().timedisplay->text(), "000:00.000");
  EXPECT_EQ(Probe(*t.Window).WaveView()->Visible(), 2000u);
  EXPECT_EQ(t.Form().Scroll->pageStep(), 2000);
  Probe(*t.Window).WaveView()->SetCursorPos(4000);
  EXPECT_EQ(Probe(*t.Window).StatusPanel(1)->text(), "Cursor Position: 000:00.500");
  EXPECT_EQ(t.Form().timedisplay->text(), "000:00.500");
}

TEST(Window, TheScrollBarIsEnabledOnlyWhenThereIsSomewhereToScroll) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  const std::string tiny = fx.Files.File("tiny.wav");
  WriteWav(tiny, 1, 8000, std::vector<int16_t>(99, 5));
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(tiny)));
  Probe(w).ProgressTimerTimer();
  EXPECT_FALSE(Probe(w).Form()->Scroll->isEnabled());

  const std::string longer = fx.Files.File("longer.wav");
  WriteWav(longer, 1, 8000, std::vector<int16_t>(100000, 5));
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(longer)));
  Probe(w).ProgressTimerTimer();
  EXPECT_FALSE(Probe(w).Form()->Scroll->isEnabled());  // the whole document is shown
  Probe(w).WaveView()->ZoomIn();
  Probe(w).ProgressTimerTimer();
  EXPECT_TRUE(Probe(w).Form()->Scroll->isEnabled());
}

TEST(Window, SelectionEventsFillTheEditsAndTheActions) {
  TLoadedWindow t(false);
  TWaveView& view = *Probe(*t.Window).WaveView();
  QAction* actions[] = {t.Form().cutAction, t.Form().copyAction, t.Form().deleteAction, t.Form().saveselectedAction};
  view.SetSelection(800, 1200, true);
  EXPECT_EQ(t.Form().selstart->displayText(), "000:00.100");
  EXPECT_EQ(t.Form().selstop->displayText(), "000:00.150");
  EXPECT_TRUE(t.Form().sel->isChecked());
  for (QAction* a : actions) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

  // A range made inactive stays in the edits; a dropped selection shows as 0 and 0.
  view.SetSelection(800, 1200, false);
  EXPECT_EQ(t.Form().selstart->displayText(), "000:00.100");
  EXPECT_EQ(t.Form().selstop->displayText(), "000:00.150");
  EXPECT_FALSE(t.Form().sel->isChecked());
  for (QAction* a : actions) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  view.SetSelection(800, 1200, true);
  view.DropSelection();
  EXPECT_EQ(t.Form().selstart->displayText(), "000:00.000");
  EXPECT_EQ(t.Form().selstop->displayText(), "000:00.000");
  EXPECT_FALSE(t.Form().sel->isChecked());
  for (QAction* a : actions) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

  Settings.selectiontype = 1;
  t.Form().selstart->setInputMask(SelectionEditMasks[1]);
  t.Form().selstop->setInputMask(SelectionEditMasks[1]);
  view.SetSelection(800, 1200, true);
  // Frame numbers stand right-aligned in the mask, blanks shown as 0.
  EXPECT_EQ(t.Form().selstart->displayText(), "000000000800");
  EXPECT_EQ(t.Form().selstop->displayText(), "000000001200");
  view.SetCursorPos(8000);
  EXPECT_EQ(Probe(*t.Window).StatusPanel(1)->text(), "Cursor Position: 8000");
  EXPECT_EQ(t.Form().timedisplay->text(), "000:01.000");
}

TEST(Window, CloseWithUnsavedChanges) {
  // No: closed without saving.
  {
    TLoadedWindow t(true);
    t.Fx.Dialogs->Answers = {TMsgAnswer::No};
    EXPECT_TRUE(t.Window->close());
    EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{"Would you like to save changes?"});
    EXPECT_EQ(WavSamples(t.Source), t.Samples);
  }
  // Cancel: the window and the document stay.
  {
    TLoadedWindow t(true);
    t.Fx.Dialogs->Answers = {TMsgAnswer::Cancel};
    EXPECT_FALSE(t.Window->close());
    EXPECT_TRUE(t.Window->isVisible());
    EXPECT_TRUE(t.Fx.Doc().Ready());
    EXPECT_TRUE(t.Fx.Doc().Modified());
  }
  // Yes: the save runs, and the window closes when it has ended, without asking again.
  {
    TLoadedWindow t(true);
    t.Fx.Dialogs->Answers = {TMsgAnswer::Yes};
    EXPECT_FALSE(t.Window->close());
    EXPECT_TRUE(t.Window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.Window->isVisible(); }, 20000));
    EXPECT_EQ(t.Fx.Dialogs->Messages.size(), 1u);
    EXPECT_EQ(WavSamples(t.Source), Inverted(t.Samples));
  }
}

TEST(Window, ACloseAfterAFailedSaveAsksAgain) {
  TLoadedWindow t(true);
  // The source's folder can no longer be written: the save fails.
  std::filesystem::remove_all(t.Fx.Files.Path());
  t.Fx.Dialogs->Answers = {TMsgAnswer::Yes, TMsgAnswer::Cancel};
  EXPECT_FALSE(t.Window->close());
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.Fx.Dialogs->Answers.empty(); }, 20000));
  EXPECT_TRUE(t.Window->isVisible());
  ASSERT_EQ(t.Fx.Dialogs->Messages.size(), 3u);
  EXPECT_TRUE(t.Fx.Dialogs->Messages[1].startsWith("Operation failed: ")) << t.Fx.Dialogs->Messages[1].toStdString();
  EXPECT_EQ(t.Fx.Dialogs->Messages[2], "Would you like to save changes?");
  EXPECT_TRUE(t.Fx.Doc().Modified());
}

// Save and the close question's Yes ask for a name wherever no writer takes the source:
// its extension (".aif") or the file its link leads to ("song.wav" -> "take1.bak").
// Cancel in that dialog keeps the window open; a name saves, and the window closes.
TEST(Window, WhereNoWriterTakesTheSourceSaveAsksForAName) {
  enum TVia { Command, CloseYes };
  struct TCase {
    const char* Source;  // "" for the link
    TVia Via;
    bool Named;
  };
  const TCase cases[] = {
      {"source.aif", Command, true},  {"", Command, true},     {"source.aif", CloseYes, false},
      {"source.aif", CloseYes, true}, {"", CloseYes, false},    {"", CloseYes, true},
  };
  for (const TCase& c : cases) {
    const std::string trace = std::string(*c.Source ? c.Source : "link") + (c.Via == Command ? " save" : " close") +
                              (c.Named ? " named" : " cancelled");
    SCOPED_TRACE(trace);
    TWindowFixture fx;
    const std::string real = fx.Files.File("take1.bak");
    WriteWav(real, 2, 8000, Tone(800, 1000));
    const std::string link = fx.Files.File("song.wav");
    std::filesystem::create_symlink(real, link);
    Tmainform& w = fx.Start();
    w.show();
    ASSERT_NO_FATAL_FAILURE(fx.Open(Q(link)));
    ASSERT_TRUE(fx.Doc().Ready());
    if (*c.Source) Probe(fx.Doc()).FSourceName = fx.Files.File(c.Source);
    fx.Doc().Invert();
    ASSERT_TRUE(fx.WaitIdle());
    const std::string copy = fx.Files.File("copy.wav");
    if (c.Named) fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(copy), 1});
    else fx.Dialogs->Files.push_back(std::nullopt);
    if (c.Via == Command) {
      Probe(w).Form()->saveAction->trigger();
    } else {
      fx.Dialogs->Answers = {TMsgAnswer::Yes};
      EXPECT_FALSE(w.close());
    }
    EXPECT_EQ(fx.Dialogs->FileDialogs.size(), 1u);
    ASSERT_TRUE(fx.WaitIdle());
    EXPECT_EQ(std::filesystem::exists(copy), c.Named);
    EXPECT_EQ(Head(real, 4), "RIFF");  // the link's file is left as it was
    if (c.Named) {
      EXPECT_EQ(fx.Doc().SourceName(), copy);
      EXPECT_FALSE(fx.Doc().Modified());
    }
    if (c.Via == CloseYes) {
      // Closed after the save it started; open when the dialog was cancelled.
      if (c.Named) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 20000));
      } else {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(Probe(w).WaveView()->CloseAfterSave());
      }
    }
  }
}

TEST(Window, OpenAnotherFileWhileModified) {
  struct TCase {
    TMsgAnswer Answer;
    bool Opened;
  };
  for (const TCase& c : {TCase{TMsgAnswer::No, true}, TCase{TMsgAnswer::Cancel, false}, TCase{TMsgAnswer::Yes, false}}) {
    TLoadedWindow t(true);
    // An undone step besides the one to undo: the history has both directions.
    t.Fx.Doc().Reverse();
    ASSERT_TRUE(t.Fx.WaitIdle());
    t.Form().undoAction->trigger();
    ASSERT_TRUE(t.Fx.WaitIdle());
    Probe(*t.Window).WaveView()->SetSelection(100, 900, true);
    const std::string other = t.Fx.Files.File("other.wav");
    WriteWav(other, 1, 8000, Tone(100, 100));
    t.Fx.Dialogs->Answers = {c.Answer};
    t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(other)});
    t.Form().openAction->trigger();
    ASSERT_TRUE(t.Fx.WaitIdle());
    QCoreApplication::processEvents();  // a close wrongly queued by the ready event
    EXPECT_EQ(t.Fx.Doc().SourceName(), c.Opened ? other : t.Source);
    // Only an open that lets the document go ends its history and its selection.
    EXPECT_EQ(t.Form().undoAction->isEnabled(), !c.Opened);
    EXPECT_EQ(t.Form().redoAction->isEnabled(), !c.Opened);
    EXPECT_EQ(Probe(*t.Window).WaveView()->Selected(), !c.Opened);
    EXPECT_EQ(t.Form().sel->isChecked(), !c.Opened);
    EXPECT_EQ(t.Form().selstart->displayText(), c.Opened ? "000:00.000" : "000:00.012");
    EXPECT_EQ(t.Form().selstop->displayText(), c.Opened ? "000:00.000" : "000:00.112");
    if (!c.Opened) {
      // The whole history still works: redo, then two undos give the source back.
      ASSERT_TRUE(t.Fx.WaitIdle());
      t.Form().redoAction->trigger();
      ASSERT_TRUE(t.Fx.WaitIdle());
      t.Form().undoAction->trigger();
      ASSERT_TRUE(t.Fx.WaitIdle());
      t.Form().undoAction->trigger();
      ASSERT_TRUE(t.Fx.WaitIdle());
      EXPECT_FALSE(t.Form().undoAction->isEnabled());
    }
    EXPECT_TRUE(t.Window->isVisible());
    // Yes saved the document and left both it and the window open.
    EXPECT_EQ(WavSamples(t.Source), c.Answer == TMsgAnswer::Yes ? Inverted(t.Samples) : t.Samples);
    EXPECT_FALSE(Probe(*t.Window).WaveView()->CloseAfterSave());
  }
}

TEST(Window, FileCloseWithYesSavesAndKeepsTheDocument) {
  TLoadedWindow t(true);
  t.Fx.Dialogs->Answers = {TMsgAnswer::Cancel};
  t.Form().closeAction->trigger();
  EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{"Would you like to save changes?"});
  EXPECT_TRUE(t.Fx.Doc().Ready());
  t.Fx.Dialogs->Answers = {TMsgAnswer::Yes};
  t.Form().closeAction->trigger();
  ASSERT_TRUE(t.Fx.WaitIdle());
  QCoreApplication::processEvents();
  EXPECT_TRUE(t.Window->isVisible());
  EXPECT_TRUE(t.Fx.Doc().Ready());
  EXPECT_EQ(WavSamples(t.Source), Inverted(t.Samples));

  // Unmodified now: Close drops the document without a question.
  t.Form().closeAction->trigger();
  EXPECT_FALSE(t.Fx.Doc().Ready());
  EXPECT_EQ(t.Window->windowTitle(), "Sonvarix");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Probe(*t.Window).StatusPanel(i)->text().isEmpty()) << i;
  EXPECT_TRUE(SnapshotFiles(t.Fx.Temp.Path()).empty());
}

// The name Save As and Save Selected As write under. Save As keeps the extension typed
// only when it is one the dialog offers, in exactly that case, else adds the filter's;
// the document takes the new name and the filter is remembered. Save Selected As writes
// the selection with the chosen filter's extension, whatever extension was typed; the
// document keeps its name and mark.
TEST(Window, SaveAsAndSaveSelectedAsNameTheTarget) {
  struct TCase {
    bool Selected;  // Save Selected As of a modified document, else Save As
    const char* Typed;
    int Filter;
    const char* Written;
    const char* Magic;  // none for MP3
  };
  const TCase cases[] = {
      {false, "song.ogg", 1, "song.ogg.wav", "RIFF"},
      {false, "song.MP3", 1, "song.MP3.wav", "RIFF"},
      {false, "song", 3, "song.aiff", "FORM"},
      {false, "song.wav", 3, "song.wav", "RIFF"},
      {false, "song.aiff", 1, "song.aiff", "FORM"},
      {false, "dotted.name/song", 1, "dotted.name/song.wav", "RIFF"},
      {true, "part.wav", 3, "part.aiff", "FORM"},
      {true, "part", 1, "part.wav", "RIFF"},
      {true, "part.x.y", 1, "part.x.wav", "RIFF"},
      {true, "part.aiff", 2, "part.mp3", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    TLoadedWindow t(c.Selected);
    std::filesystem::create_directory(t.Fx.Files.File("dotted.name"));
    t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(t.Fx.Files.File(c.Typed)), c.Filter});
    if (c.Selected) {
      Probe(*t.Window).WaveView()->SetSelection(500, 1500, true);
      // The MP3 settings are asked for and taken as they stand.
      QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
      });
      t.Form().saveselectedAction->trigger();
    } else {
      t.Form().saveasAction->trigger();
    }
    ASSERT_TRUE(t.Fx.WaitIdle());
    const std::string written = t.Fx.Files.File(c.Written);
    ASSERT_TRUE(std::filesystem::exists(written));
    if (c.Magic) {
      EXPECT_EQ(Head(written, 4), c.Magic);
    }
    if (c.Selected && std::string(c.Written).ends_with(".wav")) {
      const std::vector<int16_t> inverted = Inverted(t.Samples);
      EXPECT_EQ(WavSamples(written), std::vector<int16_t>(inverted.begin() + 1000, inverted.begin() + 3000));
    }
    const std::string name = c.Selected ? t.Source : written;
    EXPECT_EQ(t.Fx.Doc().SourceName(), name);
    EXPECT_EQ(t.Window->windowTitle(), Q(std::filesystem::path(name).filename().string()) + " - Sonvarix");
    if (c.Selected) {
      EXPECT_TRUE(t.Fx.Doc().Modified());
    }
    EXPECT_EQ(Settings.savefilterindex, c.Selected ? 0 : c.Filter);
    EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
  }
}

TEST(Window, SaveSelectedAsWithoutASelectionDoesNothing) {
  TLoadedWindow t(false);
  Probe(*t.Window).SaveSelectedActionExecute();
  EXPECT_TRUE(t.Fx.Dialogs->FileDialogs.empty());
}

// A selection saved over the document's own source, by its name, another spelling of
// it or a link to it, leaves the file holding only the selection: the document is then
// modified, so the close question and Save still protect the whole audio, and Save
// writes it back. A hard link is another name of its own, which the save replaces
// without touching the source; a different file leaves the mark alone too.
TEST(Window, ASelectionSavedOverTheSourceLeavesTheDocumentModified) {
  struct TCase {
    const char* Target;
    bool OverSource;
  };
  const TCase cases[] = {
      {"source.wav", true}, {"sub/../source.wav", true}, {"link.wav", true},
      {"hard.wav", false},  {"other.wav", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Target);
    TLoadedWindow t(false);
    std::filesystem::create_directory(t.Fx.Files.File("sub"));
    std::filesystem::create_symlink(t.Source, t.Fx.Files.File("link.wav"));
    std::filesystem::create_hard_link(t.Source, t.Fx.Files.File("hard.wav"));
    const std::string target = t.Fx.Files.File(c.Target);
    if (std::filesystem::exists(target)) t.Fx.Dialogs->Answers.push_back(TMsgAnswer::Yes);
    t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(target), 1});
    Probe(*t.Window).WaveView()->SetSelection(500, 1500, true);
    t.Form().saveselectedAction->trigger();
    ASSERT_TRUE(t.Fx.WaitIdle());
    const std::vector<int16_t> selection(t.Samples.begin() + 1000, t.Samples.begin() + 3000);
    EXPECT_EQ(WavSamples(target), selection);
    EXPECT_EQ(WavSamples(t.Source), c.OverSource ? selection : t.Samples);
    EXPECT_EQ(t.Fx.Doc().Modified(), c.OverSource);
    EXPECT_EQ(t.Fx.Doc().SourceName(), t.Source);
    const size_t shown = t.Fx.Dialogs->Messages.size();
    if (c.OverSource) {
      // Closing asks; Save writes the whole document back, and then nothing is asked.
      t.Fx.Dialogs->Answers = {TMsgAnswer::Cancel};
      EXPECT_FALSE(t.Window->close());
      EXPECT_EQ(t.Fx.Dialogs->Messages.size(), shown + 1);
      EXPECT_EQ(t.Fx.Dialogs->Messages.back(), "Would you like to save changes?");
      t.Form().saveAction->trigger();
      ASSERT_TRUE(t.Fx.WaitIdle());
      EXPECT_EQ(WavSamples(t.Source), t.Samples);
      EXPECT_FALSE(t.Fx.Doc().Modified());
    }
    EXPECT_TRUE(t.Window->close());
    EXPECT_EQ(t.Fx.Dialogs->Messages.size(), shown + (c.OverSource ? 1 : 0));
  }
}

// While an operation runs, the commands that open, save or close the document say so
// before any dialog opens, and change nothing: no question, no file written or loaded,
// the document, its mark and its selection as they were.
TEST(Window, FileCommandsWhileAnOperationRunsSayWaitAndChangeNothing) {
  const char* const commands[] = {"open", "drop", "save", "saveas", "saveselected", "close"};
  for (const std::string command : commands) {
    SCOPED_TRACE(command);
    TLoadedWindow t(true);
    Ui::mainform& f = t.Form();
    const std::string other = t.Fx.Files.File("other.wav");
    WriteWav(other, 1, 8000, Tone(100, 100));
    const std::string target = t.Fx.Files.File("target.wav");
    // What a dialog would answer, were one to open.
    t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(command == "open" ? other : target), 1});
    Probe(*t.Window).WaveView()->SetSelection(500, 1500, true);
    {
      TBusyDocument busy(t.Fx.Doc());
      if (command == "drop") {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Q(other))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(t.Window, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(t.Window, &drop);
      } else {
        QAction* action = command == "open"     ? f.openAction
                          : command == "save"   ? f.saveAction
                          : command == "saveas" ? f.saveasAction
                          : command == "close"  ? f.closeAction
                                                : f.saveselectedAction;
        action->trigger();
      }
      EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{"Please wait. Operation in progress..."});
      EXPECT_TRUE(t.Fx.Dialogs->FileDialogs.empty());
      busy.Release();
      ASSERT_TRUE(t.Fx.WaitIdle());
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.Fx.Doc().Busy());
    EXPECT_TRUE(t.Fx.Doc().Ready());
    EXPECT_EQ(t.Fx.Doc().SourceName(), t.Source);
    EXPECT_TRUE(t.Fx.Doc().Modified());
    EXPECT_EQ(t.Fx.Doc().State().Channels, 2u);
    EXPECT_TRUE(Probe(*t.Window).WaveView()->Selected());
    EXPECT_TRUE(f.saveselectedAction->isEnabled());
    EXPECT_EQ(t.Window->windowTitle(), "source.wav - Sonvarix");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(WavSamples(t.Source), t.Samples);
    EXPECT_TRUE(t.Window->isVisible());
    EXPECT_EQ(t.Fx.Dialogs->Messages.size(), 1u);
    // The refusal lasts only while the operation runs.
    if (command == "saveas") {
      t.Fx.Dialogs->Files = {TScriptedDialogs::TFileAnswer{Q(target), 1}};
      f.saveasAction->trigger();
      ASSERT_TRUE(t.Fx.WaitIdle());
      EXPECT_EQ(WavSamples(target), Inverted(t.Samples));
    }
  }
}

// A target no save may replace (a folder, a FIFO) is refused at once, with the save's
// own reason, without asking whether to overwrite it; nothing is written and the
// document keeps its name.
TEST(Window, ATargetNoSaveMayReplaceIsRefusedWithoutTheQuestion) {
  struct TCase {
    bool Selected;      // Save Selected As, else Save As
    const char* Typed;  // the name given in the dialog
    const char* Reason;
  };
  const TCase cases[] = {
      {false, "dir", "Is a directory"},
      {true, "dir.wav", "Is a directory"},
      {false, "fifo.wav", "Not a regular file."},
      {false, "gone/copy", "No such file or directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    TLoadedWindow t(true);
    std::filesystem::create_directory(t.Fx.Files.File("dir.wav"));
    ASSERT_EQ(::mkfifo(t.Fx.Files.File("fifo.wav").c_str(), 0600), 0);
    t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(t.Fx.Files.File(c.Typed)), 1});
    if (c.Selected) {
      Probe(*t.Window).WaveView()->SetSelection(500, 1500, true);
      t.Form().saveselectedAction->trigger();
    } else {
      t.Form().saveasAction->trigger();
    }
    // Refused before any operation starts.
    EXPECT_FALSE(t.Fx.Doc().Busy());
    ASSERT_EQ(t.Fx.Dialogs->Messages.size(), 1u);
    const QString& text = t.Fx.Dialogs->Messages[0];
    EXPECT_TRUE(text.startsWith("Operation failed: WAV Writer setup failed: ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(c.Reason)) << text.toStdString();
    EXPECT_EQ(t.Fx.Doc().SourceName(), t.Source);
    EXPECT_TRUE(t.Fx.Doc().Modified());
    EXPECT_EQ(t.Window->windowTitle(), "source.wav - Sonvarix");
    EXPECT_EQ(Settings.savefilterindex, 0);
    EXPECT_TRUE(std::filesystem::is_directory(t.Fx.Files.File("dir.wav")));
    EXPECT_TRUE(std::filesystem::is_empty(t.Fx.Files.File("dir.wav")));
    EXPECT_EQ(t.Fx.Files.Entries(), (std::vector<std::string>{"dir.wav", "fifo.wav", "source.wav"}));
  }
}

// Save As of an empty document onto an MP3 file that exists is refused at once: no
// overwrite question first, no MP3 settings, and the file stays as it was.
TEST(Window, AnEmptyDocumentIsRefusedAsMp3BeforeTheQuestion) {
  TLoadedWindow t(false);
  t.Fx.Doc().Delete(0, t.Fx.Doc().State().Length);
  ASSERT_TRUE(t.Fx.WaitIdle());
  ASSERT_EQ(t.Fx.Doc().State().Length, 0u);
  const std::string old = t.Fx.Files.File("old.mp3");
  WriteFileBytes(old, {'o', 'l', 'd'});
  t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(old), 1});
  t.Form().saveasAction->trigger();
  EXPECT_FALSE(t.Fx.Doc().Busy());
  EXPECT_EQ(t.Fx.Dialogs->Messages,
            std::vector<QString>{"Operation failed: An MP3 file cannot be empty: there is no audio to save."});
  EXPECT_EQ(ReadFileBytes(old), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(t.Fx.Doc().SourceName(), t.Source);
}

// Only the main window's title names the document: each dialog shows its own title
// alone, and what Qt adds to every window's title (the application's display name)
// never names the document either.
TEST(Window, EachDialogShowsItsOwnTitle) {
  TWindowFixture fx;
  const std::string name = fx.Files.File("a.wav");
  WriteWav(name, 2, 8000, Tone(800, 1000));
  Tmainform& w = fx.Start();
  w.show();
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(name)));
  EXPECT_EQ(w.windowTitle(), "a.wav - Sonvarix");
  EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains("a.wav"))
      << QGuiApplication::applicationDisplayName().toStdString();

  Probe(w).Form()->settingsAction->trigger();
  EXPECT_EQ(Probe(w).SettingsForm()->windowTitle(), "Settings");
  Probe(w).Form()->propertiesAction->trigger();
  EXPECT_EQ(Probe(w).PropertiesForm()->windowTitle(), "File Properties");
  Probe(w).Form()->CUpdateAction->trigger();
  EXPECT_EQ(Probe(w).AboutForm()->windowTitle(), "About Sonvarix");
  EXPECT_EQ(fx.Composition->Mp3Dialog().windowTitle(), "MPEG Layer3 Settings");
  QString amplify;
  QTimer::singleShot(0, &w, [&] {
    if (auto* dialog = qobject_cast<Tfilterform*>(QApplication::activeModalWidget())) {
      amplify = dialog->windowTitle();
      dialog->Form()->CancelButton->click();
    }
  });
  Probe(w).Form()->amplifyIAction->trigger();
  EXPECT_EQ(amplify, "Amplify");
  Probe(w).Form()->openAction->trigger();  // cancelled
  Probe(w).Form()->saveasAction->trigger();
  ASSERT_EQ(fx.Dialogs->FileDialogs.size(), 2u);
  EXPECT_EQ(fx.Dialogs->FileDialogs[0].Title, "Open");
  EXPECT_EQ(fx.Dialogs->FileDialogs[1].Title, "Save As");
  EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains("a.wav"));
}

// The lower panel and the status bar at the design size and at the minimum size: no
// two boxes, and no two controls, overlap; every control lies inside its box; every
// caption and status text is shown whole. The level meter keeps the form's 25 pixels
// of height across its box, and the volume bar shows a tick every 100.
TEST(Window, NothingOverlapsOrIsCutAtTheDesignAndTheMinimumSize) {
  TWindowFixture fx;
  const std::string name = fx.Files.File("long name of a file.wav");
  WriteWav(name, 2, 44100, Tone(44100, 30000));
  Tmainform& w = fx.Start();
  w.show();
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(name)));
  Probe(w).WaveView()->SetCursorPos(44000);
  Ui::mainform& f = *Probe(w).Form();
  const QList<QWidget*> boxes = {f.SelectionBox, f.CursorBox, f.LevelsBox, f.VolumeBox};
  for (const QSize size : {QSize(801, 507), w.minimumSize()}) {
    SCOPED_TRACE(size.width());
    w.resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.size(), size);
    // Boxes and their controls, in the panel's coordinates.
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* box : boxes) {
      EXPECT_TRUE(f.Panel2->rect().contains(box->geometry())) << box->objectName().toStdString();
      for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        EXPECT_TRUE(box->contentsRect().contains(child->geometry()))
            << child->objectName().toStdString() << " " << child->geometry().x() << "," << child->geometry().width();
        controls.emplace_back(child, QRect(child->mapTo(f.Panel2, QPoint(0, 0)), child->size()));
      }
    }
    for (qsizetype i = 0; i < boxes.size(); ++i) {
      for (qsizetype j = i + 1; j < boxes.size(); ++j) {
        EXPECT_FALSE(boxes[i]->geometry().intersects(boxes[j]->geometry()))
            << boxes[i]->objectName().toStdString() << " " << boxes[j]->objectName().toStdString();
      }
    }
    for (size_t i = 0; i < controls.size(); ++i) {
      for (size_t j = i + 1; j < controls.size(); ++j) {
        EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
            << controls[i].first->objectName().toStdString() << " " << controls[j].first->objectName().toStdString();
      }
    }
    // The status panels side by side within the bar.
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(w.statusBar()->rect().contains(Probe(w).StatusPanel(i)->geometry())) << i;
      if (i > 0) {
        EXPECT_LE(Probe(w).StatusPanel(i - 1)->geometry().right(), Probe(w).StatusPanel(i)->geometry().left()) << i;
      }
    }
    // Every text whole, the large time display's widest one among them.
    f.timedisplay->setText(QStringLiteral("000:00.000"));
    for (QLabel* label : w.findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
          << label->objectName().toStdString() << ": " << label->text().toStdString();
    }
    for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
      if (!button->isVisible() || button->text().isEmpty()) continue;
      EXPECT_LE(button->sizeHint().width(), button->width()) << button->objectName().toStdString();
    }
    for (QGroupBox* box : w.findChildren<QGroupBox*>()) {
      EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width()) << box->objectName().toStdString();
    }
    // The meter: 25 pixels high at the top of its box, as wide as the box lets it be.
    EXPECT_EQ(f.VUMeter1->height(), 25 * w.logicalDpiY() / 96);
    EXPECT_GE(f.VUMeter1->width(), f.LevelsBox->contentsRect().width() - 2 * 6);
    EXPECT_LE(f.VUMeter1->y(), f.LevelsBox->contentsRect().top() + 6);
  }
  EXPECT_NE(f.VolumeBar->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(f.VolumeBar->tickInterval(), 100);
}
