// The main window's view, selection and help commands offscreen: typed selections in
// both formats, the format switch, the Pick buttons, the volume bar, zooming by menu
// and by wheel, the advert label.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include "app/timetext.h"
#include "audio_io/playunit.h"
#include "busydocument.h"
#include "desktop/utils.h"
#include "dialogs/about.h"
#include "document_probe.h"
#include "engine/wavfile.h"
#include "settings/settings.h"
#include "ui_mainform.h"
#include "update/checkpad5.h"
#include "view/waveview.h"
#include "window_support.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// A window with a mono document of Frames frames at Rate loaded, shown in Format
// (0 milliseconds, 1 samples).
struct TViewWindow {
  TViewWindow(uint32_t Rate, uint32_t Frames, int Format = 0) {
    Fx.Store("selectiontype", Format);
    std::vector<int16_t> samples(Frames);
    for (uint32_t i = 0; i < Frames; ++i) samples[i] = static_cast<int16_t>((i % 200) * 100 - 10000);
    WriteWav(Source, 1, Rate, samples);
    Window = &Fx.Start();
    Window->resize(801, 507);
    Window->show();
    Fx.Open(Q(Source));
  }
  Ui::mainform& Form() { return *Probe(*Window).Form(); }
  TWaveView& View() { return *Probe(*Window).WaveView(); }

  TWindowFixture Fx;
  std::string Source = Fx.Files.File("source.wav");
  Tmainform* Window = nullptr;
};

// Sends a vertical wheel turn of Delta eighths of a degree over the waveform. Qt hands
// a wheel event that a test sends to that widget alone, where the desktop's own events
// pass on from the waveform to the window: the window gets it here directly (the
// end-to-end check turns a real wheel over the waveform).
void Wheel(Tmainform& Window, int Delta) {
  const QPointF at = Probe(Window).WaveView()->mapTo(&Window, QPointF(100, 100));
  QWheelEvent event(at, Window.mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&Window, &event);
}

// What a message that cannot read an edit asks for, in each format.
const std::string SamplesForm = "\nType the number of a sample, from 0 to 2147483647.";
const std::string TimeForm = "\nType a time as minutes:seconds.milliseconds.";

}  // namespace

// The selection typed into the two edits, applied by a click on the check box.
TEST(ViewCommands, TypedSelections) {
  struct TCase {
    const char* Name;
    uint32_t Rate, Frames;
    int Format;
    const char *Start, *End;
    uint32_t SelStart, SelEnd;  // the view's selection afterwards
    const char *StartShown, *Shown;  // the edits afterwards
    std::string Message;        // "" when none
  };
  const TCase cases[] = {
      {"times", 8000, 2000, 0, "000:00.050", "000:00.150", 400, 1200, "000:00.050", "000:00.150", ""},
      {"ends swapped", 8000, 2000, 0, "000:00.200", "000:00.100", 800, 1600, "000:00.100", "000:00.200", ""},
      {"time past the end", 8000, 2000, 0, "000:00.100", "010:00.000", 800, 2000, "000:00.100", "000:00.250", ""},
      // Both ends past the end of the document: nothing of the range lies in the audio.
      {"largest time", 8000, 2000, 0, "999:99.999", "999:99.999", 0, 0, "999:99.999", "999:99.999",
       "The range lies outside the audio data."},
      {"equal frames", 8000, 2000, 1, "000000000700", "000000000700", 0, 0, "000000000000", "000000000000", ""},
      // 1030 frames last 23.356 ms, shown as 23 ms, which convert back to frame 1014:
      // the time Select All shows is the end all the same.
      {"time of the length", 44100, 1030, 0, "000:00.000", "000:00.023", 0, 1030, "000:00.000", "000:00.023", ""},
      // The same two times the other way round: ends swapped select the same range.
      {"time of the length as Begin", 44100, 1030, 0, "000:00.023", "000:00.000", 0, 1030, "000:00.000",
       "000:00.023", ""},
      {"time a frame short", 44100, 1030, 0, "000:00.000", "000:00.022", 0, 970, "000:00.000", "000:00.022", ""},
      {"96 kHz times", 96000, 192000, 0, "000:00.500", "000:01.000", 48000, 96000, "000:00.500", "000:01.000", ""},
      {"96 kHz past the end", 96000, 192000, 0, "000:01.999", "000:02.001", 191904, 192000, "000:01.999",
       "000:02.000", ""},
      {"frames", 8000, 2000, 1, "000000000400", "000000001200", 400, 1200, "000000000400", "000000001200", ""},
      {"frame of the length", 8000, 2000, 1, "000000000000", "000000002000", 0, 2000, "000000000000",
       "000000002000", ""},
      {"frame past the end", 8000, 2000, 1, "000000000100", "000000005000", 100, 2000, "000000000100",
       "000000002000", ""},
      {"last frame", 8000, 2000, 1, "000000000000", "000000001999", 0, 1999, "000000000000", "000000001999", ""},
      {"96 kHz frames", 96000, 192000, 1, "000000096000", "000000191999", 96000, 191999, "000000096000",
       "000000191999", ""},
      {"largest 32-bit end", 8000, 2000, 1, "000000000000", "002147483647", 0, 2000, "000000000000",
       "000000002000", ""},
      // Numbers that do not fit are refused before anything changes; the message names
      // the edit.
      {"end beyond 32 bits", 8000, 2000, 1, "000000000000", "002147483648", 0, 0, "000000000000", "002147483648",
       "End: \"002147483648\" is too large." + SamplesForm},
      {"start beyond 32 bits", 8000, 2000, 1, "004294967296", "000000001000", 0, 0, "004294967296", "000000001000",
       "Begin: \"004294967296\" is too large." + SamplesForm},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TViewWindow t(c.Rate, c.Frames, c.Format);
    t.Form().selstart->setText(c.Start);
    t.Form().selstop->setText(c.End);
    t.Form().sel->click();
    EXPECT_EQ(t.Form().selstart->displayText(), c.StartShown);
    EXPECT_EQ(t.Form().selstop->displayText(), c.Shown);
    EXPECT_EQ(t.View().SelStart(), c.SelStart);
    EXPECT_EQ(t.View().SelEnd(), c.SelEnd);
    const bool failed = !c.Message.empty();
    const bool selected = !failed && c.SelStart < c.SelEnd;
    EXPECT_EQ(t.View().Selected(), selected);
    EXPECT_EQ(t.Form().sel->isChecked(), selected);
    EXPECT_EQ(t.Form().copyAction->isEnabled(), selected);
    EXPECT_EQ(t.Form().saveselectedAction->isEnabled(), selected);
    if (failed) {
      ASSERT_EQ(t.Fx.Dialogs->Messages.size(), 1u);
      EXPECT_EQ(t.Fx.Dialogs->Messages[0], QString::fromStdString(c.Message));
    } else {
      EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
    }
  }
}

