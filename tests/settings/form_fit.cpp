/*
 * Measures texts in each control's own font: ExpectTextFits checks one text against a given width
 * and the control's height, and ExpectTextsFit walks a form's labels, combo boxes, buttons and
 * group boxes, asking the style for each kind's text area before calling it.
 */
#include "form_fit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <algorithm>

void ExpectTextFits(QWidget* Control, const QString& Text, int Room) {
  SCOPED_TRACE(Control->objectName().toStdString() + ": " + Text.toStdString());
  const QFontMetrics metrics(Control->font());
  // The wider of the advance and the ink's bounding box, since either can exceed the other
  // depending on the glyphs.
  const int width = std::max(metrics.horizontalAdvance(Text), metrics.boundingRect(Text).width());
  EXPECT_LE(width, Room);
  EXPECT_LE(metrics.height(), Control->height());
}

void ExpectTextsFit(QWidget* Form, int PixelSize) {
  auto fits = [&](QWidget* Control, const QString& Text, int Room) {
    // PixelSize 0, the default, skips the font-size check.
    if (PixelSize > 0) {
      EXPECT_EQ(Control->font().pixelSize(), PixelSize) << Control->objectName().toStdString();
    }
    ExpectTextFits(Control, Text, Room);
  };
  for (QLabel* label : Form->findChildren<QLabel*>()) {
    // Labels without text are skipped.
    if (!label->text().isEmpty()) fits(label, label->text(), label->contentsRect().width());
  }
  for (QComboBox* box : Form->findChildren<QComboBox*>()) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    // The label is drawn one pixel inside the edit field on each side.
    const int room =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width() - 2;
    // Every item of the list is checked, not only the one currently shown, since any of them can
    // be selected into the field.
    for (int i = 0; i < box->count(); ++i) fits(box, box->itemText(i), room);
  }
  for (QAbstractButton* button : Form->findChildren<QAbstractButton*>()) {
    // Skips buttons named with the qt_ prefix that Qt uses for its own child widgets.
    if (button->objectName().startsWith(QLatin1String("qt_"))) continue;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool isCheck = qobject_cast<QCheckBox*>(button) != nullptr;
    // Check boxes measure beside the indicator, push buttons inside their bevel, as the style lays
    // each out.
    const QRect contents = button->style()->subElementRect(
        isCheck ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
    QString shown = button->text();
    shown.remove(QLatin1Char('&'));  // the mnemonic mark is not drawn
    fits(button, shown, contents.width());
  }
  // Group titles are measured against the box's contents width.
  for (QGroupBox* group : Form->findChildren<QGroupBox*>()) fits(group, group->title(), group->contentsRect().width());
}
