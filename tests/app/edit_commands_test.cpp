// The main window's Edit and Operations commands offscreen: the play state the commands
// keep, the effects on the selection or the whole document, Select All and Deselect
// All, the guards without a document, and ranges left past the end by an undo.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <deque>
#include <filesystem>

#include "app/timetext.h"
#include "busydocument.h"
#include "dialogs/fileproperties.h"
#include "dialogs/filterform.h"
#include "dialogs/spinedit.h"
#include "document_probe.h"
#include "engine/largefile.h"
#include "engine/wavfile.h"
#include "settings/settings.h"
#include "ui_fileproperties.h"
#include "ui_filterform.h"
#include "ui_mainform.h"
#include "view/vumeter.h"
#include "view/waveview.h"
#include "window_support.h"

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// A stereo signal that no effect leaves unchanged: neither symmetric in time nor at
// full scale, different on the two channels.
std::vector<int16_t> Signal(uint32_t Frames) {
  std::vector<int16_t> samples(2 * size_t{Frames});
  for (uint32_t i = 0; i < Frames; ++i) {
    samples[2 * i] = static_cast<int16_t>(static_cast<int32_t>(i * 37 % 20000) - 9000);
    samples[2 * i + 1] = static_cast<int16_t>(static_cast<int32_t>(i * 11 % 3000) - 1200);
  }
  return samples;
}

// A shown window with a stereo document of Frames frames at Rate Hz loaded.
struct TEditWindow {
  explicit TEditWindow(uint32_t Frames = 2000, uint32_t Rate = 8000, int SelectionType = 0)
      : Samples(Signal(Frames)) {
    WriteWav(Source, 2, Rate, Samples);
    if (SelectionType != 0) Fx.Store("selectiontype", SelectionType);
    Window = &Fx.Start();
    Window->show();
    Fx.Open(Q(Source));
  }
  Ui::mainform& Form() { return *Probe(*Window).Form(); }
  TWaveView& View() { return *Probe(*Window).WaveView(); }
  Twavefile& Doc() { return Fx.Doc(); }
  // The current snapshot's samples, interleaved.
  std::vector<int16_t> DocSamples() {
    const TDocumentState state = Doc().State();
    std::vector<int16_t> samples(size_t{state.Length} * state.Channels);
    if (!samples.empty()) state.Storage->ReadExactly(samples.data(), 0, static_cast<uint32_t>(samples.size()));
    return samples;
  }
  bool Run(QAction* Action) {
    Action->trigger();
    return Fx.WaitIdle();
  }

  TWindowFixture Fx;
  std::string Source = Fx.Files.File("source.wav");
  std::vector<int16_t> Samples;
  Tmainform* Window = nullptr;
};

// What a command's parameter dialog shows: its title, the value's name, its limits and
// the value it opens with.
struct TPromptSeen {
  const char* Title;
  const char* Label;
  int32_t Min, Max, Initial;
};

// A command that edits the audio as these tests drive it: its action; whether it is an
// effect (off while playing); whether it acts at the cursor rather than on a range;
// whether a selection limits it (else it takes the whole document); the dialog it asks
// its value in; and, for the effects on a range, the document's entry point it comes
// down to, given the value and the range.
struct TEditCase {
  const char* Name;
  QAction* Ui::mainform::*Action;
  bool Effect, AtCursor, Ranged;
  std::optional<TPromptSeen> Prompt;
  std::function<void(Twavefile&, int32_t Value, uint32_t Start, uint32_t End)> Reference;
};

// Every command that edits the audio, in the order of the window's table;
// EditCommands.TheTestsListEveryCommand holds the two together, so that a command added
// to the window and not here fails.
const std::vector<TEditCase>& EditCases() {
  using F = Ui::mainform;
  const auto amplify = [](Twavefile& D, int32_t V, uint32_t S, uint32_t E) { D.Amplify(V, S, E); };
  static const std::vector<TEditCase> cases = {
      {"cut", &F::cutAction, false, false, true, std::nullopt, nullptr},
      {"copy", &F::copyAction, false, false, true, std::nullopt, nullptr},
      {"paste", &F::pasteAction, false, true, false, std::nullopt, nullptr},
      {"delete", &F::deleteAction, false, false, true, std::nullopt, nullptr},
      {"fade in", &F::fadeinAction, true, false, true, std::nullopt,
       [](Twavefile& D, int32_t, uint32_t S, uint32_t E) { D.FadeIn(S, E); }},
      {"fade out", &F::fadeoutAction, true, false, true, std::nullopt,
       [](Twavefile& D, int32_t, uint32_t S, uint32_t E) { D.FadeOut(S, E); }},
      {"insert silence", &F::silenceAction, true, true, false,
       TPromptSeen{"Silence Duration", "Silence (ms)", 0, 0, 500}, nullptr},
      {"normalization", &F::normalizationAction, true, false, false,
       TPromptSeen{"Normalization Settings", "Normalization (%)", 0, 100, 95},
       [](Twavefile& D, int32_t V, uint32_t, uint32_t) { D.Normalize(V); }},
      {"reverse", &F::reverseAction, true, false, false, std::nullopt,
       [](Twavefile& D, int32_t, uint32_t, uint32_t) { D.Reverse(); }},
      {"invert", &F::invertAction, true, false, false, std::nullopt,
       [](Twavefile& D, int32_t, uint32_t, uint32_t) { D.Invert(); }},
      {"amplify down", &F::amplifyDAction, true, false, true, TPromptSeen{"Amplify", "Amplify (%)", 0, 200, 10},
       amplify},
      {"amplify up", &F::amplifyIAction, true, false, true, TPromptSeen{"Amplify", "Amplify (%)", 0, 200, 101},
       amplify},
  };
  return cases;
}