// Typed keys, not whole texts: a position the user left empty is no digit. In the time
// format each field reads the digits typed into it, and a field left blank is 0.
TEST(ViewCommands, TypedKeysTable) {
  struct TCase {
    const char* Name;
    int Format;
    const char *Start, *End;      // the keys typed into each edit
    uint32_t SelStart, SelEnd;     // the view's selection afterwards
    const char *StartShown, *Shown;  // the edits afterwards (an applied selection in full)
    std::string Message;           // "" when none
  };
  const TCase cases[] = {
      {"frames: empty", 1, "", "1200", 0, 0, "            ", "1200        ",
       "Begin: no number was typed." + SamplesForm},
      {"frames: 100", 1, "100", "1200", 100, 1200, "000000000100", "000000001200", ""},
      {"frames: 5", 1, "5", "1200", 5, 1200, "000000000005", "000000001200", ""},
      {"frames: 1:5", 1, "1:5", "1200", 15, 1200, "000000000015", "000000001200", ""},  // only digits go in
      {"frames: full", 1, "000000000400", "000000001200", 400, 1200, "000000000400", "000000001200", ""},
      {"frames: past the end", 1, "100", "5000", 100, 2000, "000000000100", "000000002000", ""},
      {"frames: past the mask", 1, "1234567890123", "1200", 0, 0, "123456789012", "1200        ",
       "Begin: \"123456789012\" is too large." + SamplesForm},
      {"time: empty", 0, "", "000:00.150", 0, 1200, "000:00.000", "000:00.150", ""},
      {"time: 100", 0, "000:00.050", "100", 400, 2000, "000:00.050", "000:00.250", ""},  // 100 minutes
      {"time: 5", 0, "000:00.050", "5", 400, 2000, "000:00.050", "000:00.250", ""},
      {"time: 1:5", 0, "1:5", "000:00.150", 1200, 2000, "000:00.150", "000:00.250", ""},  // 65 s, past the end
      {"time: 0:0.1", 0, "0:0.1", "0:0.15", 800, 1200, "000:00.100", "000:00.150", ""},
      {"time: full", 0, "000:00.050", "000:00.150", 400, 1200, "000:00.050", "000:00.150", ""},
      {"time: past the end", 0, "000:00.050", "010:00.000", 400, 2000, "000:00.050", "000:00.250", ""},
      {"time: past the mask", 0, "000:00.0509", "000:00.1501", 400, 1200, "000:00.050", "000:00.150", ""},
      // A point right after the first digits skips the seconds: "2.5" would read as two
      // minutes, so it is refused.
      {"time: 0.1, the seconds skipped", 0, "000:00.050", "0.1", 0, 0, "000:00.050", "0  :  .1  ",
       "End: \"0  :  .1\" has no seconds before the point." + TimeForm},
      {"time: .1", 0, ".05", ".15", 400, 1200, "000:00.050", "000:00.150", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TViewWindow t(8000, 2000, c.Format);
    TypeInto(t.Form().selstart, c.Start);
    TypeInto(t.Form().selstop, c.End);
    t.Form().sel->click();
    EXPECT_EQ(t.Form().selstart->displayText(), c.StartShown);
    EXPECT_EQ(t.Form().selstop->displayText(), c.Shown);
    EXPECT_EQ(t.View().SelStart(), c.SelStart);
    EXPECT_EQ(t.View().SelEnd(), c.SelEnd);
    const bool failed = !c.Message.empty();
    EXPECT_EQ(t.View().Selected(), !failed);
    if (failed) EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{QString::fromStdString(c.Message)});
    else EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
  }
}

