// The main window's File commands: open, close, save, save as, save the selection,
// the file's properties and the settings, with the file dialogs they use. Main thread
// only; exceptions are caught by the window's command wrapper.
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>

#include "app/composition.h"
#include "app/filenames.h"
#include "app/mainform.h"
#include "dialogs/fileproperties.h"
#include "engine/fileformats.h"
#include "engine/messages.h"
#include "engine/wavfile.h"
#include "settings/settform.h"
#include "settings/settings.h"
#include "ui_mainform.h"
#include "view/waveview.h"

namespace {

// The save dialog's filter: one entry per writable format ("WAV|*.wav|MP3|*.mp3|...").
QString SaveFilter() {
  QStringList fields;
  for (const TSaveFormatInfo& info : SaveFormats) {
    fields << QString::fromLatin1(info.FilterName) << QLatin1Char('*') + QString::fromLatin1(info.Extension);
  }
  return fields.join(QLatin1Char('|'));
}

// The extension of the save dialog's filter Index (1 for the first), or none.
std::optional<QString> FilterExtension(int Index) {
  if (Index < 1 || Index > static_cast<int>(SaveFormats.size())) return std::nullopt;
  return QString::fromLatin1(SaveFormats[static_cast<size_t>(Index - 1)].Extension);
}

// The patterns of the Open dialog's filter, from the table of the formats read.
QStringList OpenPatterns() {
  QStringList patterns;
  for (const std::string& pattern : OpenFilterPatterns()) patterns << QString::fromStdString(pattern);
  return patterns;
}

// A file dialog's filter ("Name|*.a;*.b|...") in the current language. Only its names
// are the translator's: a translation whose patterns are not Patterns is not taken.
// Default repeats them, as each catalogue does (the tests hold both to the table).
QString FilterText(std::string_view Id, std::string_view Default, const QStringList& Patterns) {
  const auto patterns = [](const QString& Filter) {
    const QStringList fields = Filter.split(QLatin1Char('|'));
    QStringList found;
    for (qsizetype i = 1; i < fields.size(); i += 2) found << fields[i];
    return fields.size() % 2 == 0 ? found : QStringList();
  };
  const QString translated = MsgText(Id, Default);
  if (patterns(translated) == Patterns) return translated;
  return QString::fromUtf8(Default.data(), static_cast<qsizetype>(Default.size()));
}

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

}  // namespace

void Tmainform::SetUpFileDialogs() {
  TranslateFileDialogs();
  SaveDialog.Filter = SaveFilter();
  SaveDialog.DefaultExt = *FilterExtension(1);
}

void Tmainform::TranslateFileDialogs() {
  OpenDialog.Title = MsgText("tmainform.opendialog.title", "Open");
  OpenDialog.Filter = FilterText("tmainform.opendialog.filter",
                                 "Supported Formats|*.mp3;*.wav;*.wma;*.aif;*.aiff|MP3 File|*.mp3|WAV Files|*.wav|"
                                 "WMA Files|*.wma|AIFF Files|*.aif;*.aiff",
                                 OpenPatterns());
  SaveDialog.Title = MsgText("tmainform.savedialog.title", "Save As");
}

void Tmainform::OpenActionExecute() {
  if (!FComposition.Dialogs().OpenFileDialog(this, OpenDialog)) return;
  if (FWaveFile->Ready()) FUi->stopAction->trigger();
  openfile(OpenDialog.FileName);
}

void Tmainform::openfile(const QString& FileName) { OpenNamedFile(FileNameBytes(FileName)); }

void Tmainform::OpenNamedFile(const std::string& FileName) {
  FWaveView->setFocus();
  // Only a load that starts lets the document go: the file already loaded, or a Cancel
  // or Yes at the save question, keep its history, selection and edits as they were.
  if (FileName == FWaveFile->SourceName()) {
    FComposition.Dialogs().ShowMessage(this, MsgText("main.alreadyloaded", "This file already loaded"));
    return;
  }
  if (!FWaveView->CanClose()) {
    // A save started from the view's prompt leaves the window open when it ends.
    FWaveView->ClearCloseAfterSave();
    return;
  }
  // The old document is closed: nothing of it stays shown while the new one loads.
  ShowNoDocument();
  SetScrollFigures(0, 100, 0);
  updatecaption(FileNameText(FileName));
  FWaveFile->Load(FileName);
}

void Tmainform::CloseActionExecute() {
  if (!FWaveView->CanClose()) {
    FWaveView->ClearCloseAfterSave();
    return;
  }
  FWaveView->setFocus();
  ShowNoDocument();
}

void Tmainform::SaveActionExecute() {
  if (!FWaveFile->Modified()) return;
  SaveDocument();
}

bool Tmainform::SaveDocument() {
  // A source the writers cannot write (".wma", ".aif", a link to a ".bak") is saved
  // under a new name.
  if (!Twavefile::HasWriterFor(FWaveFile->SourceName())) return SaveDocumentAs();
  return FWaveFile->Save();
}

bool Tmainform::ConfirmOverwrite(const QString& Target) {
  // Asking about a target no save may replace would end in a refusal after a Yes.
  if (!FWaveFile->AcceptsSaveTarget(FileNameBytes(Target))) return false;
  if (!QFileInfo::exists(Target)) return true;
  return FComposition.Dialogs().MessageDlg(this, MsgText("main.existoverwrite", "This file already exists. Overwrite?"),
                                           TMsgKind::Error, TMsgButtons::YesNo) == TMsgAnswer::Yes;
}

void Tmainform::SaveAsActionExecute() { SaveDocumentAs(); }

bool Tmainform::SaveDocumentAs() {
  SaveDialog.FilterIndex = Settings.savefilterindex;
  if (!FComposition.Dialogs().SaveFileDialog(this, SaveDialog)) return false;
  SaveDialogTypeChange();
  const QString chosen = SaveDialog.FileName;
  // A writable extension as typed, in its exact case; anything else gets the filter's.
  const bool known = SaveFormatFor(ExtensionOf(chosen).toStdString()).has_value();
  const QString target = known ? chosen : chosen + SaveDialog.DefaultExt;
  if (!ConfirmOverwrite(target)) return false;
  Settings.savefilterindex = SaveDialog.FilterIndex;
  if (!FWaveFile->SaveAs(FileNameBytes(target))) return false;
  FSaveAsTarget = target;
  return true;
}

void Tmainform::SaveDialogTypeChange() {
  if (const std::optional<QString> extension = FilterExtension(SaveDialog.FilterIndex)) {
    SaveDialog.DefaultExt = *extension;
  }
}

void Tmainform::SaveSelectedActionExecute() {
  if (!SelectedRange()) return;
  if (!FComposition.Dialogs().SaveFileDialog(this, SaveDialog)) return;
  SaveDialogTypeChange();
  StopPlayback();
  const int index = std::clamp(SaveDialog.FilterIndex, 1, static_cast<int>(SaveFormats.size()));
  const QString target = ChangeExtension(SaveDialog.FileName, *FilterExtension(index));
  if (!ConfirmOverwrite(target)) return;
  // The selection as it stands once the dialogs are answered; an operation that ended
  // meanwhile may have dropped it.
  const std::optional<TFrameRange> range = SelectedRange();
  if (!range) return;
  FWaveFile->SaveRange(FileNameBytes(target), range->Start, range->End);
}

void Tmainform::PropertiesActionExecute() {
  if (!FWaveFile->Ready()) return;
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
