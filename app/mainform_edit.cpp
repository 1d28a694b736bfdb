// The main window's Edit and Operations commands: undo and redo, the clipboard
// commands, the selection of everything or nothing, playback and the eight effects.
// Each handler checks its guard, stops playback where the document needs the playback
// gate open, and hands the work to the document, whose entry points return at once; the
// outcome arrives later through the document's events. Main thread only; exceptions are
// caught by the window's command wrapper.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "app/mainform.h"
#include "dialogs/filterform.h"
#include "engine/messages.h"
#include "engine/wavfile.h"
#include "settings/settings.h"
#include "ui_mainform.h"
#include "view/scrollmap.h"
#include "view/vumeter.h"
#include "view/waveview.h"

// ---- Helpers of the commands

void Tmainform::StopPlayback() {
  if (TPlayer* player = FWaveView->Player(); player && player->Playing()) player->Stop();
}

void Tmainform::ClampScrollPage(uint32_t Length) {
  if (Length < ScrollPageSize()) SetScrollFigures(ScrollPosition(*FUi->Scroll), Length, Length);
}

Tmainform::TFrameRange Tmainform::EditRange() const {
  // The view limits its selection to the length whenever the document's length changes;
  // limiting again here keeps a range the document would refuse from ever reaching it.
  const uint32_t length = FWaveFile->State().Length;
  if (!FWaveView->Selected()) return {0, length, length};
  return {std::min(FWaveView->SelStart(), length), std::min(FWaveView->SelEnd(), length), length};
}

std::optional<Tmainform::TFrameRange> Tmainform::EditTarget(TEditScope Scope) const {
  if (!FWaveFile->Ready() || FWaveFile->Busy()) return std::nullopt;
  const uint32_t length = FWaveFile->State().Length;
  TFrameRange range{0, length, length};
  switch (Scope) {
    case TEditScope::Selection: return SelectedRange();
    case TEditScope::SelectionOrWhole: range = EditRange(); break;
    case TEditScope::Whole: break;
    case TEditScope::Position:
      // An insert needs no frames to act on: into an empty document it still inserts.
      range.Start = range.End = std::min(FWaveView->Cursor(), length);
      return range;
  }
  if (range.Empty()) return std::nullopt;
  return range;
}

void Tmainform::StartEdit(TEditScope Scope, const std::function<void(const TFrameRange&, int32_t)>& Start,
                          const std::function<std::optional<int32_t>()>& Ask) {
  if (!EditTarget(Scope)) return;
  StopPlayback();
  std::optional<int32_t> value = 0;
  if (Ask) value = Ask();
  if (!value) return;
  // The range as it stands once the dialog is answered.
  const std::optional<TFrameRange> range = EditTarget(Scope);
  if (range) Start(*range, *value);
}

std::optional<int32_t> Tmainform::AskEffectValue(const QString& Title, const QString& Name, int32_t Min, int32_t Max,
                                                 int32_t Value) {
  if (!filterform) CreateOperationDialogs();
  return filterform->AskValue(Title, Name, Min, Max, Value);
}

// ---- Edit commands

void Tmainform::UndoActionExecute() {
  if (!FWaveFile->Ready()) return;
  StopPlayback();
  FWaveFile->Undo();
  ClampScrollPage(FWaveFile->State().Length);
}

void Tmainform::RedoActionExecute() {
  if (!FWaveFile->Ready()) return;
  StopPlayback();
  FWaveFile->Redo();
  ClampScrollPage(FWaveFile->State().Length);
}

std::optional<Tmainform::TFrameRange> Tmainform::SelectedRange() const {
  const TFrameRange range = EditRange();
  if (!FWaveView->Selected() || range.Empty()) return std::nullopt;
  return range;
}

// Cut and Delete start nothing while an operation runs (the document would take no
// edit), so the selection then stays as it is. Once they start, the frames are gone:
// the cursor stands where they began, and the selection is dropped through the same
// event as any other change of it.
void Tmainform::CutActionExecute() {
  StartEdit(TEditScope::Selection, [this](const TFrameRange& Range, int32_t) {
    FWaveFile->Cut(Range.Start, Range.End);
    FWaveView->SetCursorPos(Range.Start);
    FWaveView->DropSelection();
  });
}

void Tmainform::CopyActionExecute() {
  StartEdit(TEditScope::Selection, [this](const TFrameRange& Range, int32_t) { FWaveFile->Copy(Range.Start, Range.End); });
}

void Tmainform::PasteActionExecute() {
  StartEdit(TEditScope::Position, [this](const TFrameRange& Range, int32_t) { FWaveFile->Paste(Range.Start); });
}

void Tmainform::DeleteActionExecute() {
  StartEdit(TEditScope::Selection, [this](const TFrameRange& Range, int32_t) {
    FWaveFile->Delete(Range.Start, Range.End);
    FWaveView->SetCursorPos(Range.Start);
    FWaveView->DropSelection();
  });
}