// A typed range with nothing of it inside the audio (wholly past the end, or from the
// end on) selects nothing and says so, whether Return or the box applies it; its text
// stays to be mended. A range that reaches past the end is limited to it.
TEST(ViewCommands, ARangeOutsideTheAudioSaysSo) {
  struct TCase {
    const char* Name;
    int Format;
    const char *Start, *End;  // the keys typed into each edit
    bool Return;              // Return in End, else a click on the box
    uint32_t SelStart, SelEnd;  // the selection afterwards; equal when refused
    const char *StartShown, *Shown;
  };
  // 128,000 frames at 8 kHz last 16 seconds.
  const TCase cases[] = {
      {"frames past the end", 1, "200000", "300000", true, 0, 0, "200000      ", "300000      "},
      {"frames swapped past the end", 1, "300000", "200000", false, 0, 0, "300000      ", "200000      "},
      {"frames from the end", 1, "128000", "300000", false, 0, 0, "128000      ", "300000      "},
      {"frames over the end", 1, "100000", "300000", true, 100000, 128000, "000000100000", "000000128000"},
      {"time past the end", 0, "1:00", "2:00", true, 0, 0, "1  :00.   ", "2  :00.   "},
      {"time from the end", 0, "0:16", "0:20", false, 0, 0, "0  :16.   ", "0  :20.   "},
      {"time over the end", 0, "0:10", "1:00", true, 80000, 128000, "000:10.000", "000:16.000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TViewWindow t(8000, 128000, c.Format);
    t.View().SetSelection(1000, 2000, true);
    TypeInto(t.Form().selstart, c.Start);
    TypeInto(t.Form().selstop, c.End);
    if (c.Return) QTest::keyClick(t.Form().selstop, Qt::Key_Return);
    else t.Form().sel->click();
    const bool refused = c.SelStart == c.SelEnd;
    EXPECT_EQ(t.View().Selected(), !refused);
    EXPECT_EQ(t.Form().sel->isChecked(), !refused);
    EXPECT_EQ(t.Form().deleteAction->isEnabled(), !refused);
    EXPECT_EQ(t.View().SelStart(), c.SelStart);
    EXPECT_EQ(t.View().SelEnd(), c.SelEnd);
    EXPECT_EQ(t.Form().selstart->displayText(), c.StartShown);
    EXPECT_EQ(t.Form().selstop->displayText(), c.Shown);
    if (refused) {
      EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{"The range lies outside the audio data."});
    } else {
      EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
    }
  }
}

// The waveform has the keys at the start and takes them back from the selection panel
// after each use of it, and after a file is opened or closed.
TEST(ViewCommands, TheWaveformHoldsTheKeys) {
  TWindowFixture fx;
  const std::string source = fx.Files.File("source.wav");
  WriteWav(source, 1, 8000, std::vector<int16_t>(2000, 7));
  Tmainform& w = fx.Start();
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  Ui::mainform& f = *Probe(w).Form();
  QWidget* view = Probe(w).WaveView();
  EXPECT_EQ(QApplication::focusWidget(), view);

  f.selstop->setFocus();
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(source)));  // as from the command line or a drop
  EXPECT_EQ(QApplication::focusWidget(), view);

  f.selstart->setFocus();
  QTest::mouseClick(f.PickStartMS, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), view);

  // Return in an edit applies the typed selection.
  TypeInto(f.selstart, "000:00.050");
  TypeInto(f.selstop, "000:00.150");
  QTest::keyClick(f.selstop, Qt::Key_Return);
  EXPECT_TRUE(f.sel->isChecked());
  EXPECT_TRUE(Probe(w).WaveView()->Selected());
  EXPECT_EQ(Probe(w).WaveView()->SelStart(), 400u);
  EXPECT_EQ(Probe(w).WaveView()->SelEnd(), 1200u);
  EXPECT_EQ(QApplication::focusWidget(), view);
  // A text that does not convert keeps the keys in the edit, to be mended; the typing
  // has dropped the selection. Every time the mask lets through converts; a frame number
  // beyond 32 bits does not.
  f.smplAction->trigger();
  TypeInto(f.selstop, "9999999999");
  EXPECT_FALSE(Probe(w).WaveView()->Selected());
  QTest::keyClick(f.selstop, Qt::Key_Enter);
  EXPECT_EQ(fx.Dialogs->Messages,
            std::vector<QString>{QString::fromStdString("End: \"9999999999\" is too large." + SamplesForm)});
  EXPECT_FALSE(Probe(w).WaveView()->Selected());
  EXPECT_EQ(QApplication::focusWidget(), f.selstop);

  // While the text does not convert, a click on the box is refused the same way: the
  // box keeps showing that nothing is selected.
  QTest::mouseClick(f.sel, Qt::LeftButton, {}, QPoint(6, f.sel->height() / 2));  // on the box
  EXPECT_FALSE(f.sel->isChecked());
  EXPECT_FALSE(Probe(w).WaveView()->Selected());
  EXPECT_EQ(fx.Dialogs->Messages.size(), 2u);
  EXPECT_EQ(QApplication::focusWidget(), view);
  TypeInto(f.selstop, "1200");
  QTest::mouseClick(f.sel, Qt::LeftButton, {}, QPoint(6, f.sel->height() / 2));
  EXPECT_TRUE(f.sel->isChecked());
  EXPECT_TRUE(Probe(w).WaveView()->Selected());
  EXPECT_EQ(Probe(w).WaveView()->SelEnd(), 1200u);
  EXPECT_EQ(QApplication::focusWidget(), view);

  f.selstart->setFocus();
  f.closeAction->trigger();
  EXPECT_EQ(QApplication::focusWidget(), view);

  f.selstart->setFocus();
  fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(source)});
  f.openAction->trigger();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_TRUE(fx.Doc().Ready());
  EXPECT_EQ(QApplication::focusWidget(), view);
}