// The play state as the commands show it.
struct TPlayState {
  bool PlayEnabled, StopEnabled, SpaceOnPlay, SpaceOnStop, EffectsEnabled, TimerRunning;
  bool operator==(const TPlayState&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TPlayState& S) {
  return Out << "play=" << S.PlayEnabled << " stop=" << S.StopEnabled << " space on play=" << S.SpaceOnPlay
             << " space on stop=" << S.SpaceOnStop << " effects=" << S.EffectsEnabled << " timer=" << S.TimerRunning;
}

TPlayState StateOf(TEditWindow& T) {
  Ui::mainform& f = T.Form();
  const QKeySequence space(Qt::Key_Space);
  bool effects = true, anyEffect = false;
  for (const TEditCase& c : EditCases()) {
    if (!c.Effect) continue;
    effects = effects && (f.*c.Action)->isEnabled();
    anyEffect = anyEffect || (f.*c.Action)->isEnabled();
  }
  EXPECT_EQ(effects, anyEffect) << "the effect actions are switched together";
  return {f.playAction->isEnabled(), f.stopAction->isEnabled(), f.playAction->shortcut() == space,
          f.stopAction->shortcut() == space, effects, Probe(*T.Window).VizTimer()->isActive()};
}

constexpr TPlayState Idle{true, false, true, false, true, false};
constexpr TPlayState Playing{false, true, false, true, false, true};

bool Playing_(TEditWindow& T) { return T.View().Player() && T.View().Player()->Playing(); }

// The parameter dialog as it was shown, and how the user answered it.
struct TDialogSeen {
  bool Shown = false;
  QString Title, Name;
  int32_t Min = 0, Max = 0, Value = 0;
  bool WhilePlaying = false;
};

// Answers the next parameter dialog: Typed (when given) typed into the value, then OK,
// or Cancel.
TDialogSeen* AnswerDialog(TEditWindow& T, std::optional<QString> Typed, bool Ok) {
  auto* seen = new TDialogSeen;
  QTimer::singleShot(0, T.Window, [&T, seen, Typed, Ok] {
    auto* dialog = qobject_cast<Tfilterform*>(QApplication::activeModalWidget());
    if (!dialog) return;
    Ui::filterform& f = *dialog->Form();
    *seen = {true, dialog->windowTitle(), f.ValueName->title(), f.ValueEdit->MinValue(), f.ValueEdit->MaxValue(),
             f.ValueEdit->value(), Playing_(T)};
    if (Typed) {
      f.ValueEdit->selectAll();
      QTest::keyClicks(f.ValueEdit, *Typed);
    }
    (Ok ? f.OkButton : f.CancelButton)->click();
  });
  return seen;
}

}  // namespace

// The tests' list of the commands that edit the audio names every row of the window's
// table, in its order, and nothing else.
TEST(EditCommands, TheTestsListEveryCommand) {
  const std::vector<QAction* Ui::mainform::*> table = TWindowProbe::EditCommandActions();
  ASSERT_EQ(EditCases().size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_TRUE(EditCases()[i].Action == table[i]) << EditCases()[i].Name;
}

// Play, Stop, Pause and the end of the played range move between the two states; the
// Space key follows the state.
TEST(PlayCommands, TheStateTable) {
  // Ten seconds, long enough that nothing ends by itself while the test looks.
  TEditWindow t(80000);
  ASSERT_NE(t.View().Player(), nullptr);
  Ui::mainform& f = t.Form();
  t.Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(t.Window));
  t.View().setFocus();

  f.playAction->trigger();
  EXPECT_EQ(StateOf(t), Playing);
  EXPECT_TRUE(Playing_(t));
  EXPECT_EQ(t.View().PlayStart(), 0u);
  f.stopAction->trigger();
  EXPECT_EQ(StateOf(t), Idle);
  EXPECT_FALSE(Playing_(t));

  // Pause ends in the same state as Stop.
  f.playAction->trigger();
  ASSERT_EQ(StateOf(t), Playing);
  f.pauseAction->trigger();
  EXPECT_EQ(StateOf(t), Idle);
  EXPECT_FALSE(Playing_(t));

  // Space plays, then stops.
  QTest::keyClick(&t.View(), Qt::Key_Space);
  EXPECT_EQ(StateOf(t), Playing);
  QTest::keyClick(&t.View(), Qt::Key_Space);
  EXPECT_EQ(StateOf(t), Idle);

  // A short selection plays to its end, and the commands go back to idle by themselves.
  t.View().SetSelection(1000, 1400, true);
  f.playAction->trigger();
  EXPECT_EQ(StateOf(t), Playing);
  EXPECT_EQ(t.View().PlayStart(), 1000u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe(*t.Window).VizTimer()->isActive(); }, 10000));
  EXPECT_EQ(StateOf(t), Idle);
  EXPECT_FALSE(Playing_(t));

  // Pause and Stop with nothing playing change nothing.
  f.pauseAction->trigger();
  f.stopAction->trigger();
  EXPECT_EQ(StateOf(t), Idle);
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// An edit command stops playback before it calls the document, so the edit runs at once
// and the commands are idle again; the effects cannot start while playing.
TEST(PlayCommands, AnEditDuringPlaybackStopsIt) {
  TEditWindow t(80000);
  Ui::mainform& f = t.Form();
  t.View().SetSelection(0, 60000, true);
  f.playAction->trigger();
  ASSERT_EQ(StateOf(t), Playing);
  f.invertAction->trigger();  // disabled while playing
  EXPECT_FALSE(t.Doc().Busy());
  EXPECT_EQ(StateOf(t), Playing);

  ASSERT_TRUE(t.Run(f.deleteAction));
  EXPECT_EQ(StateOf(t), Idle);
  EXPECT_FALSE(Playing_(t));
  EXPECT_EQ(t.Doc().State().Length, 20000u);
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// Play needs an idle, ready document; while an operation runs it does nothing.
TEST(PlayCommands, PlayWhileAnOperationRunsDoesNothing) {
  TEditWindow t(8000);
  const TPlayState before = StateOf(t);
  TBusyDocument busy(t.Doc());
  t.Form().playAction->trigger();
  EXPECT_EQ(StateOf(t), before);
  EXPECT_FALSE(Playing_(t));
  busy.Release();
  ASSERT_TRUE(t.Fx.WaitIdle());
}

// Stop clears the level meter whether or not anything plays; Play starts from an
// empty meter too.
TEST(PlayCommands, StopAndPlayClearTheMeter) {
  TEditWindow t(80000);
  TVUMeter& meter = *t.Form().VUMeter1;
  const auto lit = [&] {
    const QImage& image = meter.Bitmap();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) != meter.BackColor()) return true;
      }
    }
    return false;
  };
  const TMeterLevels loud{100, 100, 100, 100, 100, 100, 100, 100, 100};
  meter.SetLevels(loud, 2);
  ASSERT_TRUE(lit());
  t.Form().stopAction->trigger();
  EXPECT_FALSE(lit());

  meter.SetLevels(loud, 2);
  t.Form().playAction->trigger();
  EXPECT_FALSE(lit());
  EXPECT_EQ(meter.BarLength(0), 0);
  t.Form().stopAction->trigger();
}

