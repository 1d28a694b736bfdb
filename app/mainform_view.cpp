// The main window's view, selection and help commands: zoom and scroll, the time or
// sample scale, the typed selection and its Pick buttons, the volume bar, the help,
// about and update commands and the advert label. Main thread.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>
#include <algorithm>

#include "app/mainform.h"
#include "app/timetext.h"
#include "desktop/desktop.h"
#include "desktop/utils.h"
#include "dialogs/about.h"
#include "engine/messages.h"
#include "engine/wavfile.h"
#include "settings/settings.h"
#include "ui_mainform.h"
#include "update/checkpad5.h"
#include "view/waveview.h"

TTimeFormat Tmainform::TimeFormat() const { return TimeFormatOf(Settings.selectiontype); }

void Tmainform::SetTimeFormat(TTimeFormat Format) {
  Settings.selectiontype = static_cast<int32_t>(Format);
  (Format == TTimeFormat::Samples ? FUi->smplAction : FUi->msAction)->setChecked(true);
  FWaveView->SetTimeInMs(Format == TTimeFormat::Milliseconds);
}

QString Tmainform::EditText(uint32_t Frames) const {
  return PositionText(TimeFormat(), Frames, FWaveFile->State().SampleRate, FUi->selstart->inputMask());
}

void Tmainform::ShowSelectionEdits(uint32_t Start, uint32_t Stop) {
  FUi->selstart->setText(EditText(Start));
  FUi->selstop->setText(EditText(Stop));
}

void Tmainform::ClearSelectionEdits() {
  // Every digit position filled: a blank one would read as no digit.
  ShowSelectionEdits(0, 0);
}

void Tmainform::FitSelectionMasks() {
  const TDocumentState state = FWaveFile ? FWaveFile->State() : TDocumentState{};
  const QString mask = SelectionEditMask(TimeFormat(), state.Length, state.SampleRate);
  for (QLineEdit* edit : {FUi->selstart, FUi->selstop}) {
    const QString old = edit->inputMask();
    if (old == mask) continue;
    // A time typed or shown under the old mask is shown again under the new one.
    bool keep = IsTimeMask(old) && IsTimeMask(mask);
    uint32_t ms = 0;
    if (keep) {
      try {
        ms = TimeTextToMs(TrimControls(edit->displayText()));
      } catch (const EError&) {
        keep = false;
      }
    }
    edit->setInputMask(mask);
    if (keep) edit->setText(MaskedTimeText(ms, mask));
  }
}

// ---- Zoom and scroll

void Tmainform::ZoomInActionExecute() { FWaveView->ZoomIn(); }

void Tmainform::ZoomOutActionExecute() { FWaveView->ZoomOut(); }

void Tmainform::ZoomFullActionExecute() { FWaveView->ZoomFull(); }

// A disabled action ignores trigger(), as a disabled command should.
void Tmainform::FormMouseWheelUp() { FUi->zoominAction->trigger(); }

void Tmainform::FormMouseWheelDown() { FUi->zoomoutAction->trigger(); }

void Tmainform::ScrollChange() { FWaveView->ScrollChanged(); }

void Tmainform::FormResize() {
  // The label is no part of a layout: it stands centred in the window (its parent
  // Panel2 spans the window's width from its left edge), above the progress bar's
  // place.
  QLabel& label = *FUi->demoLabel;
  label.adjustSize();
  const int top = FUi->Panel2->layout()->contentsMargins().top();
  label.move((width() - label.width()) / 2, top + (FUi->ProgressPlace->minimumHeight() - label.height()) / 2);
}

// ---- Scale format

void Tmainform::MsActionExecute() { SwitchTimeFormat(TTimeFormat::Milliseconds); }

void Tmainform::SmplActionExecute() { SwitchTimeFormat(TTimeFormat::Samples); }

void Tmainform::SwitchTimeFormat(TTimeFormat Format) {
  SetTimeFormat(Format);
  FitSelectionMasks();
  // The view's selection replaces whatever was typed and not applied.
  const bool ready = FWaveFile->Ready();
  ShowSelectionEdits(ready ? FWaveView->SelStart() : 0, ready ? FWaveView->SelEnd() : 0);
  ShowCursorPanel();
  FWaveView->Repaint();
}

// ---- Selection panel

