/*
 * Puts the window's messages and file dialogs on QMessageBox and QFileDialog. MessageDlg maps the
 * message kind to an icon and the button set to standard buttons, then maps the pressed button
 * back to a TMsgAnswer. The open and save dialogs share one helper. It reads a TFileDialogState
 * and turns its pipe-separated filter into Qt name filters. Only when the user accepts does it
 * write the chosen file and the 1-based filter index back into the state.
 */
#include "app/userdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

// The filter text is read as name|patterns pairs, and a trailing name without patterns is dropped.
// For example, "WAV|*.wav;*.wave" gives "WAV (*.wav *.wave)", because Qt separates patterns with
// spaces. An empty Filter gives no filters.
QStringList QtNameFilters(const QString& Filter) {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

void TQtUserDialogs::ShowMessage(QWidget* Parent, const QString& Text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Text, QMessageBox::Ok, Parent);
  box.exec();
}

TMsgAnswer TQtUserDialogs::MessageDlg(QWidget* Parent, const QString& Text, TMsgKind Kind, TMsgButtons Buttons) {
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (Kind) {
    case TMsgKind::Information: icon = QMessageBox::Information; break;
    case TMsgKind::Warning: icon = QMessageBox::Warning; break;
    case TMsgKind::Error: icon = QMessageBox::Critical; break;
    case TMsgKind::Confirmation: icon = QMessageBox::Question; break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (Buttons == TMsgButtons::YesNo) buttons = QMessageBox::Yes | QMessageBox::No;
  if (Buttons == TMsgButtons::YesNoCancel) buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  QMessageBox box(icon, QApplication::applicationDisplayName(), Text, buttons, Parent);
  switch (box.exec()) {
    case QMessageBox::Ok: return TMsgAnswer::Ok;
    case QMessageBox::Yes: return TMsgAnswer::Yes;
    case QMessageBox::No: return TMsgAnswer::No;
    // Any other result, such as Cancel or a box closed without a button, is No when the box has no
    // Cancel button and Cancel otherwise.
    default: return Buttons == TMsgButtons::YesNo ? TMsgAnswer::No : TMsgAnswer::Cancel;
  }
}

namespace {

// Runs a file dialog on State. The names are completed by the caller, never by the
// dialog, and the caller asks its own overwrite question.
bool RunFileDialog(QWidget* Parent, TFileDialogState& State, QFileDialog::AcceptMode Mode) {
  QFileDialog dialog(Parent, State.Title);
  dialog.setAcceptMode(Mode);
  dialog.setFileMode(Mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  const QStringList filters = QtNameFilters(State.Filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) {
    // A FilterIndex outside 1..count, including the 0 the header allows, selects the first filter;
    // for example, 3 with two filters selects filters[0].
    const int index = State.FilterIndex >= 1 && State.FilterIndex <= filters.size() ? State.FilterIndex : 1;
    dialog.selectNameFilter(filters[index - 1]);
  }
  if (!State.FileName.isEmpty()) dialog.selectFile(State.FileName);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  // An accepted dialog with no file reports a cancel and leaves State unchanged.
  if (chosen.isEmpty()) return false;
  State.FileName = chosen.front();
  const qsizetype filter = filters.indexOf(dialog.selectedNameFilter());
  // The index changes only when the shown filter is one of ours; otherwise the caller's index
  // stays.
  if (filter >= 0) State.FilterIndex = static_cast<int>(filter) + 1;
  return true;
}

}  // namespace

bool TQtUserDialogs::OpenFileDialog(QWidget* Parent, TFileDialogState& State) {
  return RunFileDialog(Parent, State, QFileDialog::AcceptOpen);
}

bool TQtUserDialogs::SaveFileDialog(QWidget* Parent, TFileDialogState& State) {
  return RunFileDialog(Parent, State, QFileDialog::AcceptSave);
}