// Each effect from its action, with and without a selection, does what the document's
// entry point does over the range the command stands for: the selection for the fades
// (the whole document without one), always the whole document for the others.
TEST(EffectCommands, RangeOfEachEffect) {
  for (const TEditCase& c : EditCases()) {
    if (!c.Effect || c.AtCursor || c.Prompt) continue;
    for (const bool selected : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (selected ? " on a selection" : " on everything"));
      TEditWindow t(2000);
      if (selected) t.View().SetSelection(500, 1300, true);
      ASSERT_TRUE(t.Run(t.Form().*c.Action));
      const std::vector<int16_t> result = t.DocSamples();
      ASSERT_EQ(result.size(), t.Samples.size());
      EXPECT_NE(result, t.Samples);
      const uint32_t start = selected && c.Ranged ? 500 : 0, end = selected && c.Ranged ? 1300 : 2000;
      for (size_t i = 0; i < result.size(); ++i) {
        if (i / 2 < start || i / 2 >= end) {
          ASSERT_EQ(result[i], t.Samples[i]) << "sample " << i;
        }
      }

      ASSERT_TRUE(t.Run(t.Form().undoAction));
      ASSERT_EQ(t.DocSamples(), t.Samples);
      c.Reference(t.Doc(), 0, start, end);
      ASSERT_TRUE(t.Fx.WaitIdle());
      EXPECT_EQ(result, t.DocSamples());
      EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
    }
  }
}

// Select All selects frames [0, length) exactly in both time formats, on a length that
// whole milliseconds cannot express (1030 frames at 44.1 kHz are 23.356 ms).
TEST(SelectionCommands, SelectAllSelectsEveryFrame) {
  struct TCase {
    int SelectionType;
    const char* Start;
    const char* Stop;
  };
  for (const TCase& c : {TCase{0, "000:00.000", "000:00.023"}, TCase{1, "000000000000", "000000001030"}}) {
    SCOPED_TRACE(c.SelectionType);
    TEditWindow t(1030, 44100, c.SelectionType);
    t.View().SetCursorPos(700);
    t.Form().selectallAction->trigger();
    EXPECT_TRUE(t.View().Selected());
    EXPECT_EQ(t.View().SelStart(), 0u);
    EXPECT_EQ(t.View().SelEnd(), 1030u);
    EXPECT_TRUE(t.Form().sel->isChecked());
    EXPECT_EQ(t.Form().selstart->displayText(), c.Start);
    EXPECT_EQ(t.Form().selstop->displayText(), c.Stop);
    for (QAction* a : {t.Form().cutAction, t.Form().copyAction, t.Form().deleteAction, t.Form().saveselectedAction}) {
      EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    }

    // The last frame is part of it: deleting the selection leaves nothing.
    ASSERT_TRUE(t.Run(t.Form().deleteAction));
    EXPECT_EQ(t.Doc().State().Length, 0u);
    EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
  }
}

TEST(SelectionCommands, DeselectAllDropsTheSelection) {
  TEditWindow t(2000);
  t.View().SetSelection(300, 900, true);
  t.Form().deselectallAction->trigger();
  EXPECT_FALSE(t.View().Selected());
  EXPECT_FALSE(t.Form().sel->isChecked());
  for (QAction* a : {t.Form().cutAction, t.Form().copyAction, t.Form().deleteAction, t.Form().saveselectedAction}) {
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  }
  // The edits keep showing the last range.
  EXPECT_EQ(t.Form().selstart->displayText(), "000:00.038");
}