void Tmainform::selClick() {
  // The box shows the view's selection whatever happens here: a click with nothing to
  // select leaves it as the selection is.
  if (!FWaveFile->Ready() || FWaveFile->State().Length == 0) {
    FUi->sel->setChecked(FWaveView->Selected());
    return;
  }
  try {
    ApplyTypedSelection();
  } catch (...) {
    // A range that cannot be read selects nothing; its text stays to be mended.
    DropSelectionKeepingEdits();
    throw;
  }
}

void Tmainform::ApplyTypedSelection() {
  const TDocumentState state = FWaveFile->State();
  const bool selected = FUi->sel->isChecked();
  // The edits' display text, where a position the user left empty is a blank and no
  // digit ("100 " is 100); text() would also drop the blanks between digits. Ranges are
  // half-open, so an end at or past the document's end is the length itself, and the
  // last frame is selected too. The view reports the range it took, which the edits,
  // the box and the selection commands then show.
  const TTimeFormat format = TimeFormat();
  const bool samples = format == TTimeFormat::Samples;
  // An edit whose text cannot be read is named by its label, with the form it takes.
  const auto read = [&](const QLineEdit* Edit, const QLabel* Label) -> uint32_t {
    try {
      return TextToPosition(format, Edit->displayText(), state.SampleRate, state.Length);
    } catch (const EError& e) {
      const std::string edit = Label->text().toStdString();
      if (samples) {
        RaiseMsg("main.selectionsamplesform", "%s %s\nType the number of a sample, from 0 to 2147483647.",
                 {edit, std::string(e.what())});
      }
      RaiseMsg("main.selectiontimeform", "%s %s\nType a time as minutes:seconds.milliseconds.",
               {edit, std::string(e.what())});
    }
  };
  // Both are read against the length: either edit may hold the end, since the view
  // orders the two.
  const uint32_t start = read(FUi->selstart, FUi->BeginLabel);
  const uint32_t end = read(FUi->selstop, FUi->EndLabel);
  // An end at or past the audio's end reads as the length: with both there, nothing of
  // the range lies in the audio.
  if (selected && std::min(start, end) >= state.Length) RaiseBadRange();
  FWaveView->SetSelection(start, end, selected);
}

void Tmainform::PickStartSClick() { PickCursorInto(FUi->selstart); }

void Tmainform::PickStopSClick() { PickCursorInto(FUi->selstop); }

void Tmainform::PickCursorInto(QLineEdit* Edit) {
  const QString text = EditText(FWaveView->Cursor());
  // A pick that leaves the text as it was changes nothing the panel shows.
  if (text != Edit->displayText()) {
    Edit->setText(text);
    SelectionEditChanged();
  }
  FWaveView->setFocus();
}

void Tmainform::SelectionEditChanged() {
  if (FWaveView->Selected()) DropSelectionKeepingEdits();
}

void Tmainform::DropSelectionKeepingEdits() {
  // The box is unticked first, quietly: the drop's event then finds nothing selected
  // and nothing ticked, and such an event leaves the edits as they are (onSelect).
  {
    const QSignalBlocker quiet(FUi->sel);
    FUi->sel->setChecked(false);
  }
  FWaveView->DropSelection();
}

void Tmainform::SelectionEditReturn() {
  FUi->sel->setChecked(true);
  bool applied = false;
  Guarded([&] {
    selClick();
    applied = true;
  });
  // A text that does not convert leaves the keys in the edit, so the user can mend it.
  if (applied) FWaveView->setFocus();
}

// The bar's top (position 0) is full volume, its bottom (1000) silence.
void Tmainform::VolumeBarChange() {
  TPlayer* player = FWaveView ? FWaveView->Player() : nullptr;
  if (!player) return;
  Settings.volume = FUi->VolumeBar->value();
  player->SetVolume(1000 - Settings.volume);
}

// ---- Help

// Also while an operation runs: nothing here touches the document.
void Tmainform::ContentsActionExecute() { ShowHelp(QString(), *FDesktop); }

void Tmainform::AboutActionExecute() {
  AboutForm->show();
  AboutForm->raise();
  AboutForm->activateWindow();
}

// An interactive check: it also says so when this is the newest version.
void Tmainform::UpdateActionExecute() {
  UpdateChecker->FReportLatest = true;
  UpdateChecker->Check();
}

void Tmainform::demoLabelClick() { FDesktop->OpenUrl(QUrl(QStringLiteral(SONVARIX_STUDIO_PAGE))); }
