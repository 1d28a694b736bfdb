// The dialogs outside the main window while the interface language is switched: each
// shows its texts in the new language at once, without being opened again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "dialogs/about.h"
#include "dialogs/fileproperties.h"
#include "engine/messages.h"
#include "fake_desktop.h"
#include "i18n/translations.h"
#include "ui_about.h"
#include "ui_fileproperties.h"

namespace {

const QString ShippedLanguages = QStringLiteral(SONVARIX_FIXTURES "/../../languages");

// Leaves the built-in texts to the next test.
struct TBuiltInTextsAfterwards {
  ~TBuiltInTextsAfterwards() { SetMessageCatalog(nullptr); }
};

}  // namespace

// The shipped German, then English again, with both dialogs shown. The units of
// measurement (Hz, dB) are the same in every language.
TEST(DialogLanguage, OpenDialogsFollowASwitch) {
  TBuiltInTextsAfterwards restore;
  TAboutForm about(nullptr, std::make_shared<TFakeDesktop>(), "1.2.3.4");
  TPropertiesForm properties;
  TFileFacts facts;
  facts.SourceName = QStringLiteral("/nonexistent/take.wav");
  facts.SampleRate = 8000;
  facts.DataBytes = 400;
  facts.PeakDb = -6;
  properties.fillinfo(facts);
  about.show();
  properties.show();
  // The build's processor closes the version line: " (x64)" and the like.
  const QString version = QStringLiteral("1.2.3.4");
  const QString build = about.Form()->versionLabel->text().section(version, 1);
  ASSERT_TRUE(build.startsWith(" (")) << build.toStdString();
  const auto cell = [&](int Row, int Column) { return properties.Form()->LV->topLevelItem(Row)->text(Column); };

  struct TCase {
    const char* What;
    std::function<QString()> Text;
    QString English;
    QString German;
  };
  const TCase cases[] = {
      {"About: title", [&] { return about.windowTitle(); }, "About Sonvarix", "Über Sonvarix"},
      {"About: a link", [&] { return about.Form()->updatesLabel->text(); }, "Check updates...",
       "Nach Updates suchen..."},
      {"About: the version line", [&] { return about.Form()->versionLabel->text(); },
       "Product Version: " + version + build, "Produktversion: " + version + build},
      {"File Properties: title", [&] { return properties.windowTitle(); }, "File Properties", "Dateieigenschaften"},
      {"File Properties: the button", [&] { return properties.Form()->okButton->text(); }, "Ok", "OK"},
      {"File Properties: a caption", [&] { return cell(7, 0); }, "Decompressed size", "Dekomprimierte Größe"},
      {"File Properties: a size", [&] { return cell(7, 1); }, "400 bytes", "400 Bytes"},
      {"File Properties: the rate", [&] { return cell(1, 1); }, "8000 Hz", "8000 Hz"},
      {"File Properties: the level", [&] { return cell(8, 1); }, "-6 dB", "-6 dB"},
  };
  for (const char* language : {"de", "en"}) {
    ASSERT_TRUE(SetDefaultLang(language, ShippedLanguages));
    QCoreApplication::processEvents();
    const bool german = QString::fromLatin1(language) == "de";
    for (const TCase& c : cases) {
      EXPECT_EQ(c.Text().toStdString(), (german ? c.German : c.English).toStdString()) << c.What << ", " << language;
    }
  }
}