// In a selection edit the keys that edit its text stay the edit's; Space (no digit can
// be typed) and the keys no edit uses act as the program's commands.
TEST(ViewCommands, KeysInASelectionEdit) {
  TViewWindow t(8000, 80000);
  Ui::mainform& f = t.Form();
  t.Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(t.Window));
  t.View().SetSelection(800, 1600, true);
  // Enabled, so that a shortcut that reached them would act.
  for (QAction* a : {f.pasteAction, f.undoAction, f.redoAction}) a->setEnabled(true);
  struct TCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    QAction* Action;  // the action the key triggers, or none
  } cases[] = {
      {Qt::Key_A, Qt::ControlModifier, nullptr},  {Qt::Key_C, Qt::ControlModifier, nullptr},
      {Qt::Key_X, Qt::ControlModifier, nullptr},  {Qt::Key_V, Qt::ControlModifier, nullptr},
      {Qt::Key_Z, Qt::ControlModifier, nullptr},  {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
      {Qt::Key_Delete, Qt::NoModifier, nullptr},  {Qt::Key_Left, Qt::NoModifier, nullptr},
      {Qt::Key_Right, Qt::NoModifier, nullptr},   {Qt::Key_Home, Qt::NoModifier, nullptr},
      {Qt::Key_End, Qt::NoModifier, nullptr},     {Qt::Key_F1, Qt::NoModifier, f.ContentsAction},
      {Qt::Key_O, Qt::ControlModifier, f.openAction}, {Qt::Key_Space, Qt::NoModifier, f.playAction},
  };
  const QList<QAction*> actions = {f.selectallAction, f.copyAction, f.cutAction,  f.pasteAction,
                                   f.undoAction,      f.redoAction, f.deleteAction, f.playAction,
                                   f.openAction,      f.ContentsAction, f.saveAction};
  for (const TCase& c : cases) {
    SCOPED_TRACE(QKeySequence(c.Key | c.Modifiers).toString().toStdString());
    f.selstart->setFocus();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* a : actions) spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
    QTest::keyClick(f.selstart, c.Key, c.Modifiers);
    for (qsizetype i = 0; i < actions.size(); ++i) {
      EXPECT_EQ(spies[i]->count(), actions[i] == c.Action ? 1 : 0) << actions[i]->objectName().toStdString();
    }
    // Ctrl+A selects the edit's text, not the audio.
    EXPECT_NE(t.View().SelEnd(), 80000u);
  }
  // Space plays, and stops while playing.
  EXPECT_TRUE(t.View().Player()->Playing());
  QTest::keyClick(f.selstart, Qt::Key_Space);
  EXPECT_FALSE(t.View().Player()->Playing());
  ASSERT_TRUE(t.Fx.WaitIdle());
  // The keys that changed the edit's text (Ctrl+X, Delete) dropped the selection.
  EXPECT_FALSE(t.View().Selected());
  // The same keys in the waveform are the program's.
  t.View().setFocus();
  QSignalSpy selectAll(f.selectallAction, &QAction::triggered);
  QTest::keyClick(&t.View(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selectAll.count(), 1);
  EXPECT_EQ(t.View().SelEnd(), 80000u);
}

TEST(ViewCommands, TheCheckBoxTurnsTheSelectionOnAndOff) {
  TViewWindow t(8000, 2000);
  t.Form().selstart->setText("000:00.050");
  t.Form().selstop->setText("000:00.100");
  t.Form().sel->click();
  ASSERT_TRUE(t.View().Selected());
  t.Form().sel->click();
  EXPECT_FALSE(t.Form().sel->isChecked());
  EXPECT_FALSE(t.View().Selected());
  EXPECT_EQ(t.View().SelStart(), 400u);
  EXPECT_EQ(t.View().SelEnd(), 800u);
  for (QAction* a : {t.Form().cutAction, t.Form().copyAction, t.Form().deleteAction, t.Form().saveselectedAction}) {
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  }
}

TEST(ViewCommands, NoSelectionWithoutADocument) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  Probe(w).Form()->selstart->setText("000:00.050");
  Probe(w).Form()->selstop->setText("000:00.100");
  Probe(w).Form()->sel->click();
  EXPECT_FALSE(Probe(w).Form()->sel->isChecked());  // nothing to select: the box stays empty
  EXPECT_FALSE(Probe(w).WaveView()->Selected());
  EXPECT_EQ(Probe(w).WaveView()->SelEnd(), 0u);
  EXPECT_FALSE(Probe(w).Form()->copyAction->isEnabled());

  // An empty document selects nothing either.
  const std::string empty = fx.Files.File("empty.wav");
  WriteWav(empty, 2, 8000, {});
  ASSERT_NO_FATAL_FAILURE(fx.Open(Q(empty)));
  ASSERT_TRUE(fx.Doc().Ready());
  Probe(w).Form()->sel->setChecked(false);
  Probe(w).Form()->sel->click();
  EXPECT_FALSE(Probe(w).WaveView()->Selected());
  EXPECT_FALSE(Probe(w).Form()->copyAction->isEnabled());
  EXPECT_TRUE(fx.Dialogs->Messages.empty());
}