// Every way the selection is dropped runs one path: the view, the Selected box, the two
// edits and the selection commands all show no selection, and an effect then acts on
// what the window shows, the whole document.
TEST(EditCommands, EveryDroppedSelectionShowsAsNone) {
  struct TCase {
    const char* Name;
    std::function<void(TEditWindow&)> Drop;
    uint32_t Length;  // the document's length afterwards; 0: no document
  };
  const auto key = [](Qt::Key Key) {
    return [Key](TEditWindow& T) { QTest::keyClick(&T.View(), Key); };
  };
  const auto open = [](const char* Name, bool Audio) {
    return [Name, Audio](TEditWindow& T) {
      const std::string file = T.Fx.Files.File(Name);
      if (Audio) WriteWav(file, 2, 8000, Signal(1500));
      else WriteFileBytes(file, {'#', ' ', 'N', 'o', 't', 'e', 's', '\n'});
      T.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(file)});
      T.Form().openAction->trigger();
      ASSERT_TRUE(T.Fx.WaitIdle());
    };
  };
  const TCase cases[] = {
      {"cut", [](TEditWindow& T) { ASSERT_TRUE(T.Run(T.Form().cutAction)); }, 1000},
      {"delete", [](TEditWindow& T) { ASSERT_TRUE(T.Run(T.Form().deleteAction)); }, 1000},
      {"left", key(Qt::Key_Left), 2000},
      {"right", key(Qt::Key_Right), 2000},
      {"home", key(Qt::Key_Home), 2000},
      {"end", key(Qt::Key_End), 2000},
      {"open", open("other.wav", true), 1500},
      {"failed load", open("README.md", false), 0},
      {"click", [](TEditWindow& T) { QTest::mouseClick(&T.View(), Qt::LeftButton, {}, QPoint(40, 60)); }, 2000},
      {"close", [](TEditWindow& T) { ASSERT_TRUE(T.Run(T.Form().closeAction)); }, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEditWindow t(2000, 8000, 1);
    t.Form().selstart->setText(FramesText(500));
    t.Form().selstop->setText(FramesText(1500));
    QTest::keyClick(t.Form().selstop, Qt::Key_Return);
    ASSERT_TRUE(t.View().Selected());
    ASSERT_TRUE(t.Form().cutAction->isEnabled());

    ASSERT_NO_FATAL_FAILURE(c.Drop(t));
    EXPECT_EQ(t.Doc().State().Length, c.Length);
    EXPECT_FALSE(t.View().Selected());
    EXPECT_FALSE(t.Form().sel->isChecked());
    EXPECT_EQ(t.Form().selstart->displayText(), FramesText(0));
    EXPECT_EQ(t.Form().selstop->displayText(), FramesText(0));
    for (QAction* a : {t.Form().cutAction, t.Form().copyAction, t.Form().deleteAction, t.Form().saveselectedAction}) {
      EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    if (c.Length == 0) {
      // Nothing is left to act on.
      t.Form().fadeinAction->trigger();
      EXPECT_FALSE(t.Doc().Busy());
      continue;
    }
    const std::vector<int16_t> before = t.DocSamples();
    ASSERT_TRUE(t.Run(t.Form().fadeinAction));
    const std::vector<int16_t> faded = t.DocSamples();
    ASSERT_TRUE(t.Run(t.Form().undoAction));
    ASSERT_EQ(t.DocSamples(), before);
    t.Doc().FadeIn(0, c.Length);
    ASSERT_TRUE(t.Fx.WaitIdle());
    EXPECT_EQ(faded, t.DocSamples());
    EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
  }
}

// While an operation runs the document takes no edit, so Cut and Delete leave the
// selection, the cursor and the panel as they are.
TEST(EditCommands, CutAndDeleteWhileBusyChangeNothing) {
  for (QAction* Ui::mainform::*action : {&Ui::mainform::cutAction, &Ui::mainform::deleteAction}) {
    TEditWindow t(2000, 8000, 1);
    t.View().SetSelection(500, 1500, true);
    t.View().SetCursorPos(1800);
    SCOPED_TRACE((t.Form().*action)->objectName().toStdString());
    {
      TBusyDocument busy(t.Doc());
      (t.Form().*action)->trigger();
      busy.Release();
      ASSERT_TRUE(t.Fx.WaitIdle());
    }
    EXPECT_EQ(t.Doc().State().Length, 2000u);
    EXPECT_TRUE(t.View().Selected());
    EXPECT_TRUE(t.Form().sel->isChecked());
    EXPECT_EQ(t.Form().selstart->displayText(), FramesText(500));
    EXPECT_EQ(t.View().Cursor(), 1800u);
  }
}

// Deselect All drops the selection also when an edit is left half typed (a text that
// does not convert), without a message.
TEST(EditCommands, DeselectAllWithAHalfTypedEdit) {
  TEditWindow t(2000);
  t.View().SetSelection(500, 1500, true);
  t.Form().selstart->setText("1");
  t.Form().deselectallAction->trigger();
  EXPECT_FALSE(t.View().Selected());
  EXPECT_FALSE(t.Form().sel->isChecked());
  EXPECT_FALSE(t.Form().cutAction->isEnabled());
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// A click with nothing selected changes no selection: what was picked or typed into the
// edits stays there, so a range can be picked with a click before each Pick.
TEST(EditCommands, AClickWithoutASelectionKeepsTheEdits) {
  TEditWindow t(2000, 8000, 1);
  Ui::mainform& f = t.Form();
  QTest::mouseClick(&t.View(), Qt::LeftButton, {}, QPoint(40, 60));
  const uint32_t first = t.View().Cursor();
  f.PickStartMS->click();
  QTest::mouseClick(&t.View(), Qt::LeftButton, {}, QPoint(120, 60));
  const uint32_t second = t.View().Cursor();
  ASSERT_LT(first, second);
  f.PickStopMS->click();
  EXPECT_EQ(f.selstart->displayText(), FramesText(first));
  EXPECT_EQ(f.selstop->displayText(), FramesText(second));
  f.sel->click();
  EXPECT_TRUE(t.View().Selected());
  EXPECT_EQ(t.View().SelStart(), first);
  EXPECT_EQ(t.View().SelEnd(), second);
}

// Cut and Delete take the selected frames out and put the cursor where they began.
TEST(EditCommands, CutAndDeleteTakeTheSelection) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "delete");
    TEditWindow t(2000);
    t.View().SetSelection(500, 1500, true);
    t.View().SetCursorPos(1800);
    ASSERT_TRUE(t.Run(cut ? t.Form().cutAction : t.Form().deleteAction));
    EXPECT_EQ(t.View().Cursor(), 500u);
    EXPECT_EQ(Probe(*t.Window).StatusPanel(1)->text(), "Cursor Position: 000:00.062");
    std::vector<int16_t> expected(t.Samples.begin(), t.Samples.begin() + 1000);
    expected.insert(expected.end(), t.Samples.begin() + 3000, t.Samples.end());
    EXPECT_EQ(t.DocSamples(), expected);
    EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
  }
}

