// The settings dialog as the main window owns it: the Settings command, the interface
// language reaching every window, the colours and the temporary folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/userdialogs.h"
#include "dialogs/about.h"
#include "dialogs/fileproperties.h"
#include "dialogs/mpegsettings.h"
#include "engine/messages.h"
#include "i18n/translations.h"
#include "settings/colorbox.h"
#include "settings/settform.h"
#include "settings/settings.h"
#include "ui_mainform.h"
#include "ui_mpegsettings.h"
#include "ui_settform.h"
#include "view/viewcolors.h"
#include "view/vumeter.h"
#include "view/waveview.h"
#include "window_support.h"

namespace {

const QString ShippedLanguages = QStringLiteral(SONVARIX_FIXTURES "/../../languages");

class SettingsWindow : public ::testing::Test {
protected:
  void TearDown() override {
    SetMessageCatalog(nullptr);
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QCoreApplication::processEvents();
  }
  // A second of quiet stereo audio.
  QString QuietFile() {
    const std::string name = F.Files.File("quiet.wav");
    WriteWav(name, 2, 44100, std::vector<int16_t>(2 * 44100, 0));
    return QString::fromStdString(name);
  }
  // The settings dialog of the window Start made.
  TsettingsForm& SettingsForm() { return *Probe(*F.Window).SettingsForm(); }
  static void Choose(QComboBox* Box, const QString& Text) {
    Box->setCurrentIndex(Box->findText(Text));
    Q_EMIT Box->activated(Box->currentIndex());
  }

  TWindowFixture F;
};

int CountPixels(const QImage& Image, QRgb Color) {
  int count = 0;
  for (int y = 0; y < Image.height(); ++y) {
    for (int x = 0; x < Image.width(); ++x) count += Image.pixel(x, y) == Color;
  }
  return count;
}

}  // namespace

