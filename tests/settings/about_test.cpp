/*
 * Checks the About dialog: the version label is fixed when the dialog is made, the three icons
 * keep their logical sizes, the two links reach the fake desktop or raise CheckUpdatesRequested,
 * the fixed form fits its texts, and its widgets mirror in right-to-left layouts. Each test makes
 * its own dialog, and the version tests put the message catalogue back to none after using it.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include "desktop/utils.h"
#include "dialogs/about.h"
#include "engine/messages.h"
#include "fake_desktop.h"
#include "form_fit.h"
#include "ui_about.h"

TEST(About, VersionLabelIsSetAtCreation) {
  auto desktop = std::make_shared<TFakeDesktop>();
  TAboutForm about(nullptr, desktop, "1.2.3.4");
  const QString text = about.Form()->versionLabel->text();
  // Only an x86_64 build can be checked for its exact "(x64)" suffix; any other build is checked
  // for the prefix alone.
  if (QSysInfo::buildCpuArchitecture() == "x86_64") {
    EXPECT_EQ(text, "Product Version: 1.2.3.4 (x64)");
  }
  EXPECT_TRUE(text.startsWith("Product Version: 1.2.3.4 ("));
  // Not refreshed by a second showing, nor by a catalogue installed without a switch of
  // the language.
  SetMessageCatalog(std::make_shared<TMessageCatalog>(TMessageCatalog{{"about.about_prod_version", "Version: "}}));
  about.show();
  about.closeButtonClick();
  about.show();
  SetMessageCatalog(nullptr);
  EXPECT_EQ(about.Form()->versionLabel->text(), text);

  // By default the version of the build, in the language current at creation.
  SetMessageCatalog(std::make_shared<TMessageCatalog>(TMessageCatalog{{"about.about_prod_version", "Version: "}}));
  // With no version given, the build's SONVARIX_VERSION is used, and the catalogue current at
  // creation decides the prefix, so removing it afterwards leaves "Version: " in place.
  TAboutForm built(nullptr, desktop);
  SetMessageCatalog(nullptr);
  EXPECT_TRUE(built.Form()->versionLabel->text().startsWith(QStringLiteral("Version: " SONVARIX_VERSION " (")));
}

TEST(About, IconsAtTheirLogicalSizes) {
  TAboutForm about(nullptr, std::make_shared<TFakeDesktop>());
  struct Case {
    QLabel* image;
    QSize size;
  } cases[] = {{about.Form()->Image1, {64, 64}}, {about.Form()->Image2, {16, 16}}, {about.Form()->Image3, {16, 16}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image->objectName().toStdString());
    const QPixmap pixmap = c.image->pixmap();
    ASSERT_FALSE(pixmap.isNull());
    // deviceIndependentSize divides by the pixmap's device pixel ratio, so a high-DPI pixmap still
    // compares as 64x64 or 16x16.
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), c.size);
    EXPECT_EQ(c.image->size(), c.size);
    // Drawn, not blank.
    const QImage image = pixmap.toImage();
    // A blank pixmap would have the same colour at its centre and at its corner.
    EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), image.pixel(0, 0));
  }
}

TEST(About, LinksAndClose) {
  auto desktop = std::make_shared<TFakeDesktop>();
  TAboutForm about(nullptr, desktop);
  QSignalSpy checks(&about, &TAboutForm::CheckUpdatesRequested);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));

  QTest::mouseClick(about.Form()->infolinkLabel, Qt::LeftButton);
  // The fake desktop records each URL it is asked to open; the info link opens only the product
  // page and starts no update check.
  EXPECT_EQ(desktop->Urls, std::vector<QUrl>{QUrl(ProductPageUrl())});
  EXPECT_EQ(checks.count(), 0);

  QTest::mouseClick(about.Form()->updatesLabel, Qt::LeftButton);
  EXPECT_EQ(checks.count(), 1);
  EXPECT_TRUE(about.isVisible());  // the check runs in the background
  // The updates link opens no URL, so the count stays at one.
  EXPECT_EQ(desktop->Urls.size(), 1u);

  for (QLabel* link : {about.Form()->infolinkLabel, about.Form()->updatesLabel}) {
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
  }

  QTest::mouseClick(about.Form()->closeButton, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  // Close only hides the dialog, so the same object can be shown again, and it stays modeless.
  about.show();  // the same dialog again
  EXPECT_TRUE(about.isVisible());
  EXPECT_FALSE(about.isModal());
}

TEST(About, FormAndEveryTextFits) {
  // A version wider than the build's, with two-digit and four-digit fields.
  TAboutForm about(nullptr, std::make_shared<TFakeDesktop>(), "10.10.100.1000");
  EXPECT_EQ(about.windowTitle(), "About Sonvarix");
  EXPECT_EQ(about.size(), QSize(496, 251));
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  EXPECT_EQ(about.Form()->GroupBox1->title(), "  Program's Information  ");
  EXPECT_EQ(about.font().family(), "Tahoma");
  EXPECT_EQ(about.font().pixelSize(), 11);
  EXPECT_EQ(about.Form()->productnameLabel->font().family(), "Verdana");
  EXPECT_EQ(about.Form()->productnameLabel->font().pixelSize(), 19);
  ExpectTextsFit(&about);
  // No text runs past the right edge of its group box or panel.
  for (QLabel* label : about.findChildren<QLabel*>()) {
    EXPECT_LE(label->geometry().right(), label->parentWidget()->width()) << label->objectName().toStdString();
  }
}

TEST(About, RightToLeftMirrors) {
  TAboutForm about(nullptr, std::make_shared<TFakeDesktop>());
  auto* ui = about.Form();
  const int infoWidth = ui->infolinkLabel->width();
  about.setLayoutDirection(Qt::RightToLeft);
  // A mirrored x is the parent's width minus left minus width: the close button gives 496 - 389 -
  // 97 = 10, and Image1 gives 496 - 12 - 64 = 420.
  EXPECT_EQ(ui->closeButton->x(), 496 - 389 - 97);
  EXPECT_EQ(ui->infolinkLabel->x(), 473 - 49 - infoWidth);
  EXPECT_EQ(ui->Image1->x(), 496 - 12 - 64);
  // Switching back restores the designed positions, 389 and 49.
  about.setLayoutDirection(Qt::LeftToRight);
  EXPECT_EQ(ui->closeButton->x(), 389);
  EXPECT_EQ(ui->infolinkLabel->x(), 49);
}