// An undo that shortens the document limits the selection to it and drops a selection
// left empty: nothing can then be deleted that is not there, and the redo history stays.
TEST(EditCommands, AnUndoThatShortensTheDocumentKeepsTheSelectionInside) {
  TEditWindow t(2000);
  t.View().SetSelection(0, 600, true);
  ASSERT_TRUE(t.Run(t.Form().copyAction));
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.Form().pasteAction->isEnabled(); }, 5000));
  QTest::keyClick(&t.View(), Qt::Key_End);
  ASSERT_TRUE(t.Run(t.Form().pasteAction));
  ASSERT_EQ(t.Doc().State().Length, 2600u);
  const std::vector<int16_t> pasted = t.DocSamples();

  // Inside the pasted part: gone with the undo.
  t.View().SetSelection(2100, 2400, true);
  ASSERT_TRUE(t.Run(t.Form().undoAction));
  ASSERT_EQ(t.Doc().State().Length, 2000u);
  EXPECT_FALSE(t.View().Selected());
  EXPECT_FALSE(t.Form().sel->isChecked());
  EXPECT_LE(t.View().Cursor(), 2000u);
  for (QAction* a : {t.Form().cutAction, t.Form().copyAction, t.Form().deleteAction, t.Form().saveselectedAction}) {
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  }
  const bool modified = t.Doc().Modified();
  t.Form().deleteAction->trigger();
  Probe(*t.Window).SaveSelectedActionExecute();  // as the pop-up menu would, were it enabled
  EXPECT_FALSE(t.Doc().Busy());
  EXPECT_EQ(t.Doc().Modified(), modified);
  EXPECT_TRUE(t.Form().redoAction->isEnabled());
  ASSERT_TRUE(t.Run(t.Form().redoAction));
  EXPECT_EQ(t.DocSamples(), pasted);

  // Across the old end: what remains of it stays selected.
  t.View().SetSelection(1500, 2400, true);
  ASSERT_TRUE(t.Run(t.Form().undoAction));
  EXPECT_TRUE(t.View().Selected());
  EXPECT_EQ(t.View().SelStart(), 1500u);
  EXPECT_EQ(t.View().SelEnd(), 2000u);
  EXPECT_TRUE(t.Form().sel->isChecked());
  EXPECT_EQ(t.Form().selstop->displayText(), "000:00.250");
  EXPECT_TRUE(t.Form().deleteAction->isEnabled());
  EXPECT_TRUE(t.Fx.Dialogs->FileDialogs.empty());
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// Copy and Paste through the window: the selection goes onto the clipboard and comes
// back at the cursor.
TEST(EditCommands, CopyThenPasteAtTheCursor) {
  TEditWindow t(2000);
  t.View().SetSelection(100, 300, true);
  ASSERT_TRUE(t.Run(t.Form().copyAction));
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.Form().pasteAction->isEnabled(); }, 5000));
  t.View().SetCursorPos(1000);
  ASSERT_TRUE(t.Run(t.Form().pasteAction));
  std::vector<int16_t> expected(t.Samples.begin(), t.Samples.begin() + 2000);
  expected.insert(expected.end(), t.Samples.begin() + 200, t.Samples.begin() + 600);
  expected.insert(expected.end(), t.Samples.begin() + 2000, t.Samples.end());
  EXPECT_EQ(t.DocSamples(), expected);
  EXPECT_TRUE(t.Form().undoAction->isEnabled());
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// Delete of everything, then Paste: the scroll bar's page grows back with the document,
// so its thumb covers the whole bar again.
TEST(EditCommands, TheScrollBarFollowsTheLengthAfterEveryChange) {
  TEditWindow t(2000);
  t.View().SetSelection(0, 2000, true);
  ASSERT_TRUE(t.Run(t.Form().copyAction));
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.Form().pasteAction->isEnabled(); }, 5000));
  t.View().SetSelection(0, 2000, true);
  ASSERT_TRUE(t.Run(t.Form().deleteAction));
  ASSERT_EQ(t.Doc().State().Length, 0u);
  EXPECT_EQ(t.Form().Scroll->pageStep(), 0);
  ASSERT_TRUE(t.Run(t.Form().pasteAction));
  ASSERT_EQ(t.Doc().State().Length, 2000u);
  EXPECT_EQ(t.Form().Scroll->pageStep(), 2000);
  EXPECT_EQ(t.Form().Scroll->maximum(), 0);
  EXPECT_EQ(t.View().Visible(), 2000u);
  // Undo back to nothing and Redo to the pasted frames: the same each way.
  ASSERT_TRUE(t.Run(t.Form().undoAction));
  EXPECT_EQ(t.Form().Scroll->pageStep(), 0);
  ASSERT_TRUE(t.Run(t.Form().redoAction));
  EXPECT_EQ(t.Form().Scroll->pageStep(), 2000);
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// An undo that shortens the document leaves the cursor and the selection past its end;
// the commands limit them to the length, so nothing is refused.
TEST(EditCommands, RangesPastTheEndAreLimitedToTheLength) {
  TEditWindow t(2000);
  t.Doc().InsertSilence(2000, 1000);
  ASSERT_TRUE(t.Fx.WaitIdle());
  t.View().SetSelection(1500, 2900, true);
  t.View().SetCursorPos(2950);
  ASSERT_TRUE(t.Run(t.Form().undoAction));
  ASSERT_EQ(t.Doc().State().Length, 2000u);

  // Copy takes what exists of the selection, Paste goes to the end.
  ASSERT_TRUE(t.Run(t.Form().copyAction));
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.Form().pasteAction->isEnabled(); }, 5000));
  ASSERT_TRUE(t.Run(t.Form().pasteAction));
  std::vector<int16_t> expected = t.Samples;
  expected.insert(expected.end(), t.Samples.begin() + 3000, t.Samples.end());
  EXPECT_EQ(t.DocSamples(), expected);
  ASSERT_TRUE(t.Run(t.Form().undoAction));

  // A fade over the selection fades what exists of it.
  ASSERT_TRUE(t.Run(t.Form().fadeinAction));
  const std::vector<int16_t> faded = t.DocSamples();
  ASSERT_TRUE(t.Run(t.Form().undoAction));
  t.Doc().FadeIn(1500, 2000);
  ASSERT_TRUE(t.Fx.WaitIdle());
  EXPECT_EQ(faded, t.DocSamples());
  ASSERT_TRUE(t.Run(t.Form().undoAction));

  // Delete removes the part that exists and puts the cursor at the start it used.
  t.View().SetSelection(1500, 1900, true);
  t.Doc().Delete(0, 200);
  ASSERT_TRUE(t.Fx.WaitIdle());
  ASSERT_TRUE(t.Run(t.Form().deleteAction));
  EXPECT_EQ(t.Doc().State().Length, 1500u);
  EXPECT_EQ(t.View().Cursor(), 1500u);
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// Undo and Redo shrink the scroll bar's page when the document becomes shorter than it.
TEST(EditCommands, UndoAndRedoKeepThePageWithinTheDocument) {
  TEditWindow t(2000);
  t.Doc().InsertSilence(0, 3000);
  ASSERT_TRUE(t.Fx.WaitIdle());
  t.View().ZoomFull();
  ASSERT_EQ(t.Form().Scroll->pageStep(), 5000);
  t.Form().undoAction->trigger();
  EXPECT_EQ(t.Form().Scroll->pageStep(), 2000);
  ASSERT_TRUE(t.Fx.WaitIdle());
  ASSERT_TRUE(t.Run(t.Form().redoAction));
  EXPECT_EQ(t.Doc().State().Length, 5000u);
  t.View().ZoomFull();
  t.Doc().Delete(0, 4500);
  ASSERT_TRUE(t.Fx.WaitIdle());
  ASSERT_TRUE(t.Run(t.Form().undoAction));
  ASSERT_TRUE(t.Run(t.Form().redoAction));
  EXPECT_EQ(t.Form().Scroll->pageStep(), 500);
  EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
}

// An undo whose snapshot cannot be opened is shown and changes nothing.
TEST(EditCommands, AFailedUndoIsShownAndChangesNothing) {
  TEditWindow t(2000);
  ASSERT_TRUE(t.Run(t.Form().invertAction));
  const std::vector<int16_t> inverted = t.DocSamples();
  ASSERT_EQ(Probe(t.Doc()).FUndoStack.Names().size(), 1u);
  std::filesystem::remove(Probe(t.Doc()).FUndoStack.Top());
  t.Form().undoAction->trigger();
  ASSERT_TRUE(t.Fx.WaitIdle());
  ASSERT_EQ(t.Fx.Dialogs->Messages.size(), 1u);
  EXPECT_EQ(t.DocSamples(), inverted);
  EXPECT_TRUE(t.Form().undoAction->isEnabled());
  EXPECT_TRUE(t.Doc().Ready());
}

// Without a document Stop only clears the meter, Deselect All only unticks the box,
// and every other command does nothing.
TEST(EditCommands, NoDocumentNoCommand) {
  TWindowFixture fx;
  Tmainform& w = fx.Start();
  w.show();
  Ui::mainform& f = *Probe(w).Form();
  f.sel->setChecked(true);
  std::vector<QAction*> actions = {f.undoAction,        f.redoAction, f.selectallAction, f.deselectallAction,
                                   f.playAction,        f.pauseAction, f.stopAction};
  for (const TEditCase& c : EditCases()) actions.push_back(f.*c.Action);
  for (QAction* a : actions) {
    // Triggered whatever their state, as a shortcut or an older menu might.
    a->setEnabled(true);
    a->trigger();
    EXPECT_FALSE(fx.Doc().Busy()) << a->objectName().toStdString();
  }
  EXPECT_FALSE(f.sel->isChecked());
  EXPECT_FALSE(fx.Doc().Ready());
  EXPECT_FALSE(Probe(w).VizTimer()->isActive());
  EXPECT_TRUE(Probe(fx.Doc()).FUndoStack.IsEmpty());
  EXPECT_TRUE(fx.Dialogs->Messages.empty());
  EXPECT_TRUE(SnapshotFiles(fx.Temp.Path()).empty());
}

