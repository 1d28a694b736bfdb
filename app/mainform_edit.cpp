// The main window's Edit and Operations commands: undo and redo, the selection of
// everything or nothing, playback, and the commands that edit the audio (the clipboard
// commands and the effects), which are rows of one table run by one path. Each command
// checks its guard, stops playback where the document needs the playback gate open,
// and hands the work to the document, whose entry points return at once; the outcome
// arrives later through the document's events. Main thread only; exceptions are caught
// by the window's command wrapper.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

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

void Tmainform::StartEdit(const TEditCommand& Command) {
  if (!EditTarget(Command.Scope)) return;
  StopPlayback();
  int32_t value = 0;
  if (const std::optional<TValuePrompt>& prompt = Command.Prompt) {
    const std::optional<int32_t> answer =
        AskEffectValue(MsgText(prompt->TitleId, prompt->Title), MsgText(prompt->NameId, prompt->Name), prompt->Min,
                       prompt->Max, prompt->Initial);
    if (!answer) return;
    // Only a dialog without limits (minimum and maximum 0) lets such a value through.
    if (*answer < prompt->Min) {
      RaiseMsg("main.valuebelowminimum", "%s: the value cannot be less than %d.",
               {MsgText(prompt->NameId, prompt->Name).toStdString(), static_cast<long long>(prompt->Min)});
    }
    value = *answer;
  }
  // The range as it stands once the dialog is answered.
  if (const std::optional<TFrameRange> range = EditTarget(Command.Scope)) Command.Run(*this, *range, value);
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
  for (const TEditCommand& command : EditCommands()) {
    if (command.Effect) (FUi.get()->*command.Action)->setEnabled(Enable);
  }
}

void Tmainform::EnableSelectionCommands(bool Selected) {
  for (const TEditCommand& command : EditCommands()) {
    if (command.Scope == TEditScope::Selection) (FUi.get()->*command.Action)->setEnabled(Selected);
  }
  FUi->saveselectedAction->setEnabled(Selected);
}

// ---- The commands that edit the audio