TEST_F(SettingsWindow, SettingsCommandShowsTheDialogWithoutBlocking) {
  Tmainform& window = F.Start();
  const QPointer<TsettingsForm> settingsForm = Probe(window).SettingsForm();
  ASSERT_NE(settingsForm, nullptr);
  EXPECT_EQ(settingsForm->parentWidget(), &window);
  EXPECT_FALSE(settingsForm->isVisible());
  Probe(window).Form()->settingsAction->trigger();
  EXPECT_TRUE(settingsForm->isVisible());
  EXPECT_FALSE(settingsForm->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  F.Stop();
  EXPECT_EQ(settingsForm, nullptr);
}

// German, then the built-in English again: the menus, the hidden settings dialog and the
// messages follow; the caption and the shortcuts that follow the play state stay.
TEST_F(SettingsWindow, LanguageReachesEveryWindowLive) {
  Tmainform& window = F.Start();
  Probe(window).Form()->playAction->setShortcut(QKeySequence());
  Probe(window).Form()->stopAction->setShortcut(QKeySequence(Qt::Key_Space));
  const QString caption = window.windowTitle();
  ASSERT_FALSE(SettingsForm().isVisible());

  ASSERT_TRUE(SetDefaultLang("de", ShippedLanguages));
  QCoreApplication::processEvents();
  EXPECT_EQ(Probe(window).Form()->FileMenu->title(), "Datei");
  EXPECT_EQ(Probe(window).Form()->openAction->text(), "Öffnen");
  EXPECT_EQ(Probe(window).Form()->VolumeBar->toolTip(), "Wiedergabelautstärke");
  EXPECT_EQ(SettingsForm().Form()->GroupBox1->title(), "  Temporärer Ordner  ");
  EXPECT_EQ(Msg("main.existoverwrite", "This file already exists. Overwrite?"),
            "Diese Datei existiert bereits. Überschreiben?");
  EXPECT_EQ(Probe(window).OpenDialog().Title, "Öffnen");
  EXPECT_EQ(Probe(window).SaveDialog().Title, "Speichern unter");
  EXPECT_EQ(QtNameFilters(Probe(window).OpenDialog().Filter),
            QStringList({"Unterstützte Formate (*.mp3 *.wav *.wma *.aif *.aiff)", "MP3-Datei (*.mp3)",
                         "WAV-Dateien (*.wav)", "WMA-Dateien (*.wma)", "AIFF-Dateien (*.aif *.aiff)"}));

  ASSERT_TRUE(SetDefaultLang("en", ShippedLanguages));
  QCoreApplication::processEvents();
  EXPECT_EQ(Probe(window).Form()->FileMenu->title(), "File");
  EXPECT_EQ(Probe(window).Form()->openAction->text(), "Open");
  EXPECT_EQ(Probe(window).OpenDialog().Title, "Open");
  EXPECT_EQ(Probe(window).SaveDialog().Title, "Save As");
  EXPECT_EQ(QtNameFilters(Probe(window).OpenDialog().Filter).front(),
            "Supported Formats (*.mp3 *.wav *.wma *.aif *.aiff)");
  EXPECT_EQ(SettingsForm().Form()->GroupBox1->title(), "  Temporary Folder  ");
  EXPECT_EQ(window.windowTitle(), caption);
  EXPECT_EQ(Probe(window).Form()->playAction->shortcut(), QKeySequence());
  EXPECT_EQ(Probe(window).Form()->stopAction->shortcut(), QKeySequence(Qt::Key_Space));
}

// With a document loaded and every window of the program open, the switch reaches the
// texts of each at once, and English brings them back: the caption, the status bar, the
// menus, About's version line, the facts of File Properties and the settings dialog.
TEST_F(SettingsWindow, LanguageReachesEveryOpenWindowLive) {
  Tmainform& window = F.Start();
  window.show();
  F.Open(QuietFile());
  Ui::mainform& f = *Probe(window).Form();
  f.CUpdateAction->trigger();  // About
  f.propertiesAction->trigger();
  f.settingsAction->trigger();
  ASSERT_TRUE(Probe(window).AboutForm()->isVisible());
  ASSERT_TRUE(Probe(window).PropertiesForm()->isVisible());
  ASSERT_TRUE(SettingsForm().isVisible());
  const auto texts = [&] {
    QStringList all{window.windowTitle(), f.EditMenu->title()};
    for (int i = 0; i < 4; ++i) all << Probe(window).StatusPanel(i)->text();
    all << Probe(window).AboutForm()->findChild<QLabel*>("versionLabel")->text().section(' ', 0, -3);
    all << Probe(window).PropertiesForm()->findChild<QTreeWidget*>("LV")->topLevelItem(7)->text(1);
    all << SettingsForm().Form()->GroupBox1->title();
    return all;
  };
  const QStringList english = texts();
  ASSERT_EQ(english, QStringList({"quiet.wav - Sonvarix", "Edit", "Format: 44100 Hz, 2 Ch.",
                                  "Cursor Position: 000:00.000", "Max. Amplitude: -90 dB", "Duration: 0:00:01.000",
                                  "Product Version:", "176,400 bytes", "  Temporary Folder  "}));
  ASSERT_TRUE(SetDefaultLang("de", ShippedLanguages));
  QCoreApplication::processEvents();
  EXPECT_EQ(texts(), QStringList({"quiet.wav - Sonvarix", "Bearbeiten", "Format: 44100 Hz, 2 Ch.",
                                  "Cursorposition: 000:00.000", "Max. Amplitude: -90 dB", "Dauer: 0:00:01.000",
                                  "Produktversion:", "176,400 Bytes", "  Temporärer Ordner  "}));
  ASSERT_TRUE(SetDefaultLang("en", ShippedLanguages));
  QCoreApplication::processEvents();
  EXPECT_EQ(texts(), english);
}

namespace {

// The texts of the buttons of the question a close with unsaved changes asks, read while
// the box is shown; Escape answers it.
QStringList QuestionButtons() {
  QStringList texts;
  QTimer::singleShot(0, [&texts] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QMessageBox::StandardButton button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
      texts << (box->button(button) ? box->button(button)->text() : QString());
    }
    box->reject();
  });
  TQtUserDialogs dialogs;
  dialogs.MessageDlg(nullptr, QStringLiteral("?"), TMsgKind::Confirmation, TMsgButtons::YesNoCancel);
  return texts;
}

}  // namespace

// Qt's own texts follow the language too: the standard buttons and the key names in the
// menus; English again brings Qt's English back.
TEST_F(SettingsWindow, QtTextsFollowTheLanguage) {
  Tmainform& window = F.Start();
  const auto shortcut = [&] {
    return Probe(window).Form()->deleteAction->shortcut().toString(QKeySequence::NativeText);
  };
  Probe(window).Form()->deleteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  ASSERT_TRUE(SetDefaultLang("de", ShippedLanguages));
  QCoreApplication::processEvents();
  EXPECT_EQ(QuestionButtons(), QStringList({"&Ja", "&Nein", "Abbrechen"}));
  EXPECT_EQ(shortcut(), "Strg+Entf");
  EXPECT_EQ(QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText), "Leertaste");

  ASSERT_TRUE(SetDefaultLang("en", ShippedLanguages));
  QCoreApplication::processEvents();
  EXPECT_EQ(QuestionButtons(), QStringList({"&Yes", "&No", "Cancel"}));
  EXPECT_EQ(shortcut(), "Ctrl+Del");
}

// A language chosen in the list re-captions the window: the program's name alone, or
// with the loaded file's name.
TEST_F(SettingsWindow, LanguageChoiceRecaptionsTheWindow) {
  Tmainform& window = F.Start();
  window.setWindowTitle("before");
  SettingsForm().LangBoxChange();
  EXPECT_EQ(window.windowTitle(), "Sonvarix");
  F.Open(QuietFile());
  window.setWindowTitle("before");
  SettingsForm().LangBoxChange();
  EXPECT_EQ(window.windowTitle(), "quiet.wav - Sonvarix");
}