// Space belongs to the button or box that has the focus, as on every button: it picks the
// cursor or ticks the box, and plays nothing. Where no button has the focus it plays.
TEST(PlayCommands, SpaceBelongsToTheFocusedButton) {
  TEditWindow t(80000);
  Ui::mainform& f = t.Form();
  t.Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(t.Window));
  t.View().SetCursorPos(8000);  // one second
  const struct {
    QAbstractButton* Button;
    std::function<bool()> Done;
  } cases[] = {
      {f.PickStopMS, [&] { return f.selstop->text() == "000:01.000"; }},
      // The edits now hold 0 and one second.
      {f.sel, [&] { return f.sel->isChecked() && t.View().Selected() && t.View().SelEnd() == 8000; }},
      {f.PickStartMS, [&] { return f.selstart->text() == "000:01.000"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Button->objectName().toStdString());
    c.Button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c.Button, Qt::Key_Space);
    EXPECT_TRUE(c.Done());
    EXPECT_FALSE(Playing_(t));
    EXPECT_EQ(f.playAction->shortcut(), QKeySequence(Qt::Key_Space));
  }
  t.View().setFocus();
  QTest::keyClick(&t.View(), Qt::Key_Space);
  EXPECT_EQ(StateOf(t), Playing);
  QTest::keyClick(&t.View(), Qt::Key_Space);
  EXPECT_EQ(StateOf(t), Idle);
}

// The four commands with a parameter dialog: its texts, limits and starting value, the
// value reaching the document unchanged (over the selection for Amplify, always the
// whole document for Normalization), and Cancel changing nothing.
TEST(EffectCommands, ParameterDialogs) {
  for (const TEditCase& c : EditCases()) {
    if (!c.Prompt || c.AtCursor) continue;
    const TPromptSeen& prompt = *c.Prompt;
    for (const bool selected : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (selected ? " on a selection" : " on everything"));
      TEditWindow t(2000);
      if (selected) t.View().SetSelection(500, 1300, true);

      // Cancel, whatever was typed: nothing happens.
      std::unique_ptr<TDialogSeen> seen(AnswerDialog(t, QStringLiteral("50"), false));
      (t.Form().*c.Action)->trigger();
      ASSERT_TRUE(seen->Shown);
      EXPECT_EQ(seen->Title, prompt.Title);
      EXPECT_EQ(seen->Name, prompt.Label);
      EXPECT_EQ(seen->Min, prompt.Min);
      EXPECT_EQ(seen->Max, prompt.Max);
      EXPECT_EQ(seen->Value, prompt.Initial);
      EXPECT_FALSE(t.Doc().Busy());
      EXPECT_TRUE(Probe(t.Doc()).FUndoStack.IsEmpty());
      EXPECT_FALSE(t.Doc().Modified());

      // OK with the starting value.
      seen.reset(AnswerDialog(t, std::nullopt, true));
      ASSERT_TRUE(t.Run(t.Form().*c.Action));
      ASSERT_TRUE(seen->Shown);
      const std::vector<int16_t> result = t.DocSamples();
      EXPECT_NE(result, t.Samples);
      const uint32_t start = selected && c.Ranged ? 500 : 0, end = selected && c.Ranged ? 1300 : 2000;
      ASSERT_TRUE(t.Run(t.Form().undoAction));
      c.Reference(t.Doc(), prompt.Initial, start, end);
      ASSERT_TRUE(t.Fx.WaitIdle());
      EXPECT_EQ(result, t.DocSamples());

      // OK with the value erased: a blank value is no number, the starting value holds.
      ASSERT_TRUE(t.Run(t.Form().undoAction));
      seen.reset(AnswerDialog(t, QStringLiteral("\b"), true));
      ASSERT_TRUE(t.Run(t.Form().*c.Action));
      ASSERT_TRUE(seen->Shown);
      EXPECT_EQ(result, t.DocSamples());
      EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
    }
  }
}

// Either Amplify takes any gain within 0..200 %: 150 typed into Amplify (Decrease).
TEST(EffectCommands, AmplifyTakesATypedGain) {
  TEditWindow t(2000);
  t.View().SetSelection(200, 600, true);
  std::unique_ptr<TDialogSeen> seen(AnswerDialog(t, QStringLiteral("150"), true));
  ASSERT_TRUE(t.Run(t.Form().amplifyDAction));
  ASSERT_TRUE(seen->Shown);
  EXPECT_EQ(seen->Value, 10);
  const std::vector<int16_t> result = t.DocSamples();
  // Frame 300's left sample, -9000 + 300 * 37, raised by half.
  EXPECT_EQ(result[600], 2100 * 3 / 2);
  ASSERT_TRUE(t.Run(t.Form().undoAction));
  t.Doc().Amplify(150, 200, 600);
  ASSERT_TRUE(t.Fx.WaitIdle());
  EXPECT_EQ(result, t.DocSamples());
}

// Insert Silence: 500 ms at the cursor (never at the selection) by default; 0 inserts
// nothing yet records the step; a negative duration is refused, saying why; one the
// document cannot hold is refused by it as too large, before any undo step.
TEST(EffectCommands, InsertSilence) {
  TEditWindow t(2000);
  t.View().SetSelection(100, 200, true);
  t.View().SetCursorPos(1000);
  std::unique_ptr<TDialogSeen> seen(AnswerDialog(t, std::nullopt, true));
  ASSERT_TRUE(t.Run(t.Form().silenceAction));
  ASSERT_TRUE(seen->Shown);
  EXPECT_EQ(seen->Title, "Silence Duration");
  EXPECT_EQ(seen->Name, "Silence (ms)");
  EXPECT_EQ(seen->Min, 0);
  EXPECT_EQ(seen->Max, 0);
  EXPECT_EQ(seen->Value, 500);
  std::vector<int16_t> expected(t.Samples.begin(), t.Samples.begin() + 2000);
  expected.insert(expected.end(), 2 * 4000, 0);
  expected.insert(expected.end(), t.Samples.begin() + 2000, t.Samples.end());
  EXPECT_EQ(t.DocSamples(), expected);
  EXPECT_EQ(Probe(t.Doc()).FUndoStack.Names().size(), 1u);

  seen.reset(AnswerDialog(t, QStringLiteral("0"), true));
  ASSERT_TRUE(t.Run(t.Form().silenceAction));
  EXPECT_EQ(t.DocSamples(), expected);
  EXPECT_EQ(Probe(t.Doc()).FUndoStack.Names().size(), 2u);

  for (const char* typed : {"-5", "2147483647"}) {
    SCOPED_TRACE(typed);
    seen.reset(AnswerDialog(t, QString::fromLatin1(typed), true));
    ASSERT_TRUE(t.Run(t.Form().silenceAction));
    ASSERT_TRUE(seen->Shown);
    EXPECT_EQ(t.DocSamples(), expected);
    EXPECT_EQ(Probe(t.Doc()).FUndoStack.Names().size(), 2u);
  }
  EXPECT_EQ(t.Fx.Dialogs->Messages,
            (std::vector<QString>{"Silence (ms): the value cannot be less than 0.",
                                  "Operation failed: File size exceeds 2GB limit."}));
}