std::span<const Tmainform::TEditCommand> Tmainform::EditCommands() {
  using F = Ui::mainform;
  using S = TEditScope;
  // The two Amplify commands differ only in the value their dialog opens with.
  const auto amplifyPrompt = [](int32_t Initial) {
    return TValuePrompt{"main.amplifytitle", "Amplify", "main.amplifyname", "Amplify (%)", 0, 200, Initial};
  };
  const auto amplify = [](Tmainform& W, const TFrameRange& R, int32_t Percent) {
    W.FWaveFile->Amplify(Percent, R.Start, R.End);
  };
  static const TEditCommand commands[] = {
      // Cut and Delete start nothing while an operation runs (the document would take no
      // edit), so the selection then stays as it is.
      {.Action = &F::cutAction, .Image = 2, .Scope = S::Selection,
       .Run = [](Tmainform& W, const TFrameRange& R, int32_t) {
         W.FWaveFile->Cut(R.Start, R.End);
         W.SelectionTakenOut(R.Start);
       }},
      {.Action = &F::copyAction, .Image = 3, .Scope = S::Selection,
       .Run = [](Tmainform& W, const TFrameRange& R, int32_t) { W.FWaveFile->Copy(R.Start, R.End); }},
      {.Action = &F::pasteAction, .Image = 4, .Scope = S::Position,
       .Run = [](Tmainform& W, const TFrameRange& R, int32_t) { W.FWaveFile->Paste(R.Start); }},
      {.Action = &F::deleteAction, .Image = 11, .Scope = S::Selection,
       .Run = [](Tmainform& W, const TFrameRange& R, int32_t) {
         W.FWaveFile->Delete(R.Start, R.End);
         W.SelectionTakenOut(R.Start);
       }},
      {.Action = &F::fadeinAction, .Image = 17, .Scope = S::SelectionOrWhole, .Effect = true,
       .Run = [](Tmainform& W, const TFrameRange& R, int32_t) { W.FWaveFile->FadeIn(R.Start, R.End); }},
      {.Action = &F::fadeoutAction, .Image = 15, .Scope = S::SelectionOrWhole, .Effect = true,
       .Run = [](Tmainform& W, const TFrameRange& R, int32_t) { W.FWaveFile->FadeOut(R.Start, R.End); }},
      // Minimum and maximum 0: the dialog sets no limit, and a negative duration, which
      // has no meaning, is refused with a message (StartEdit). A length the document cannot
      // hold reaches it as the largest frame count (the conversion clamps), which the
      // document refuses as too large.
      {.Action = &F::silenceAction, .Image = 22, .Scope = S::Position, .Effect = true,
       .Prompt = TValuePrompt{"main.silencetitle", "Silence Duration", "main.silencename", "Silence (ms)", 0, 0, 500},
       .Run = [](Tmainform& W, const TFrameRange& R, int32_t Ms) {
         W.FWaveFile->InsertSilence(R.Start, W.FWaveView->MsToFrames(static_cast<uint32_t>(Ms)));
       }},
      {.Action = &F::normalizationAction, .Image = 21, .Scope = S::Whole, .Effect = true,
       .Prompt = TValuePrompt{"main.normaltitle", "Normalization Settings", "main.normalname", "Normalization (%)", 0,
                              100, 95},
       .Run = [](Tmainform& W, const TFrameRange&, int32_t Percent) { W.FWaveFile->Normalize(Percent); }},
      {.Action = &F::reverseAction, .Image = 20, .Scope = S::Whole, .Effect = true,
       .Run = [](Tmainform& W, const TFrameRange&, int32_t) { W.FWaveFile->Reverse(); }},
      {.Action = &F::invertAction, .Image = 16, .Scope = S::Whole, .Effect = true,
       .Run = [](Tmainform& W, const TFrameRange&, int32_t) { W.FWaveFile->Invert(); }},
      {.Action = &F::amplifyDAction, .Image = 18, .Scope = S::SelectionOrWhole, .Effect = true,
       .Prompt = amplifyPrompt(10), .Run = amplify},
      {.Action = &F::amplifyIAction, .Image = 19, .Scope = S::SelectionOrWhole, .Effect = true,
       .Prompt = amplifyPrompt(101), .Run = amplify},
  };
  return commands;
}

const Tmainform::TEditCommand& Tmainform::EditCommandOf(QAction* Ui::mainform::*Action) {
  const std::span<const TEditCommand> commands = EditCommands();
  const auto found =
      std::find_if(commands.begin(), commands.end(), [Action](const TEditCommand& C) { return C.Action == Action; });
  if (found == commands.end()) throw std::logic_error("an action without its edit command");
  return *found;
}

// Once Cut or Delete started, the frames are gone: the cursor stands where they began,
// and the selection is dropped through the same event as any other change of it.
void Tmainform::SelectionTakenOut(uint32_t Start) {
  FWaveView->SetCursorPos(Start);
  FWaveView->DropSelection();
}

void Tmainform::CutActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::cutAction)); }
void Tmainform::CopyActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::copyAction)); }
void Tmainform::PasteActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::pasteAction)); }
void Tmainform::DeleteActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::deleteAction)); }
void Tmainform::FadeInActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::fadeinAction)); }
void Tmainform::FadeOutActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::fadeoutAction)); }
void Tmainform::SilenceActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::silenceAction)); }
void Tmainform::NormalizationActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::normalizationAction)); }
void Tmainform::ReverseActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::reverseAction)); }
void Tmainform::InvertActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::invertAction)); }
void Tmainform::AmplifyIActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::amplifyIAction)); }
void Tmainform::AmplifyDActionExecute() { StartEdit(EditCommandOf(&Ui::mainform::amplifyDAction)); }