TEST_F(SettingsWindow, ColourShowsAtTheNextFullRender) {
  Tmainform& window = F.Start();
  F.Open(QuietFile());
  TWaveView& view = *Probe(window).WaveView();
  const QRgb red = qRgb(255, 0, 0);
  const QRgb lime = qRgb(0, 255, 0);
  view.Repaint();
  ASSERT_EQ(CountPixels(view.Composite(), red), 0);
  ASSERT_EQ(CountPixels(view.Composite(), lime), 0);

  Choose(SettingsForm().Form()->backColor, "Red");
  Choose(SettingsForm().Form()->scaleColor, "Lime");
  EXPECT_EQ(CountPixels(view.Composite(), red), 0);  // the dialog does not repaint
  view.Repaint();
  const int area = view.Composite().width() * view.Composite().height();
  EXPECT_GT(CountPixels(view.Composite(), red), area / 2);   // the wave area
  EXPECT_GT(CountPixels(view.Composite(), lime), area / 50);  // the ruler and the scale
  EXPECT_EQ(Settings.backcolor, 0x0000FF);

  // The default entry draws the view's own default colour.
  Choose(SettingsForm().Form()->backColor, "Default");
  view.Repaint();
  EXPECT_EQ(CountPixels(view.Composite(), red), 0);
  EXPECT_GT(CountPixels(view.Composite(), ViewRgbOf({}).Back), area / 2);
}

TEST_F(SettingsWindow, ChosenTemporaryFolderReceivesTheNextSnapshots) {
  Tmainform& window = F.Start();
  TTestDir chosen;
  SettingsForm().SelectFolder = [&](QWidget*, const QString&) { return QString::fromStdString(chosen.Path()); };
  SettingsForm().browseSpeedButtonClick();
  EXPECT_EQ(Settings.tempfolder.toStdString(), chosen.Path());
  F.Open(QuietFile());
  EXPECT_FALSE(SnapshotFiles(chosen.Path()).empty());
  EXPECT_TRUE(SnapshotFiles(F.Temp.Path()).empty());
  window.close();
}

// A right-to-left language mirrors the menus and dialogs, never the wave, its scroll bar
// or the level meter.
TEST_F(SettingsWindow, RightToLeftSparesTheWave) {
  Tmainform& window = F.Start();
  SetLanguageDirection("he");
  QCoreApplication::processEvents();
  EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(window.menuBar()->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(Probe(window).Form()->FileMenu->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(SettingsForm().layoutDirection(), Qt::RightToLeft);
  // The MP3 settings too: its OK button stands at the left.
  Tmpegsettings& mp3 = F.Composition->Mp3Dialog();
  EXPECT_EQ(mp3.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(mp3.Form()->okButton->x(), mp3.width() - 232 - mp3.Form()->okButton->width());
  EXPECT_EQ(Probe(window).WaveView()->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(Probe(window).Form()->Scroll->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(Probe(window).Form()->VUMeter1->layoutDirection(), Qt::LeftToRight);
}

// The language chosen in the list is stored at shut-down; none chosen keeps the stored one.
TEST_F(SettingsWindow, LanguageStoredAtShutDown) {
  F.Store("language", "fr");
  F.Start();
  F.Stop();
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Tolvenrack", "Sonvarix");
  EXPECT_EQ(store.value("Settings/language").toString(), "fr");

  F.Start();
  SettingsForm().Form()->LangBox->addItem("de");
  SettingsForm().Form()->LangBox->setCurrentIndex(0);
  F.Stop();
  store.sync();
  EXPECT_EQ(store.value("Settings/language").toString(), "de");
}

// The window's captions are shown whole in German too, at the design and the minimum size.
TEST_F(SettingsWindow, GermanCaptionsFit) {
  Tmainform& window = F.Start();
  ASSERT_TRUE(SetDefaultLang("de", ShippedLanguages));
  window.show();
  F.Open(QuietFile());
  for (const QSize size : {QSize(801, 507), QSize(510, 320)}) {
    window.resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(Probe(window).Form()->SelectionBox->title(), "  Auswahl  ");
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      if (label->parent() == window.statusBar() && size.width() < 801) continue;
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
          << label->objectName().toStdString() << " at " << size.width();
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
      if (!button->isVisible() || button->text().isEmpty()) continue;
      EXPECT_LE(button->sizeHint().width(), button->width()) << button->objectName().toStdString();
    }
    for (QGroupBox* box : window.findChildren<QGroupBox*>()) {
      EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width()) << box->objectName().toStdString();
    }
  }
}
