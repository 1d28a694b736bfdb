#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <limits>

#include "filterform.h"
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
      {10, 100, 50, "-", 10},    // a sign alone reads as 0, then limited
      {-10, 100, 50, "-5", -5},
      {-10, 100, 50, "-50", -10},
      {0, 100, 95, "+42", 42},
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

// Neither button is the default or the cancel button: Enter and Escape leave the
// dialog open, and only the buttons close it.
TEST(Filterform, NoDefaultButtonNoCloseBox) {
  Tfilterform dialog;
  auto* ui = dialog.Form();
  EXPECT_FALSE(ui->OkButton->isDefault());
  EXPECT_FALSE(ui->OkButton->autoDefault());
  EXPECT_FALSE(ui->CancelButton->isDefault());
  EXPECT_FALSE(ui->CancelButton->autoDefault());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(dialog.size(), QSize(323, 76));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

  bool stillOpen = false;
  QTimer::singleShot(0, &dialog, [&] {
    QTest::keyClick(ui->ValueEdit, Qt::Key_Return);
    QTest::keyClick(ui->ValueEdit, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    stillOpen = dialog.isVisible();
    ui->CancelButton->click();
  });
  EXPECT_EQ(dialog.AskValue("Silence Duration", "Silence (ms)", 0, 0, 500), std::nullopt);
  EXPECT_TRUE(stillOpen);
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