// Minutes past 999: the time masks grow with the document, so Select All's end and a
// pick there stand whole. A rate of 50 Hz keeps 1000 minutes small.
TEST(ViewCommands, ADocumentLongerThan999Minutes) {
  TViewWindow t(50, 50 * 60 * 1000 + 100);  // 1000 minutes and 2 seconds
  ASSERT_TRUE(t.Fx.Doc().Ready());
  EXPECT_EQ(t.Form().selstart->inputMask(), "9999:99.999");
  EXPECT_EQ(t.Form().selstop->inputMask(), "9999:99.999");
  const uint32_t length = t.Fx.Doc().State().Length;
  // As Select All fills the edits.
  t.Form().selstart->setText(Probe(*t.Window).EditText(0));
  t.Form().selstop->setText(Probe(*t.Window).EditText(length));
  EXPECT_EQ(t.Form().selstop->displayText(), "1000:02.000");
  t.Form().sel->click();
  EXPECT_EQ(t.View().SelStart(), 0u);
  EXPECT_EQ(t.View().SelEnd(), length);
  EXPECT_EQ(t.Form().selstart->displayText(), "0000:00.000");
  EXPECT_EQ(t.Form().selstop->displayText(), "1000:02.000");

  t.View().SetSelection(50 * 65, 50 * 60 * 999, true);
  EXPECT_EQ(t.Form().selstart->displayText(), "0001:05.000");
  EXPECT_EQ(t.Form().selstop->displayText(), "0999:00.000");
  t.View().SetCursorPos(length);
  t.Form().PickStopMS->click();
  EXPECT_EQ(t.Form().selstop->displayText(), "1000:02.000");
  EXPECT_FALSE(t.View().Selected());  // the pick dropped it
  t.Form().sel->click();              // the picked range applied
  EXPECT_TRUE(t.View().Selected());
  EXPECT_EQ(t.View().SelStart(), 50u * 65);
  EXPECT_EQ(t.View().SelEnd(), length);

  // Samples and back: the wide mask again, the selection shown whole.
  t.Form().smplAction->trigger();
  EXPECT_EQ(t.Form().selstop->displayText(), QStringLiteral("%1").arg(length, 12, 10, QLatin1Char('0')));
  t.Form().msAction->trigger();
  EXPECT_EQ(t.Form().selstart->inputMask(), "9999:99.999");
  EXPECT_EQ(t.Form().selstart->displayText(), "0001:05.000");
  EXPECT_EQ(t.Form().selstop->displayText(), "1000:02.000");

  // A short document afterwards takes the three-digit minutes back.
  const std::string shorter = t.Fx.Files.File("short.wav");
  WriteWav(shorter, 1, 8000, std::vector<int16_t>(8000, 1));
  ASSERT_NO_FATAL_FAILURE(t.Fx.Open(Q(shorter)));
  EXPECT_EQ(t.Form().selstart->inputMask(), SelectionEditMasks[0]);
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// After a document longer than 999 minutes, Close shows the edits as a failed load
// does: the empty time of a window without a document, in three-digit minutes.
TEST(ViewCommands, NoDocumentAfterALongOneShowsTheEmptyTime) {
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "close" : "failed load");
    TViewWindow t(50, 50 * 60 * 1000 + 100);  // 1000 minutes and 2 seconds
    ASSERT_EQ(t.Form().selstart->inputMask(), "9999:99.999");
    if (close) {
      t.Form().closeAction->trigger();
    } else {
      const std::string notAudio = t.Fx.Files.File("notes.txt");
      WriteFileBytes(notAudio, {'n', 'o', 't', 'e', 's'});
      ASSERT_NO_FATAL_FAILURE(t.Fx.Open(Q(notAudio)));
    }
    ASSERT_FALSE(t.Fx.Doc().Ready());
    for (const QLineEdit* edit : {t.Form().selstart, t.Form().selstop}) {
      EXPECT_EQ(edit->inputMask(), SelectionEditMasks[0]);
      EXPECT_EQ(edit->displayText(), "000:00.000");
    }
  }
}

TEST(ViewCommands, TheScaleFormatSwitch) {
  TViewWindow t(8000, 2000);
  t.View().SetSelection(801, 1203, true);
  t.View().SetCursorPos(1000);
  // A typed selection not yet applied is replaced by the view's.
  t.Form().selstart->setText("000:00.001");

  t.Form().smplAction->trigger();
  EXPECT_TRUE(t.Form().smplAction->isChecked());
  EXPECT_FALSE(t.Form().msAction->isChecked());
  EXPECT_EQ(Settings.selectiontype, 1);
  EXPECT_EQ(t.Form().selstart->inputMask(), SelectionEditMasks[1]);
  EXPECT_EQ(t.Form().selstart->displayText(), "000000000801");
  EXPECT_EQ(t.Form().selstop->displayText(), "000000001203");
  EXPECT_EQ(Probe(*t.Window).StatusPanel(1)->text(), "Cursor Position: 1000");
  EXPECT_FALSE(t.View().TimeInMs());

  // Back in milliseconds, rounded to whole milliseconds.
  t.Form().msAction->trigger();
  EXPECT_TRUE(t.Form().msAction->isChecked());
  EXPECT_FALSE(t.Form().smplAction->isChecked());
  EXPECT_EQ(Settings.selectiontype, 0);
  EXPECT_EQ(t.Form().selstart->inputMask(), SelectionEditMasks[0]);
  EXPECT_EQ(t.Form().selstart->displayText(), "000:00.100");
  EXPECT_EQ(t.Form().selstop->displayText(), "000:00.150");
  EXPECT_EQ(Probe(*t.Window).StatusPanel(1)->text(), "Cursor Position: 000:00.125");
  EXPECT_TRUE(t.View().TimeInMs());

  // The choice outlives the window.
  t.Form().smplAction->trigger();
  t.Fx.Stop();
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Tolvenrack", "Sonvarix");
  EXPECT_EQ(store.value("Settings/selectiontype").toInt(), 1);
}

