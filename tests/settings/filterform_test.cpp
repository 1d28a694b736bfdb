#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <limits>
#include <optional>
#include <vector>

#include "dialogs/filterform.h"
#include "form_fit.h"
#include "ui_filterform.h"

namespace {

constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t IntMax = std::numeric_limits<int32_t>::max();

// Shows the dialog as the window does, types Typed into the value (replacing it), then
// presses OK; the value read back, or none.
std::optional<int32_t> TypeAndOk(Tfilterform& Dialog, int32_t Min, int32_t Max, int32_t Value, const QString& Typed) {
  QTimer::singleShot(0, &Dialog, [&] {
    TSpinEdit* edit = Dialog.Form()->ValueEdit;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, Typed);
    Dialog.Form()->OkButton->click();  // as its accelerator does: the focus stays in the edit
  });
  return Dialog.AskValue("Amplify", "Amplify (%)", Min, Max, Value);
}

}  // namespace

TEST(Filterform, ValueRuleTable) {
  struct Case {
    int32_t min, max, value;
    int steps;  // then stepped up (positive) or down
    int32_t expected;
  } cases[] = {
      {0, 0, 500, 0, 500},           // no limit: the silence length
      {0, 0, -7, 0, -7},             // negative numbers too
      {0, 0, IntMin, 0, IntMin},
      {0, 0, IntMax - 1, 5, IntMax}, // stepping stops at the 32-bit limit
      {0, 100, 95, 0, 95},
      {0, 100, 150, 0, 100},         // an assigned value is limited
      {0, 100, -5, 0, 0},
      {0, 100, 95, 10, 100},         // stepping stops at the limits
      {0, 100, 3, -10, 0},
      {0, 200, 101, 1, 102},
      {10, 10, 500, 0, 500},         // the maximum not above the minimum: no limit
      {5, 1, -3, 0, -3},
  };
  Tfilterform dialog;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " value " << c.value << " steps " << c.steps);
    dialog.setproperties("Title", "Name", c.min, c.max, c.value);
    dialog.Form()->ValueEdit->stepBy(c.steps);
    EXPECT_EQ(dialog.Value(), c.expected);
  }
}

TEST(Filterform, TypedValuesTable) {
  struct Case {
    int32_t min, max, value;
    const char* typed;
    int32_t expected;
  } cases[] = {
      {0, 100, 95, "150", 100},  // taken and brought to the limit
      {10, 100, 50, "5", 10},
      {0, 100, 95, "42", 42},
      {0, 0, 500, "-2147483648", IntMin},
      {0, 0, 500, "2147483647", IntMax},
      {0, 0, 500, "2147483648", 214748364},  // the digit beyond the 32-bit range is refused
      {0, 0, 500, "0", 0},
      // A minus is taken and the number brought to the limit, never read without its
      // sign: Amplify's 0..200 and Normalization's 0..100.
      {0, 200, 100, "-50", 0},
      {0, 100, 95, "-7", 0},
      {10, 100, 50, "-50", 10},  // a minimum above 0 too
      {10, 100, 50, "-", 50},    // a sign alone is no number: the value stays
      {-10, 100, 50, "-5", -5},
      {-10, 100, 50, "-50", -10},
      {0, 100, 95, "+42", 42},
      // A blank value is no number either: OK takes the value the edit held, for each
      // of the program's uses (Amplify up and down, Normalization, Silence).
      {0, 200, 101, "\b", 101},
      {0, 200, 10, "\b", 10},
      {0, 100, 95, "\b", 95},
      {0, 0, 500, "\b", 500},
      {0, 0, 500, "-", 500},
      {0, 100, 95, "\b0", 0},  // unless 0 is typed
  };
  Tfilterform dialog;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(TypeAndOk(dialog, c.min, c.max, c.value, c.typed), std::optional<int32_t>(c.expected));
  }
}

// Cancel gives nothing back, whatever was typed; the next use starts from its own
// properties.
TEST(Filterform, CancelGivesNothing) {
  Tfilterform dialog;
  QTimer::singleShot(0, &dialog, [&] {
    dialog.Form()->ValueEdit->selectAll();
    QTest::keyClicks(dialog.Form()->ValueEdit, "42");
    dialog.Form()->CancelButton->click();
  });
  EXPECT_EQ(dialog.AskValue("Normalization Settings", "Normalization (%)", 0, 100, 95), std::nullopt);
  QTimer::singleShot(0, &dialog, [&] { dialog.Form()->CancelButton->click(); });
  dialog.setproperties("Normalization Settings", "Normalization (%)", 0, 100, 95);
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(dialog.Value(), 95);
  QTimer::singleShot(0, &dialog, [&] { dialog.Form()->OkButton->click(); });
  EXPECT_EQ(dialog.ShowModal(), mrOK);
}