void Tmainform::SelectAllActionExecute() {
  if (!FWaveFile->Ready()) return;
  const uint32_t length = FWaveFile->State().Length;
  ShowSelectionEdits(0, length);
  FUi->sel->setChecked(true);
  // The end's text is what the selection box reads as the document's end, so the
  // selection is frames [0, length) exactly, whatever the time format.
  selClick();
}

void Tmainform::DeselectAllActionExecute() {
  FUi->sel->setChecked(false);
  try {
    selClick();
  } catch (const EError&) {
    // An edit left half typed: the selection the user asks to be rid of is dropped all
    // the same, and nothing was asked of the edits that needs an answer.
  }
}

// ---- Playback

void Tmainform::PlayActionExecute() {
  if (!FWaveFile->Ready() || FWaveFile->Busy() || !FWaveView->Player()) return;
  VolumeBarChange();
  SetPlaying(true);
  FUi->VUMeter1->Reset();
  FUi->VUMeter1->ClearBitmap();
  FUi->VUMeter1->repaint();
  FWaveView->Play();
}

void Tmainform::PauseActionExecute() {
  // The player keeps no paused position: its stop report ends in the same state as Stop.
  if (VizTimer->isActive()) FWaveView->Stop();
}

void Tmainform::StopActionExecute() {
  TMeterLevels silence{};
  FUi->VUMeter1->SetLevels(silence, FWaveFile->State().Channels);
  FUi->VUMeter1->ClearBitmap();
  FUi->VUMeter1->repaint();
  if (!VizTimer->isActive()) return;
  FWaveView->Stop();
  SetPlaying(false);
}

void Tmainform::SetPlaying(bool Playing) {
  FUi->playAction->setEnabled(!Playing);
  FUi->stopAction->setEnabled(Playing);
  enableeffects(!Playing);
  // Space plays, or stops while playing. It is taken off one action before it goes on
  // the other, as one key on two enabled actions would fire neither.
  QAction* const from = Playing ? FUi->playAction : FUi->stopAction;
  QAction* const to = Playing ? FUi->stopAction : FUi->playAction;
  from->setShortcut(QKeySequence());
  to->setShortcut(QKeySequence(Qt::Key_Space));
}

void Tmainform::enableeffects(bool Enable) {
  for (QAction* action : {FUi->fadeinAction, FUi->fadeoutAction, FUi->silenceAction, FUi->normalizationAction,
                          FUi->reverseAction, FUi->invertAction, FUi->amplifyIAction, FUi->amplifyDAction}) {
    action->setEnabled(Enable);
  }
}

// ---- Effects

void Tmainform::FadeInActionExecute() {
  StartEdit(TEditScope::SelectionOrWhole,
            [this](const TFrameRange& Range, int32_t) { FWaveFile->FadeIn(Range.Start, Range.End); });
}

void Tmainform::FadeOutActionExecute() {
  StartEdit(TEditScope::SelectionOrWhole,
            [this](const TFrameRange& Range, int32_t) { FWaveFile->FadeOut(Range.Start, Range.End); });
}

void Tmainform::SilenceActionExecute() {
  // A length the document cannot hold reaches it as the largest frame count (the
  // conversion clamps), which the document refuses as too large.
  StartEdit(
      TEditScope::Position,
      [this](const TFrameRange& Range, int32_t Ms) {
        FWaveFile->InsertSilence(Range.Start, FWaveView->MsToFrames(static_cast<uint32_t>(Ms)));
      },
      [this]() -> std::optional<int32_t> {
        // Minimum and maximum 0: the dialog sets no limit.
        const std::optional<int32_t> ms = AskEffectValue(MsgText("main.silencetitle", "Silence Duration"),
                                                         MsgText("main.silencename", "Silence (ms)"), 0, 0, 500);
        // A negative duration has no meaning; it is refused like a cancelled dialog.
        if (ms && *ms < 0) return std::nullopt;
        return ms;
      });
}

void Tmainform::NormalizationActionExecute() {
  StartEdit(
      TEditScope::Whole, [this](const TFrameRange&, int32_t Percent) { FWaveFile->Normalize(Percent); },
      [this] {
        return AskEffectValue(MsgText("main.normaltitle", "Normalization Settings"),
                              MsgText("main.normalname", "Normalization (%)"), 0, 100, 95);
      });
}

void Tmainform::ReverseActionExecute() {
  StartEdit(TEditScope::Whole, [this](const TFrameRange&, int32_t) { FWaveFile->Reverse(); });
}

void Tmainform::InvertActionExecute() {
  StartEdit(TEditScope::Whole, [this](const TFrameRange&, int32_t) { FWaveFile->Invert(); });
}

void Tmainform::Amplify(int32_t Initial) {
  StartEdit(
      TEditScope::SelectionOrWhole,
      [this](const TFrameRange& Range, int32_t Percent) { FWaveFile->Amplify(Percent, Range.Start, Range.End); },
      [this, Initial] {
        return AskEffectValue(MsgText("main.amplifytitle", "Amplify"), MsgText("main.amplifyname", "Amplify (%)"), 0,
                              200, Initial);
      });
}

void Tmainform::AmplifyIActionExecute() { Amplify(101); }

void Tmainform::AmplifyDActionExecute() { Amplify(10); }