TEST(ViewCommands, TheScaleFormatSwitchWithoutADocument) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  Probe(w).Form()->selstart->setText("001:02.003");
  Probe(w).Form()->smplAction->trigger();
  EXPECT_EQ(Probe(w).Form()->selstart->displayText(), "000000000000");
  EXPECT_EQ(Probe(w).Form()->selstop->displayText(), "000000000000");
  EXPECT_EQ(Probe(w).StatusPanel(1)->text(), "Cursor Position: 0");
  Probe(w).Form()->selstart->setText("000000000123");
  Probe(w).Form()->msAction->trigger();
  EXPECT_EQ(Probe(w).Form()->selstart->displayText(), "000:00.000");
  EXPECT_EQ(Probe(w).Form()->selstop->displayText(), "000:00.000");
  EXPECT_EQ(Probe(w).StatusPanel(1)->text(), "Cursor Position: 000:00.000");
}

TEST(ViewCommands, PickButtonsTakeTheCursor) {
  TViewWindow t(8000, 2000);
  t.View().SetCursorPos(1234);
  t.Form().PickStartMS->click();
  EXPECT_EQ(t.Form().selstart->displayText(), "000:00.154");
  t.View().SetCursorPos(1800);
  t.Form().PickStopMS->click();
  EXPECT_EQ(t.Form().selstop->displayText(), "000:00.225");
  EXPECT_FALSE(t.View().Selected());  // only the edits change

  t.Form().smplAction->trigger();
  t.Form().PickStartMS->click();
  EXPECT_EQ(t.Form().selstart->displayText(), "000000001800");
  t.View().SetCursorPos(7);
  t.Form().PickStopMS->click();
  EXPECT_EQ(t.Form().selstop->displayText(), "000000000007");
  t.Form().sel->click();
  EXPECT_EQ(t.View().SelStart(), 7u);
  EXPECT_EQ(t.View().SelEnd(), 1800u);
}

// Without a document there is no cursor to pick: after Close, as at start, a pick
// writes the empty value of the format, and the cursor panel shows 0.
TEST(ViewCommands, NoCursorToPickAfterClose) {
  TViewWindow t(8000, 2000);
  t.View().SetCursorPos(1000);
  t.Form().closeAction->trigger();
  ASSERT_FALSE(t.Fx.Doc().Ready());
  t.Form().PickStartMS->click();
  EXPECT_EQ(t.Form().selstart->displayText(), "000:00.000");
  t.Form().smplAction->trigger();
  EXPECT_EQ(Probe(*t.Window).StatusPanel(1)->text(), "Cursor Position: 0");
  t.Form().PickStartMS->click();
  EXPECT_EQ(t.Form().selstart->displayText(), "000000000000");
}

// The bar's top is full volume, its bottom silence; the player takes 1000 - position.
TEST(ViewCommands, TheVolumeBar) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  TPlayer* player = Probe(w).WaveView()->Player();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->Volume(), 800);  // the default position 200
  for (const int position : {0, 1000, 350}) {
    Probe(w).Form()->VolumeBar->setValue(position);
    EXPECT_EQ(player->Volume(), 1000 - position) << position;
    EXPECT_EQ(Settings.volume, position) << position;
  }
}

TEST(ViewCommands, TheVolumeBarWithoutAPlayer) {
  const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
  qputenv("SDL_AUDIODRIVER", "no-such-driver");
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  qputenv("SDL_AUDIODRIVER", driver);
  ASSERT_EQ(Probe(w).WaveView()->Player(), nullptr);
  EXPECT_EQ(fx.Dialogs->Messages.size(), 1u);  // the output's failure, once
  Probe(w).Form()->VolumeBar->setValue(900);
  EXPECT_EQ(Settings.volume, 200);
  // Shut-down stores the bar's place all the same.
  fx.Stop();
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Tolvenrack", "Sonvarix");
  EXPECT_EQ(store.value("Settings/volume").toInt(), 900);
}

TEST(ViewCommands, ZoomByMenu) {
  TViewWindow t(8000, 100000);
  t.View().SetCursorPos(50000);
  t.Form().zoominAction->trigger();
  EXPECT_EQ(t.View().Visible(), 66667u);
  EXPECT_EQ(t.View().ViewStart(), 50000u - 33333);
  t.Form().zoominAction->trigger();
  EXPECT_EQ(t.View().Visible(), 44445u);
  t.Form().zoomoutAction->trigger();
  EXPECT_EQ(t.View().Visible(), 66668u);
  // The scroll bar moves the view.
  t.Form().Scroll->setValue(100);
  EXPECT_EQ(t.View().ViewStart(), 100u);
  EXPECT_EQ(t.View().ViewEnd(), 100u + 66668);
  t.Form().zoomfullAction->trigger();
  EXPECT_EQ(t.View().ViewStart(), 0u);
  EXPECT_EQ(t.View().Visible(), 100000u);
}

