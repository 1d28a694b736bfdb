// The frames the window manager draws around the small dialogs: a title, and a close
// box only on the About dialog; Escape cancels each of them all the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "dialogs/about.h"
#include "dialogs/filterform.h"
#include "dialogs/mpegsettings.h"
#include "fake_desktop.h"
#include "ui_mpegsettings.h"

namespace {

// Sends Escape to whatever holds the keys in Dialog, as a user's key would reach it.
void PressEscape(QDialog& Dialog) {
  QTest::keyClick(Dialog.focusWidget() ? Dialog.focusWidget() : &Dialog, Qt::Key_Escape);
}

// Sets the application's layout direction for one test and puts it back afterwards.
struct TDirectionForTheTest {
  explicit TDirectionForTheTest(Qt::LayoutDirection Direction) { QApplication::setLayoutDirection(Direction); }
  ~TDirectionForTheTest() {
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QCoreApplication::processEvents();
  }
};

}  // namespace

// A dialog's frame with a title, no minimise or maximise button, and the close box only
// where the form has one.
TEST(DialogFrames, TitleAndOnlyTheCloseBoxTheFormHas) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<QDialog>()> Make;
    bool CloseBox;
    int Cancelled;  // the result Escape leaves
  };
  const TCase cases[] = {
      {"MP3 settings", [] { return std::make_unique<Tmpegsettings>(); }, false, QDialog::Rejected},
      {"effect", [] { return std::make_unique<Tfilterform>(); }, false, mrCancel},
      {"About", [] { return std::make_unique<TAboutForm>(nullptr, std::make_shared<TFakeDesktop>()); }, true,
       QDialog::Rejected},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<QDialog> dialog = c.Make();
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint | Qt::WindowShadeButtonHint));
    EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), c.CloseBox);
    // Fixed in size, so no window manager offers to maximise it.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    // Escape cancels, the modal dialogs with their Cancel result.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    PressEscape(*dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), c.Cancelled);
  }
}

// Escape while the MP3 settings are asked for: no save.
TEST(DialogFrames, EscapeCancelsTheMp3Settings) {
  Tmpegsettings dialog;
  TMp3Choices choices;
  choices.BitrateIndex = -7;
  bool shown = false;
  QTimer::singleShot(0, &dialog, [&] {
    shown = dialog.isVisible();
    PressEscape(dialog);
  });
  EXPECT_FALSE(dialog.AskMp3Settings(44100, choices));
  EXPECT_TRUE(shown);
  EXPECT_EQ(choices.BitrateIndex, -7);
}

// The MP3 settings follow the language's direction as the other dialogs do: mirrored
// when made in a right-to-left language, and at a switch while they exist.
TEST(DialogFrames, TheMp3SettingsMirror) {
  const auto expectMirrored = [](Tmpegsettings& Dialog, bool Mirrored) {
    auto* ui = Dialog.Form();
    const auto x = [&](int Left, int Width, int ParentWidth) { return Mirrored ? ParentWidth - Left - Width : Left; };
    EXPECT_EQ(ui->okButton->x(), x(232, 75, 316));
    EXPECT_EQ(ui->cancelButton->x(), x(152, 75, 316));
    EXPECT_EQ(ui->GroupBox1->x(), x(8, 297, 316));
    EXPECT_EQ(ui->modeLabel->x(), x(16, ui->modeLabel->width(), 297));
    EXPECT_EQ(ui->bitrate->x(), x(136, ui->bitrate->width(), 297));
    EXPECT_EQ(ui->Notebook3->x(), x(8, 281, 297));
    // The pages of the notebook are as wide as it.
    EXPECT_EQ(ui->vbrquality->x(), x(128, ui->vbrquality->width(), 281));
    EXPECT_EQ(ui->avgbitrate->x(), x(128, ui->avgbitrate->width(), 281));
  };
  {
    SCOPED_TRACE("made in a right-to-left language");
    TDirectionForTheTest direction(Qt::RightToLeft);
    Tmpegsettings dialog;
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
    expectMirrored(dialog, true);
    dialog.show();
    QCoreApplication::processEvents();
    expectMirrored(dialog, true);
  }
  {
    SCOPED_TRACE("a switch and back");
    Tmpegsettings dialog;
    expectMirrored(dialog, false);
    TDirectionForTheTest direction(Qt::RightToLeft);
    QCoreApplication::processEvents();
    expectMirrored(dialog, true);
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QCoreApplication::processEvents();
    expectMirrored(dialog, false);
  }
}
