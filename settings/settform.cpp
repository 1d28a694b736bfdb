/*
 * Builds the Settings dialog from its uic form, fills it from the global Settings and writes each
 * change back to Settings as its handler runs. Handlers are wired before FormCreate fills the
 * controls; SetSelected fires no OnChange, so filling reports nothing. FormCreate also chooses and
 * applies the language and the application's layout direction, and only then are the controls
 * mirrored.
 */
#include "settings/settform.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QShowEvent>
#include <QToolButton>

#include "engine/messages.h"
#include "i18n/formdirection.h"
#include "settings/settings.h"
#include "ui_settform.h"

TsettingsForm::TsettingsForm(QWidget* Parent, const QIcon& FolderGlyph, const QString& LanguagesDir,
                             const TSystemLanguage& System)
    : QDialog(Parent), FUi(std::make_unique<Ui::settingsForm>()), FLanguagesDir(LanguagesDir) {
  FUi->setupUi(this);
  // CustomizeWindowHint keeps only the listed decorations: a title, a system menu and a close
  // button, with no minimize or maximize button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplyFormFont(this);
  const config defaults = DefaultSettings();
  FUi->backColor->SetDefaultSwatch(defaults.backcolor);
  FUi->scaleColor->SetDefaultSwatch(defaults.scalecolor);
  FUi->waveColor->SetDefaultSwatch(defaults.wavecolor);

  SelectFolder = [](QWidget* Parent, const QString& Caption) {
    return QFileDialog::getExistingDirectory(Parent, Caption, QString());
  };
  connect(FUi->LangBox, &QComboBox::activated, this, [this] { LangBoxChange(); });
  connect(FUi->browseSpeedButton, &QToolButton::clicked, this, [this] { browseSpeedButtonClick(); });
  connect(FUi->CheckBoxUpdates, &QCheckBox::clicked, this, [this] { CheckBoxUpdatesClick(); });
  FUi->backColor->OnChange = [this] { backColorChange(); };
  FUi->scaleColor->OnChange = [this] { scaleColorChange(); };
  FUi->waveColor->OnChange = [this] { waveColorChange(); };
  connect(FUi->okButton, &QPushButton::clicked, this, [this] { okButtonClick(); });
  connect(FUi->cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClick(); });

  // FormCreate can change the application's layout direction, so the controls are placed only
  // after it.
  FormCreate(FolderGlyph, System);
  ApplyFormDirection(this);
}

TsettingsForm::~TsettingsForm() = default;

void TsettingsForm::FormCreate(const QIcon& FolderGlyph, const TSystemLanguage& System) {
  FUi->browseSpeedButton->setIcon(FolderGlyph);
  FUi->CheckBoxUpdates->setChecked(Settings.updates);
  FUi->tmpedit1->setText(Settings.tempfolder);
  FUi->backColor->SetSelected(Settings.backcolor);
  FUi->scaleColor->SetSelected(Settings.scalecolor);
  FUi->waveColor->SetSelected(Settings.wavecolor);

  QStringList codes;
  // Each file's code becomes a list item, in the folder's name order: editor.de.po and
  // editor.fa.po give "de" and "fa".
  for (const QString& file : FindTranslationFiles(QDir(FLanguagesDir).filePath(QStringLiteral("editor")))) {
    codes << TranslationCode(file);
  }
  FUi->LangBox->addItems(codes);
  if (codes.isEmpty()) return;  // built-in texts, direction untouched

  // With Settings.language "unknown", codes ["de", "fa"] and system fa_IR, the full code matches
  // nothing, "fa" matches item 1, and "fa" is stored, selected and applied. A stored code that is
  // not in the list is kept, with no item selected (index -1).
  const TLanguageChoice choice = ChooseLanguage(codes, Settings.language, System);
  Settings.language = choice.Language;
  FUi->LangBox->setCurrentIndex(choice.Selected);
  // The result is not checked: if the file cannot be read, the texts stay as they were, while the
  // direction still follows the stored code.
  SetDefaultLang(Settings.language, FLanguagesDir);
  SetLanguageDirection(Settings.language);
}

void TsettingsForm::LangBoxChange() {
  // Only the texts change here; Settings.language and the layout direction are left as they were.
  if (FUi->LangBox->currentIndex() >= 0) SetDefaultLang(FUi->LangBox->currentText(), FLanguagesDir);
  if (OnLanguageChange) OnLanguageChange();
}

void TsettingsForm::browseSpeedButtonClick() {
  const QString folder =
      SelectFolder(this, QString::fromStdString(Msg("settform.selectfolder", "Select a folder for temporary files:")));
  // A cancelled dialog returns "", which leaves the field and Settings unchanged.
  if (folder.isEmpty()) return;
  FUi->tmpedit1->setText(folder);
  Settings.tempfolder = folder;
}

void TsettingsForm::CheckBoxUpdatesClick() { Settings.updates = FUi->CheckBoxUpdates->isChecked(); }

void TsettingsForm::backColorChange() {
  Settings.backcolor = FUi->backColor->Selected();
  // The owner receives all three stored colours, not only the one that changed.
  if (OnColorsChange) OnColorsChange(ViewColorsOf(Settings));
}

void TsettingsForm::scaleColorChange() {
  Settings.scalecolor = FUi->scaleColor->Selected();
  if (OnColorsChange) OnColorsChange(ViewColorsOf(Settings));
}

void TsettingsForm::waveColorChange() {
  Settings.wavecolor = FUi->waveColor->Selected();
  if (OnColorsChange) OnColorsChange(ViewColorsOf(Settings));
}

// Every change is already in Settings, so OK and Cancel alike only close the dialog, and nothing
// is rolled back.
void TsettingsForm::okButtonClick() { close(); }

void TsettingsForm::cancelButtonClick() { close(); }

QString TsettingsForm::SelectedLanguage() const {
  return FUi->LangBox->currentIndex() >= 0 ? FUi->LangBox->currentText() : QString();
}

void TsettingsForm::keyPressEvent(QKeyEvent* Event) {
  // Enter presses the focused button. The dialog presses its push buttons itself; the
  // folder's tool button it would pass over for the default button.
  const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  if (auto* button = qobject_cast<QToolButton*>(focusWidget()); enter && button) {
    button->click();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TsettingsForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) FUi->retranslateUi(this);
  // Sent after the application's direction changes, for instance through SetLanguageDirection; the
  // controls are mirrored again.
  if (Event->type() == QEvent::LayoutDirectionChange) ApplyFormDirection(this);
  QDialog::changeEvent(Event);
}

void TsettingsForm::showEvent(QShowEvent* Event) {
  // The pages have their size now.
  ApplyFormDirection(this);
  QDialog::showEvent(Event);
}

void SetLanguageDirection(const QString& Code) {
  // Qt sends QEvent::LayoutDirectionChange to the widgets, which this dialog's changeEvent answers
  // by placing its controls again.
  QApplication::setLayoutDirection(IsRightToLeftLanguage(Code) ? Qt::RightToLeft : Qt::LeftToRight);
}