// One zoom step per 120 eighths of a degree, from a mouse wheel's notch or from a
// touchpad's small steps added up; up zooms in, down out.
TEST(ViewCommands, ZoomByWheel) {
  TViewWindow t(8000, 100000);
  Wheel(*t.Window, 120);
  EXPECT_EQ(t.View().Visible(), 66667u);
  for (int i = 0; i < 3; ++i) Wheel(*t.Window, 30);
  EXPECT_EQ(t.View().Visible(), 66667u);
  Wheel(*t.Window, 30);
  EXPECT_EQ(t.View().Visible(), 44445u);
  Wheel(*t.Window, 240);  // two notches at once
  EXPECT_EQ(t.View().Visible(), 19753u);
  Wheel(*t.Window, -120);
  EXPECT_EQ(t.View().Visible(), 29630u);
  // A turn back and forth within one notch does nothing.
  Wheel(*t.Window, -90);
  Wheel(*t.Window, 90);
  EXPECT_EQ(t.View().Visible(), 29630u);
  for (int i = 0; i < 8; ++i) Wheel(*t.Window, -15);
  EXPECT_EQ(t.View().Visible(), 44445u);

  // A disabled action does not zoom.
  t.Form().zoominAction->setEnabled(false);
  Wheel(*t.Window, 120);
  EXPECT_EQ(t.View().Visible(), 44445u);
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

TEST(ViewCommands, TheAdvertStandsCentred) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  w.show();
  QLabel& label = *Probe(w).Form()->demoLabel;
  for (const QSize size : {QSize(801, 507), QSize(510, 320), QSize(1234, 600)}) {
    w.resize(size);
    QCoreApplication::processEvents();
    const QPoint at = label.mapTo(&w, QPoint(0, 0));
    EXPECT_EQ(at.x(), (w.width() - label.width()) / 2) << size.width();
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(label.text())) << size.width();
    // In the progress bar's place.
    const QRect place(Probe(w).Form()->ProgressPlace->mapTo(&w, QPoint(0, 0)), Probe(w).Form()->ProgressPlace->size());
    EXPECT_GE(at.y(), place.top()) << size.width();
    EXPECT_LE(at.y() + label.height(), place.bottom() + 1) << size.width();
  }
  // A new language brings a caption of another width, centred anew.
  label.setGeometry(0, 0, 10, 10);
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(&w, &change);
  EXPECT_EQ(label.mapTo(&w, QPoint(0, 0)).x(), (w.width() - label.width()) / 2);
  EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(label.text()));
}

TEST(ViewCommands, TheAdvertOpensTheProductPage) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  w.show();
  QTest::mouseClick(Probe(w).Form()->demoLabel, Qt::LeftButton);
  ASSERT_EQ(fx.Desktop->Urls.size(), 1u);
  EXPECT_EQ(fx.Desktop->Urls[0], QUrl(SONVARIX_STUDIO_PAGE));
  EXPECT_TRUE(fx.Desktop->Messages.empty());
}

namespace {

// Companion programs registered in the user's settings: each a script that records
// its arguments, one a line after their count, into NAME.args beside itself.
struct TCompanionFolder {
  TCompanionFolder() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, Q(Machine.Path()));
  }
  // Text: the script instead of the recording one.
  void Install(const QString& RegKey, const std::string& Name, std::string Text = {}) {
    const std::string script = Programs.File(Name);
    const std::string record = script + ".args";
    const std::string text = Text.empty() ? "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + "'\n" : Text;
    WriteFileBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    QFile::setPermissions(Q(script), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Tolvenrack", RegKey);
    store.setValue("Settings/path", Q(Programs.Path()));
  }
  std::string Arguments(const std::string& Name) const {
    const std::vector<uint8_t> bytes = ReadFileBytes(Programs.File(Name + ".args"));
    return std::string(bytes.begin(), bytes.end());
  }

  TTestDir Machine;
  TTestDir Programs;
};

}  // namespace

// Each Tools entry starts its own companion with one argument, the quoted empty
// parameter, and waits for it.
TEST(ViewCommands, ToolsStartTheirCompanions) {
  TWindowFixture fx;
  TCompanionFolder companions;
  Tmainform& w = fx.Start();
  Ui::mainform& f = *Probe(w).Form();
  struct TCase {
    QAction* Action;
    const char* RegKey;
    const char* Program;
  };
  const TCase cases[] = {
      {f.HalvexAction, "Halvex", "halvex"},       {f.BrindleAction, "Brindle", "brindle"},
      {f.corvainaction, "corvain", "corvain"},    {f.DashmereAction, "dashmere", "dashmere"},
      {f.ElvoryAction, "elvory", "elvory"},       {f.FennickAction, "fennick", "fennick"},
      {f.grelvoAction, "grellis", "grelvo"},      {f.hostrelAction, "hostrel", "hostrel"},
  };
  for (const TCase& c : cases) companions.Install(c.RegKey, c.Program);
  for (const TCase& c : cases) {
    c.Action->trigger();
    // The run has ended when the action returns.
    EXPECT_EQ(companions.Arguments(c.Program), "1\n''\n") << c.Program;
    EXPECT_TRUE(w.isEnabled()) << c.Program;
  }
  EXPECT_TRUE(fx.Desktop->Messages.empty());
  EXPECT_TRUE(fx.Desktop->Urls.empty());
}

// Closing the window would end the companion with the program: every close is refused
// while it runs, and accepted again once it has ended.
TEST(ViewCommands, NoCloseWhileACompanionRuns) {
  TWindowFixture fx;
  TCompanionFolder companions;
  const std::string release = companions.Programs.File("release");
  const std::string started = companions.Programs.File("started");
  const std::string text = "#!/bin/sh\n: > '" + started + "'\n"
                           "n=0\nwhile [ ! -e '" + release + "' ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
                           "[ -e '" + release + "' ] || exit 3\n";
  companions.Install("Halvex", "halvex", text);
  Tmainform& w = fx.Start();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

  bool closed = true, closedWhenIdle = true;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!QFile::exists(Q(started))) return;
    poll.stop();
    closed = w.close();
    w.CloseWhenIdle();  // an interrupt from the terminal
    closedWhenIdle = !w.isVisible();
    WriteFileBytes(release, {});
  });
  poll.start();
  Probe(w).Form()->HalvexAction->trigger();
  EXPECT_FALSE(closed);
  EXPECT_FALSE(closedWhenIdle);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(fx.Desktop->Messages.empty());
  EXPECT_TRUE(w.close());
}