// The dialog is worked from the keyboard: it opens in its value with the text selected,
// Enter presses the focused button (OK from the value), Escape cancels. Keys go where
// the focus is, as a user's do.
TEST(Filterform, TheKeyboardWorksTheDialog) {
  struct Case {
    const char* name;
    int32_t min, max, value;
    const char* typed;               // into the focused control as the dialog opens
    std::vector<Qt::Key> keys;       // then these
    std::optional<int32_t> expected;
  } cases[] = {
      {"digits then Enter", 0, 200, 101, "150", {Qt::Key_Return}, 150},
      {"keypad Enter", 0, 100, 95, "42", {Qt::Key_Enter}, 42},
      {"Enter at once", 0, 0, 500, "", {Qt::Key_Return}, 500},
      {"blank then Enter", 0, 200, 101, "\b", {Qt::Key_Return}, 101},
      {"blank then Enter, no limits", 0, 0, 500, "\b", {Qt::Key_Return}, 500},
      {"Escape", 0, 200, 101, "150", {Qt::Key_Escape}, std::nullopt},
      {"Enter on OK", 0, 100, 95, "42", {Qt::Key_Tab, Qt::Key_Return}, 42},
      {"Space on OK", 0, 100, 95, "42", {Qt::Key_Tab, Qt::Key_Space}, 42},
      {"Enter on Cancel", 0, 100, 95, "42", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, std::nullopt},
      {"Enter back in the value", 0, 100, 95, "42", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, 42},
  };
  Tfilterform dialog;
  auto* ui = dialog.Form();
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(dialog.size(), QSize(323, 76));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool stayedOpen = false;
    QString selectedAtOpen;
    QTimer::singleShot(0, &dialog, [&] {
      EXPECT_EQ(dialog.focusWidget(), ui->ValueEdit);
      selectedAtOpen = ui->ValueEdit->findChild<QLineEdit*>()->selectedText();
      if (dialog.focusWidget()) {
        QTest::keyClicks(dialog.focusWidget(), c.typed);
        for (const Qt::Key key : c.keys) QTest::keyClick(dialog.focusWidget(), key);
      }
      stayedOpen = dialog.isVisible();
      if (stayedOpen) dialog.done(mrNone);
    });
    dialog.setproperties("Amplify", "Amplify (%)", c.min, c.max, c.value);
    const int result = dialog.ShowModal();
    EXPECT_FALSE(stayedOpen);
    EXPECT_EQ(selectedAtOpen, QString::number(c.value));
    EXPECT_EQ(result, c.expected ? mrOK : mrCancel);
    if (c.expected) {
      EXPECT_EQ(dialog.Value(), *c.expected);
    }
  }
}

TEST(Filterform, PropertiesShowAndTextsFit) {
  Tfilterform dialog;
  EXPECT_EQ(dialog.windowTitle(), "Effect");
  EXPECT_EQ(dialog.Form()->ValueName->title(), " Param Name");
  EXPECT_EQ(dialog.Value(), 1);
  EXPECT_EQ(dialog.Form()->ValueEdit->MinValue(), 1);
  EXPECT_EQ(dialog.Form()->ValueEdit->MaxValue(), 200);
  ExpectTextsFit(&dialog, 11);
  // The names the window gives the value.
  for (const char* name : {"Silence (ms)", "Normalization (%)", "Amplify (%)"}) {
    dialog.setproperties("Effect", name, 0, 0, 0);
    EXPECT_EQ(dialog.Form()->ValueName->title(), name);
    ExpectTextFits(dialog.Form()->ValueName, name, dialog.Form()->ValueName->contentsRect().width());
  }
  // The widest values fit the edit.
  for (int32_t value : {IntMin, IntMax}) {
    dialog.setproperties("Effect", "Name", 0, 0, value);
    QLineEdit* line = dialog.Form()->ValueEdit->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    ExpectTextFits(line, line->text(), line->width());
  }
}

// A right-to-left language mirrors the form: each control keeps its distance from the
// other edge.
TEST(Filterform, RightToLeftMirrors) {
  Tfilterform dialog;
  auto* ui = dialog.Form();
  dialog.setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(ui->OkButton->x(), 323 - 240 - 75);
  EXPECT_EQ(ui->ValueName->x(), 323 - 8 - 137);
  EXPECT_EQ(ui->ValueEdit->x(), 137 - 24 - 85);
  dialog.setLayoutDirection(Qt::LeftToRight);
  EXPECT_EQ(ui->OkButton->x(), 240);
  EXPECT_EQ(ui->ValueEdit->x(), 24);
}