// The dialog of an effect asked for during playback is shown after playback stopped.
TEST(EffectCommands, TheDialogComesAfterPlaybackStopped) {
  TEditWindow t(80000);
  t.Form().playAction->trigger();
  ASSERT_TRUE(Playing_(t));
  std::unique_ptr<TDialogSeen> seen(AnswerDialog(t, std::nullopt, false));
  Probe(*t.Window).AmplifyIActionExecute();
  ASSERT_TRUE(seen->Shown);
  EXPECT_FALSE(seen->WhilePlaying);
  EXPECT_EQ(StateOf(t), Idle);
}

// File Properties shows the document's facts, without a modal loop; nothing without a
// document.
TEST(EditCommands, FileProperties) {
  {
    TWindowFixture fx;
    Tmainform& w = fx.Start();
    Probe(w).Form()->propertiesAction->trigger();
    EXPECT_FALSE(Probe(w).PropertiesForm()->isVisible());
  }
  TEditWindow t(2000);
  t.Form().propertiesAction->trigger();
  ASSERT_TRUE(Probe(*t.Window).PropertiesForm()->isVisible());
  EXPECT_FALSE(Probe(*t.Window).PropertiesForm()->isModal());
  EXPECT_EQ(Probe(*t.Window).PropertiesForm()->Form()->LV->topLevelItem(0)->text(1), "WAV");
  EXPECT_EQ(Probe(*t.Window).PropertiesForm()->Form()->LV->topLevelItem(1)->text(1), "8000 Hz");
  EXPECT_EQ(Probe(*t.Window).PropertiesForm()->Form()->LV->topLevelItem(2)->text(1), "2");
}

// Editing the selection panel while a selection is active drops the selection at once,
// through the path every drop takes (the view, the box and the four selection commands
// show none), while the edits keep what the user put into them; the range there becomes
// the selection only when it is applied, here by Return. The cursor's displays show the
// cursor throughout. A text that cannot be read leaves nothing selected and says which
// edit holds it and what it takes.
TEST(SelectionPanel, EditingTheRangeDropsTheSelection) {
  const QString samplesForm = "\nType the number of a sample, from 0 to 2147483647.";
  struct TCase {
    const char* Name;
    int Format;
    std::function<void(TEditWindow&)> Edit;  // the user's change of the panel
    QString Start, Stop;                     // what the edits show afterwards
    QLineEdit* Ui::mainform::*ApplyIn;       // where Return is pressed
    uint32_t SelStart, SelEnd;               // the selection then; equal ends: none
    QString Message;                         // shown by the apply; empty: none
  };
  const auto click = [](QToolButton* Ui::mainform::*Button) {
    return [Button](TEditWindow& T) { QTest::mouseClick(T.Form().*Button, Qt::LeftButton); };
  };
  const TCase cases[] = {
      {"pick in samples", 1, click(&Ui::mainform::PickStopMS), "000000000400", "000000001600",
       &Ui::mainform::selstop, 400, 1600, ""},
      {"pick in milliseconds", 0, click(&Ui::mainform::PickStartMS), "000:00.200", "000:00.150",
       &Ui::mainform::selstart, 1200, 1600, ""},
      {"typed without Return", 1, [](TEditWindow& T) { TypeInto(T.Form().selstart, "700"); }, "700         ",
       "000000001200", &Ui::mainform::selstart, 700, 1200, ""},
      {"pasted", 1,
       [](TEditWindow& T) {
         QGuiApplication::clipboard()->setText("300");
         T.Form().selstop->setFocus();
         T.Form().selstop->selectAll();
         QTest::keyClick(T.Form().selstop, Qt::Key_V, Qt::ControlModifier);
       },
       "000000000400", "300         ", &Ui::mainform::selstop, 300, 400, ""},
      {"a text that cannot be read", 1, [](TEditWindow& T) { TypeInto(T.Form().selstart, ""); }, "            ",
       "000000001200", &Ui::mainform::selstop, 0, 0, "Begin: no number was typed." + samplesForm},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEditWindow t(2000, 8000, c.Format);
    Ui::mainform& f = t.Form();
    // As a drag from frame 400 to 1200 leaves it, then a click that moved the cursor.
    t.View().SetSelection(400, 1200, true);
    t.View().SetCursorPos(1600);
    ASSERT_TRUE(f.deleteAction->isEnabled());
    const QString cursorPanel = Probe(*t.Window).StatusPanel(1)->text();
    const QString timeShown = f.timedisplay->text();

    c.Edit(t);
    EXPECT_FALSE(t.View().Selected());
    EXPECT_FALSE(f.sel->isChecked());
    for (QAction* a : {f.cutAction, f.copyAction, f.deleteAction, f.saveselectedAction}) {
      EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_EQ(f.selstart->displayText(), c.Start);
    EXPECT_EQ(f.selstop->displayText(), c.Stop);
    EXPECT_EQ(Probe(*t.Window).StatusPanel(1)->text(), cursorPanel);
    EXPECT_EQ(f.timedisplay->text(), timeShown);
    // Delete, from its key or its tool button, finds nothing to take.
    f.deleteAction->trigger();
    QTest::mouseClick(f.ToolBar1->widgetForAction(f.deleteAction), Qt::LeftButton);
    ASSERT_TRUE(t.Fx.WaitIdle());
    EXPECT_EQ(t.Doc().State().Length, 2000u);
    EXPECT_TRUE(Probe(t.Doc()).FUndoStack.IsEmpty());
    EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());

    QTest::keyClick(f.*c.ApplyIn, Qt::Key_Return);
    const bool selected = c.SelStart < c.SelEnd;
    EXPECT_EQ(t.View().Selected(), selected);
    EXPECT_EQ(f.sel->isChecked(), selected);
    EXPECT_EQ(f.deleteAction->isEnabled(), selected);
    if (selected) {
      EXPECT_EQ(t.View().SelStart(), c.SelStart);
      EXPECT_EQ(t.View().SelEnd(), c.SelEnd);
    }
    if (c.Message.isEmpty()) {
      EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
    } else {
      EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{c.Message});
      // The text stays to be mended.
      EXPECT_EQ(f.selstart->displayText(), c.Start);
    }
  }
}

