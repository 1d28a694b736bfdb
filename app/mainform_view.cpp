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

QString Tmainform::EditTimeText(uint32_t Ms) const { return MaskedTimeText(Ms, FUi->selstart->inputMask()); }

void Tmainform::FitSelectionMasks() {
  const uint32_t length = FWaveFile ? FWaveFile->State().Length : 0;
  const QString mask = Settings.selectiontype == 1 ? QString::fromLatin1(SelectionEditMasks[1])
                                                   : TimeEditMask(FWaveView->FramesToMs(length));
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
    if (keep) edit->setText(EditTimeText(ms));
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

void Tmainform::MsActionExecute() {
  FUi->msAction->setChecked(true);
  Settings.selectiontype = 0;
  FitSelectionMasks();
  if (FWaveFile->Ready()) {
    FUi->selstart->setText(EditTimeText(FWaveView->FramesToMs(FWaveView->SelStart())));
    FUi->selstop->setText(EditTimeText(FWaveView->FramesToMs(FWaveView->SelEnd())));
  } else {
    FUi->selstart->setText(EditTimeText(0));
    FUi->selstop->setText(EditTimeText(0));
  }
  ShowCursorPanel();
  FWaveView->SetTimeInMs(true);
  FWaveView->Repaint();
}

void Tmainform::SmplActionExecute() {
  FUi->smplAction->setChecked(true);
  Settings.selectiontype = 1;
  FitSelectionMasks();
  if (FWaveFile->Ready()) {
    FUi->selstart->setText(FramesText(FWaveView->SelStart()));
    FUi->selstop->setText(FramesText(FWaveView->SelEnd()));
  } else {
    FUi->selstart->setText(FramesText(0));
    FUi->selstop->setText(FramesText(0));
  }
  ShowCursorPanel();
  FWaveView->SetTimeInMs(false);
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
  const uint32_t length = FWaveFile->State().Length;
  const bool selected = FUi->sel->isChecked();
  // The edits' display text, where a position the user left empty is a blank and no
  // digit ("100 " is 100); text() would also drop the blanks between digits. Ranges are
  // half-open, so an end at or past the document's end is the length itself, and the
  // last frame is selected too. The view reports the range it took, which the edits,
  // the box and the selection commands then show.
  const bool samples = Settings.selectiontype == 1;
  // An edit whose text cannot be read is named by its label, with the form it takes.
  const auto read = [samples](const QLineEdit* Edit, const QLabel* Label) -> int64_t {
    const QString text = TrimControls(Edit->displayText());
    try {
      if (samples) return StrToInt(text);
      return TimeTextToMs(text);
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
  const int64_t start = read(FUi->selstart, FUi->BeginLabel);
  const int64_t stop = read(FUi->selstop, FUi->EndLabel);
  if (samples) {
    const int64_t end = std::min<int64_t>(stop, length);
    FWaveView->SetSelection(static_cast<uint32_t>(start), static_cast<uint32_t>(end), selected);
  } else {
    const auto startMs = static_cast<uint32_t>(start);
    const auto endMs = static_cast<uint32_t>(stop);
    // The time of the length is rounded to whole milliseconds and may convert back to
    // a frame short of the end: that time, as Select All shows it, also means the end.
    uint32_t end = FWaveView->MsToFrames(endMs);
    if (end >= length || endMs >= FWaveView->FramesToMs(length)) end = length;
    FWaveView->SetSelection(FWaveView->MsToFrames(startMs), end, selected);
  }
}

void Tmainform::PickStartSClick() { PickCursorInto(FUi->selstart); }

void Tmainform::PickStopSClick() { PickCursorInto(FUi->selstop); }

void Tmainform::PickCursorInto(QLineEdit* Edit) {
  const QString text =
      Settings.selectiontype == 1 ? FramesText(FWaveView->Cursor()) : EditTimeText(FWaveView->CursorMs());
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
