// The Settings dialog: the interface language, the temporary folder, the start-up
// update check and the three colours of the waveform view. Every change is stored in
// Settings the moment it is made, and a language is applied at once; a colour also goes
// through the owner to the view, which only keeps it: neither the dialog nor the window
// repaints the view, and the colour shows at its next full rendering (after a scroll,
// a zoom or a new selection, for instance). OK and Cancel only close the dialog. Its
// creation also chooses and applies the interface language, so the main window creates
// it once at start-up and keeps it, hidden, until it is destroyed. Main thread.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

#include "engine/colors.h"
#include "i18n/translations.h"

namespace Ui {
class settingsForm;
}

class TsettingsForm : public QDialog {
  Q_OBJECT

public:
  // FolderGlyph: the browse button's picture (an open folder). LanguagesDir holds the
  // translation files; System is the user's language, asked when the stored language is
  // "unknown".
  explicit TsettingsForm(QWidget* Parent = nullptr, const QIcon& FolderGlyph = {},
                         const QString& LanguagesDir = LanguagesFolder(),
                         const TSystemLanguage& System = SystemLanguage());
  ~TsettingsForm() override;

  void LangBoxChange();
  void browseSpeedButtonClick();
  void CheckBoxUpdatesClick();
  void backColorChange();
  void scaleColorChange();
  void waveColorChange();
  void okButtonClick();
  void cancelButtonClick();

  // The code of the language list's selected item; "" when none is selected.
  QString SelectedLanguage() const;

  // After a language chosen in the list has been applied: the owner re-captions its
  // window in the new language.
  std::function<void()> OnLanguageChange;
  // After a colour chosen in the dialog has been stored in Settings: the three view
  // colours now stored, for the owner to hand to its view.
  std::function<void(const TViewColors&)> OnColorsChange;
  // The folder dialog: the folder chosen, "" when cancelled. QFileDialog unless
  // replaced (tests do).
  std::function<QString(QWidget* Parent, const QString& Caption)> SelectFolder;

  Ui::settingsForm* Form() const { return FUi.get(); }

protected:
  void changeEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  void FormCreate(const QIcon& FolderGlyph, const TSystemLanguage& System);

  std::unique_ptr<Ui::settingsForm> FUi;
  QString FLanguagesDir;
};

// The application's layout direction for a language: right to left for the languages
// IsRightToLeftLanguage names, left to right for every other.
void SetLanguageDirection(const QString& Code);
