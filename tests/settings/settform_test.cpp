/*
 * Tests the settings dialog against the global Settings and the message catalogue. The fixture
 * copies shipped catalogues into a temporary languages folder under chosen codes, and each form is
 * built from that folder and a system language. The tests cover which language the form picks, how
 * a live switch re-translates other windows (hidden ones too), right-to-left layout, colour and
 * folder controls writing to Settings at once, and captions fitting their controls. Tests drive
 * combo boxes through Choose, and flush posted events with Deliver before checking translated
 * texts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "dialogs/about.h"
#include "dialogs/fileproperties.h"
#include "dialogs/filterform.h"
#include "dialogs/mpegsettings.h"
#include "fake_desktop.h"
#include "form_fit.h"
#include "i18n/translations.h"
#include "settings/colorbox.h"
#include "settings/settform.h"
#include "settings/settings.h"
#include "testdir.h"
#include "ui_about.h"
#include "ui_settform.h"

namespace {

// Shipped catalogues sit two levels above the fixtures folder, named editor.<language>.po.
const QString ShippedLanguages = QStringLiteral(SONVARIX_FIXTURES "/../../languages");

// A languages folder holding the shipped files under the codes given.
class SettingsForm : public ::testing::Test {
protected:
  // Every test starts from default Settings; tests that want a stored language set
  // Settings.language before building the form, because the constructor reads it.
  void SetUp() override {
    Settings = DefaultSettings();
  }
  // The message catalogue and the layout direction are application-wide, so without this reset
  // German texts or a mirrored layout would carry into the next test.
  void TearDown() override {
    SetMessageCatalog(nullptr);
    QApplication::setLayoutDirection(Qt::LeftToRight);
    // Flushes events still posted by the forms of this test, so they are not delivered in the next
    // one.
    QCoreApplication::processEvents();
  }
  // Installs the shipped file of Language as editor.<Code>.po.
  void Install(const QString& Code, const QString& Language) {
    // Copying the same shipped file under two codes is allowed, as RightToLeftOnlyAtCreation does
    // by installing the English file as ar_SA.
    ASSERT_TRUE(QFile::copy(ShippedLanguages + "/editor." + Language + ".po", Dir() + "/editor." + Code + ".po"));
  }
  QString Dir() const { return QString::fromStdString(FLanguages.Path()); }
  // The language changes reach the windows as posted events.
  static void Deliver() { QCoreApplication::processEvents(); }

  // The folder each test's forms read; Install fills it and Dir names it.
  TTestDir FLanguages;
  // The system language handed to most forms; with "de" installed and nothing stored, it decides
  // the starting language.
  const TSystemLanguage German{"de_DE", "de"};
};

// Qt emits activated only for user interaction, not for setCurrentIndex, so the signal is emitted
// by hand to run the form's handler just as a user's pick would; an unknown text gives index -1.
void Choose(QComboBox* Box, const QString& Text) {
  Box->setCurrentIndex(Box->findText(Text));
  Q_EMIT Box->activated(Box->currentIndex());
}

}  // namespace

// Nothing stored yet, so the system language's "de" is chosen from the two installed files,
// written to Settings, and Msg already answers in German.
TEST_F(SettingsForm, StartsInTheSystemLanguage) {
  Install("de", "de");
  Install("en", "en");
  TsettingsForm form(nullptr, {}, Dir(), German);
  Deliver();
  EXPECT_EQ(form.Form()->LangBox->count(), 2);
  EXPECT_EQ(form.SelectedLanguage(), "de");
  EXPECT_EQ(Settings.language, "de");
  EXPECT_EQ(form.windowTitle(), "Einstellungen");
  EXPECT_EQ(form.Form()->backcolorLabel->text(), "Hintergrund:");
  EXPECT_EQ(Msg("waveview.savechanges", "Would you like to save changes?"), "Möchten Sie die Änderungen speichern?");
  EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

// A missing folder gives an empty list; the stored language stays "unknown" and a right-to-left
// layout set beforehand is left as it was.
TEST_F(SettingsForm, NoTranslationsLeaveEverythingAlone) {
  QApplication::setLayoutDirection(Qt::RightToLeft);
  TsettingsForm form(nullptr, {}, Dir() + "/missing", German);
  Deliver();
  EXPECT_EQ(form.Form()->LangBox->count(), 0);
  EXPECT_EQ(form.SelectedLanguage(), "");
  EXPECT_EQ(Settings.language, "unknown");
  EXPECT_EQ(form.windowTitle(), "Settings");
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);  // untouched
}

// The stored "it" has no file, so nothing is selected, Settings keeps "it", and Msg falls back to
// its default text.
TEST_F(SettingsForm, StoredLanguageNotInstalledIsStillApplied) {
  Install("de", "de");
  Install("fr", "en");
  Settings.language = "it";
  TsettingsForm form(nullptr, {}, Dir(), German);
  EXPECT_EQ(form.SelectedLanguage(), "");
  EXPECT_EQ(form.Form()->LangBox->currentIndex(), -1);
  EXPECT_EQ(Settings.language, "it");
  EXPECT_EQ(Msg("main.appname", "Sonvarix"), "Sonvarix");

  // With nothing stored and the system language "nl" not installed, the stored language becomes
  // "en" while the list still shows no selection.
  Settings.language = "unknown";
  TsettingsForm dutch(nullptr, {}, Dir(), {"nl_NL", "nl"});
  EXPECT_EQ(dutch.SelectedLanguage(), "");
  EXPECT_EQ(Settings.language, "en");
}

// Choosing English in the list turns every window back, hidden ones too, and asks the
// owner to re-caption.
TEST_F(SettingsForm, LiveSwitchReachesHiddenDialogs) {
  Install("de", "de");
  Install("en", "en");
  TsettingsForm form(nullptr, {}, Dir(), German);
  TAboutForm about(nullptr, std::make_shared<TFakeDesktop>());
  Tmpegsettings mp3;
  Deliver();
  ASSERT_FALSE(about.isVisible());
  EXPECT_EQ(about.Form()->closeButton->text(), "Schließen");
  EXPECT_EQ(mp3.windowTitle(), "MPEG-Layer-3-Einstellungen");
  EXPECT_EQ(form.Form()->backColor->itemText(1), "Schwarz");
  // Counts calls of OnLanguageChange, which the switch must make once.
  int recaptions = 0;
  form.OnLanguageChange = [&] { ++recaptions; };

  Choose(form.Form()->LangBox, "en");
  Deliver();
  EXPECT_EQ(recaptions, 1);
  EXPECT_EQ(about.Form()->closeButton->text(), "Close");
  EXPECT_EQ(about.Form()->GroupBox1->title(), "  Program's Information  ");
  EXPECT_EQ(mp3.windowTitle(), "MPEG Layer3 Settings");
  EXPECT_EQ(form.Form()->PageControl1->tabText(2), "Colors");
  EXPECT_EQ(form.Form()->backColor->itemText(1), "Black");
  EXPECT_EQ(Msg("waveview.savechanges", "x"), "Would you like to save changes?");
  // The list's choice is stored by the owner at its end, not here.
  EXPECT_EQ(Settings.language, "de");
  EXPECT_EQ(form.SelectedLanguage(), "en");
}

// The English file installed as ar_SA gives a right-to-left code; the direction is set when the
// form is built and a later switch to German does not undo it.
TEST_F(SettingsForm, RightToLeftOnlyAtCreation) {
  Install("ar_SA", "en");
  Install("de", "de");
  Settings.language = "ar_SA";
  TsettingsForm form(nullptr, {}, Dir(), German);
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
  form.show();
  Deliver();
  // The dialog is mirrored: the OK button stands where Cancel stood.
  EXPECT_EQ(form.Form()->okButton->x(), form.width() - 208 - 75);
  EXPECT_EQ(form.Form()->LangBox->x(), form.Form()->TabSheet3->width() - 12 - 160);

  Choose(form.Form()->LangBox, "de");
  Deliver();
  EXPECT_EQ(form.windowTitle(), "Einstellungen");
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
}

TEST_F(SettingsForm, ControlsShowTheSettings) {
  Settings.updates = false;
  Settings.tempfolder = "/var/tmp/";
  Settings.backcolor = 0x0000FF;    // red, in the list
  Settings.scalecolor = 0x1E1E1E;   // not in the list
  Settings.wavecolor = DefaultColorNumber;
  TsettingsForm form(nullptr, {}, Dir(), German);
  EXPECT_FALSE(form.Form()->CheckBoxUpdates->isChecked());
  EXPECT_EQ(form.Form()->tmpedit1->text(), "/var/tmp/");
  EXPECT_TRUE(form.Form()->tmpedit1->isReadOnly());
  EXPECT_EQ(form.Form()->backColor->Selected(), 0x0000FF);
  EXPECT_EQ(form.Form()->backColor->currentText(), "Red");
  EXPECT_EQ(form.Form()->scaleColor->Selected(), 0x1E1E1E);
  EXPECT_EQ(form.Form()->scaleColor->currentIndex(), 0);  // the custom entry
  EXPECT_EQ(form.Form()->waveColor->Selected(), DefaultColorNumber);
  EXPECT_EQ(form.Form()->waveColor->currentText(), "Default");
  EXPECT_EQ(form.Form()->PageControl1->currentIndex(), 0);
}

TEST_F(SettingsForm, ChangesTakeEffectAtOnceAndStay) {
  TsettingsForm form(nullptr, {}, Dir(), German);
  // One click clears the box, so the default must be checked; Settings changes at once, without
  // OK.
  QTest::mouseClick(form.Form()->CheckBoxUpdates, Qt::LeftButton);
  EXPECT_FALSE(Settings.updates);

  // The owner is told of each colour once it is in Settings.
  std::vector<std::array<int32_t, 3>> told;
  form.OnColorsChange = [&](const TViewColors& Colors) {
    // Handed over once Settings holds them too.
    EXPECT_EQ(ViewColorsOf(Settings), Colors);
    told.push_back({Colors.Back, Colors.Scale, Colors.Wave});
  };
  const int32_t wave = Settings.wavecolor;
  Choose(form.Form()->backColor, "Navy");
  EXPECT_EQ(Settings.backcolor, 0x800000);
  ASSERT_EQ(told.size(), 1u);
  // Only the back colour changed: scale is still the default and wave is what it was before.
  EXPECT_EQ(told.back(), (std::array<int32_t, 3>{0x800000, DefaultSettings().scalecolor, wave}));
  Choose(form.Form()->scaleColor, "Default");
  EXPECT_EQ(Settings.scalecolor, DefaultColorNumber);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told.back()[1], DefaultColorNumber);

  // The custom entry asks for a colour; a cancelled question changes nothing.
  std::optional<TColor> answer = 0x123456;
  TColor asked = -1;
  // Replaces the custom-colour question so no real dialog opens; returning nullopt acts as a
  // cancel.
  form.Form()->waveColor->AskCustomColor = [&](QWidget*, TColor Current) {
    asked = Current;
    return answer;
  };
  // The wave colour's default is outside the list, so the question starts from the stored value.
  Choose(form.Form()->waveColor, "Custom...");
  EXPECT_EQ(asked, DefaultSettings().wavecolor);  // the stored colour is not in the list
  EXPECT_EQ(Settings.wavecolor, 0x123456);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told.back()[2], 0x123456);
  Choose(form.Form()->waveColor, "Lime");
  // A cancelled question puts the box back on its previous entry, Lime, and leaves Settings as it
  // was.
  answer = std::nullopt;
  Choose(form.Form()->waveColor, "Custom...");
  EXPECT_EQ(form.Form()->waveColor->currentText(), "Lime");
  EXPECT_EQ(Settings.wavecolor, 0x00FF00);

  // Cancel and OK close and undo nothing.
  form.show();
  QTest::mouseClick(form.Form()->cancelButton, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Settings.wavecolor, 0x00FF00);
  EXPECT_EQ(Settings.backcolor, 0x800000);
  form.show();
  QTest::mouseClick(form.Form()->okButton, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(Settings.updates);
}

// Enter presses the button that has the focus.
TEST_F(SettingsForm, EnterPressesTheFocusedButton) {
  TsettingsForm form(nullptr, {}, Dir(), German);
  // Each button closes the form, so it is shown and activated again on each pass; key events go to
  // the focused widget only once the window is active.
  for (QPushButton* button : {form.Form()->okButton, form.Form()->cancelButton}) {
    SCOPED_TRACE(button->objectName().toStdString());
    QSignalSpy clicked(button, &QPushButton::clicked);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(form.isVisible());
  }
  // The folder's button too: it asks for a folder, and the dialog stays.
  bool asked = false;
  // Replaces the folder question so no real dialog opens; an empty answer stands for a cancel.
  form.SelectFolder = [&](QWidget*, const QString&) {
    asked = true;
    return QString();
  };
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // The browse button is on page 1, and a widget on a hidden page cannot take focus.
  form.Form()->PageControl1->setCurrentIndex(1);
  form.Form()->browseSpeedButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form.Form()->browseSpeedButton, Qt::Key_Return);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(SettingsForm, BrowseSetsTheTemporaryFolder) {
  TsettingsForm form(nullptr, {}, Dir(), German);
  const QString before = Settings.tempfolder;
  QString caption;
  QString answer;
  form.SelectFolder = [&](QWidget*, const QString& Caption) {
    caption = Caption;
    return answer;
  };
  // The empty answer is a cancel: the stored folder and the read-only field stay unchanged.
  QTest::mouseClick(form.Form()->browseSpeedButton, Qt::LeftButton);  // cancelled
  EXPECT_EQ(caption, "Select a folder for temporary files:");
  EXPECT_EQ(Settings.tempfolder, before);
  EXPECT_EQ(form.Form()->tmpedit1->text(), before);

  answer = "/srv/scratch";
  // Calls the click handler directly; it behaves as the mouse click above.
  form.browseSpeedButtonClick();
  EXPECT_EQ(Settings.tempfolder, "/srv/scratch");
  EXPECT_EQ(form.Form()->tmpedit1->text(), "/srv/scratch");
}

// Every caption of every form fits its control at the form's font, in English and in
// German.
TEST_F(SettingsForm, TextsFitInEveryLanguage) {
  Install("de", "de");
  Install("en", "en");
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    // The stored language is set before the forms are built, so each pass opens them in that
    // language whatever the system language is.
    Settings.language = language;
    TsettingsForm form(nullptr, {}, Dir(), German);
    TAboutForm about(nullptr, std::make_shared<TFakeDesktop>());
    Tfilterform effect;
    TPropertiesForm properties;
    Tmpegsettings mp3;
    Deliver();
    // Forms laid out in an 11-pixel font are checked at that size; the about and properties forms
    // use the helper's own default.
    ExpectTextsFit(&form, 11);
    for (int page = 0; page < form.Form()->PageControl1->count(); ++page) {
      EXPECT_FALSE(form.Form()->PageControl1->tabText(page).isEmpty());
    }
    ExpectTextsFit(&about);
    ExpectTextsFit(&effect, 11);
    ExpectTextsFit(&properties);
    ExpectTextsFit(&mp3, 11);
  }
}