TEST(ViewCommands, AToolNotInstalledOffersItsPage) {
  TWindowFixture fx;
  TCompanionFolder companions;
  companions.Install("Halvex", "halvex");
  Tmainform& w = fx.Start();
  Probe(w).Form()->grelvoAction->trigger();
  ASSERT_EQ(fx.Desktop->Messages.size(), 1u);
  EXPECT_EQ(fx.Desktop->Messages[0].Text, "Component not found\r\nPlease download and install it from our site.");
  EXPECT_EQ(fx.Desktop->Messages[0].Caption, "Add-ons");
  ASSERT_EQ(fx.Desktop->Urls.size(), 1u);
  EXPECT_TRUE(fx.Desktop->Urls[0].path().endsWith("/grellis/")) << fx.Desktop->Urls[0].toString().toStdString();
  EXPECT_EQ(fx.Desktop->Log, (std::vector<QString>{"message", "url"}));
}

namespace {

// A shown window with a short mono file loaded, for the checks made while an operation
// runs.
void ShowWithDocument(TWindowFixture& Fx, Tmainform*& Window) {
  const std::string source = Fx.Files.File("source.wav");
  WriteWav(source, 1, 8000, std::vector<int16_t>(800, 7));
  Window = &Fx.Start();
  Window->show();
  ASSERT_NO_FATAL_FAILURE(Fx.Open(Q(source)));
}

}  // namespace

// F1 opens the help also while an operation runs.
TEST(ViewCommands, HelpWhileAnOperationRuns) {
  TWindowFixture fx;
  Tmainform* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowWithDocument(fx, window));
  Tmainform& w = *window;
  TBusyDocument busy(fx.Doc());
  ASSERT_TRUE(fx.Doc().Busy());
  QApplication::setActiveWindow(&w);
  QTest::keyClick(&w, Qt::Key_F1);
  busy.Release();
  ASSERT_TRUE(fx.WaitIdle());
  // The help is found beside the program; the tests run elsewhere, where the message
  // names the place it was looked for.
  const QString help = HelpFileName();
  if (QFileInfo(help).isFile()) {
    ASSERT_EQ(fx.Desktop->Urls.size(), 1u);
    EXPECT_EQ(fx.Desktop->Urls[0], QUrl::fromLocalFile(help));
  } else {
    ASSERT_EQ(fx.Desktop->Messages.size(), 1u);
    EXPECT_EQ(fx.Desktop->Messages[0].Text, "Help file not found: " + help);
  }
}

// A switch of the language while an operation runs leaves the status bar as it is (the
// document's facts are not whole then); the operation's end shows it again.
TEST(ViewCommands, ALanguageSwitchDuringAnOperationKeepsTheStatus) {
  TWindowFixture fx;
  Tmainform* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowWithDocument(fx, window));
  Tmainform& w = *window;
  std::vector<QString> shown;
  for (int i = 0; i < 4; ++i) shown.push_back(Probe(w).StatusPanel(i)->text());
  ASSERT_EQ(shown[0], "Format: 8000 Hz, 1 Ch.");
  TBusyDocument busy(fx.Doc(), opInvert);
  Probe(fx.Doc()).FReady = false;  // as an edit's worker has it while it changes the audio
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(&w, &change);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Probe(w).StatusPanel(i)->text(), shown[i]) << i;
  Probe(fx.Doc()).FReady = true;
  busy.Release();
  ASSERT_TRUE(fx.WaitIdle());
  EXPECT_EQ(Probe(w).StatusPanel(0)->text(), shown[0]);
}

TEST(ViewCommands, AboutShowsTheDialogWithoutWaiting) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  w.show();
  ASSERT_NE(Probe(w).AboutForm(), nullptr);
  EXPECT_FALSE(Probe(w).AboutForm()->isVisible());
  Probe(w).Form()->CUpdateAction->trigger();  // captioned "About"
  EXPECT_TRUE(Probe(w).AboutForm()->isVisible());
  EXPECT_FALSE(Probe(w).AboutForm()->isModal());
  EXPECT_EQ(Probe(w).AboutForm()->parentWidget(), &w);
}

TEST(ViewCommands, CheckForUpdatesAsksToHearTheLatestToo) {
  TWindowFixture fx;
  fx.Store("updates", 0);
  Tmainform& w = fx.Start();
  ASSERT_NE(Probe(w).UpdateChecker(), nullptr);
  EXPECT_FALSE(Probe(w).UpdateChecker()->Busy());  // no check at start-up
  Probe(w).UpdateChecker()->FReportLatest = false;
  Probe(w).Form()->AboutAction->trigger();  // captioned "Check for Updates..."
  EXPECT_TRUE(Probe(w).UpdateChecker()->FReportLatest);
  EXPECT_TRUE(Probe(w).UpdateChecker()->Busy());
  EXPECT_EQ(Probe(w).UpdateChecker()->FPadURL, SONVARIX_PAD_URL);
}

TEST(ViewCommands, TheStartUpCheckIsSilentAboutTheLatest) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  EXPECT_FALSE(Probe(w).UpdateChecker()->FReportLatest);
  EXPECT_TRUE(Probe(w).UpdateChecker()->Busy());
}