// A text that cannot be read leaves nothing selected also while a selection that the
// edits no longer show is active (their texts set by the program, not typed), whether
// Return applies it or a click on the box; the message names the edit and its form.
TEST(SelectionPanel, AFailedApplyLeavesNothingSelected) {
  struct TCase {
    const char* Name;
    QLineEdit* Ui::mainform::*Edit;
    const char* Text;
    bool Return;  // Return in the edit, else a click on the box
    QString Message;
  };
  const TCase cases[] = {
      {"return", &Ui::mainform::selstop, "002147483648", true,
       "End: \"002147483648\" is too large.\nType the number of a sample, from 0 to 2147483647."},
      {"box", &Ui::mainform::selstart, "004294967296", false,
       "Begin: \"004294967296\" is too large.\nType the number of a sample, from 0 to 2147483647."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEditWindow t(2000, 8000, 1);
    Ui::mainform& f = t.Form();
    t.View().SetSelection(400, 1200, true);
    (f.*c.Edit)->setText(c.Text);
    if (c.Return) QTest::keyClick(f.*c.Edit, Qt::Key_Return);
    else QTest::mouseClick(f.sel, Qt::LeftButton, {}, QPoint(6, f.sel->height() / 2));
    EXPECT_FALSE(t.View().Selected());
    EXPECT_FALSE(f.sel->isChecked());
    EXPECT_FALSE(f.deleteAction->isEnabled());
    EXPECT_EQ((f.*c.Edit)->displayText(), c.Text);
    EXPECT_EQ(t.Fx.Dialogs->Messages, std::vector<QString>{c.Message});
  }
}

// Every command that edits the audio checks its range in one place: on an empty
// document none starts (no dialog, no undo step, the redo history and the modified mark
// kept); Insert Silence, which needs only a position, still inserts. (Paste, which needs
// only a position too, inserts what the clipboard holds, which this test leaves empty.)
TEST(EffectCommands, AnEmptyDocumentStartsNothing) {
  for (const TEditCase& c : EditCases()) {
    if (c.Action == &Ui::mainform::pasteAction) continue;
    const bool inserts = c.AtCursor;
    TEditWindow t(2000);
    Ui::mainform& f = t.Form();
    SCOPED_TRACE((f.*c.Action)->objectName().toStdString());
    // Emptied, then 500 ms of silence inserted and undone: Redo is pending.
    f.selectallAction->trigger();
    ASSERT_TRUE(t.Run(f.deleteAction));
    std::unique_ptr<TDialogSeen> seen(AnswerDialog(t, std::nullopt, true));
    ASSERT_TRUE(t.Run(f.silenceAction));
    ASSERT_EQ(t.Doc().State().Length, 4000u);
    ASSERT_TRUE(t.Run(f.undoAction));
    ASSERT_EQ(t.Doc().State().Length, 0u);
    ASSERT_TRUE(f.redoAction->isEnabled());
    const std::deque<std::string> undo = Probe(t.Doc()).FUndoStack.Names();
    const std::deque<std::string> redo = Probe(t.Doc()).FRedoStack.Names();
    const bool modified = t.Doc().Modified();

    seen.reset(AnswerDialog(t, std::nullopt, true));
    (f.*c.Action)->setEnabled(true);  // as a shortcut would find it
    (f.*c.Action)->trigger();
    ASSERT_TRUE(t.Fx.WaitIdle());
    QCoreApplication::processEvents();  // the dialog's answer, had none been shown
    EXPECT_EQ(seen->Shown, inserts);
    if (inserts) {
      EXPECT_EQ(t.Doc().State().Length, 4000u);
      EXPECT_EQ(Probe(t.Doc()).FUndoStack.Names().size(), undo.size() + 1);
    } else {
      EXPECT_EQ(t.Doc().State().Length, 0u);
      EXPECT_EQ(Probe(t.Doc()).FUndoStack.Names(), undo);
      EXPECT_EQ(Probe(t.Doc()).FRedoStack.Names(), redo);
      EXPECT_TRUE(f.redoAction->isEnabled());
      EXPECT_EQ(t.Doc().Modified(), modified);
    }
    EXPECT_TRUE(t.Fx.Dialogs->Messages.empty());
  }
}

// Open, Close and a failed load leave the selection edits at the empty value of the
// format, whatever had been typed into them; after Close and a failed load the cursor's
// time display reads as at the start.
TEST(SelectionPanel, OpenCloseAndAFailedLoadEmptyTheEdits) {
  struct TCase {
    const char* Name;
    bool Audio;   // the file opened holds audio
    bool Close;   // Close instead of an Open
  };
  const TCase cases[] = {{"open", true, false}, {"failed load", false, false}, {"close", false, true}};
  for (const int format : {0, 1}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (format == 1 ? " in samples" : " in milliseconds"));
      TEditWindow t(2000, 8000, format);
      Ui::mainform& f = t.Form();
      const QString emptyValue = f.selstart->displayText();
      t.View().SetCursorPos(1000);
      TypeInto(f.selstart, "1000");
      TypeInto(f.selstop, "5000");
      ASSERT_NE(f.selstart->displayText(), emptyValue);
      if (c.Close) {
        ASSERT_TRUE(t.Run(f.closeAction));
      } else {
        const std::string file = t.Fx.Files.File(c.Audio ? "other.wav" : "README.md");
        if (c.Audio) WriteWav(file, 2, 8000, Signal(1500));
        else WriteFileBytes(file, {'#', ' ', 'N', 'o', 't', 'e', 's', '\n'});
        t.Fx.Dialogs->Files.push_back(TScriptedDialogs::TFileAnswer{Q(file)});
        ASSERT_TRUE(t.Run(f.openAction));
        EXPECT_EQ(t.Doc().Ready(), c.Audio);
      }
      EXPECT_EQ(f.selstart->displayText(), emptyValue);
      EXPECT_EQ(f.selstop->displayText(), emptyValue);
      EXPECT_EQ(f.timedisplay->text(), c.Audio ? "000:00.000" : "00:00:00");
    }
  }
}
