// The real message boxes of the update check, answered by a timer while they run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "update/checkpad5.h"

namespace {

// Calls Act with the box once it is the modal widget.
void WhenBoxOpens(std::function<void(QMessageBox*)> Act) {
  // ConfirmYesNo blocks in the box's modal loop, so this timer, firing every 10 ms inside that
  // loop, is the only way to answer. It stops and deletes itself on the first hit, so Act runs
  // once.
  auto* timer = new QTimer();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, Act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The active modal widget can exist before it is shown, so the timer waits until the box is
    // visible.
    if (!box || !box->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    Act(box);
  });
  timer->start();
}

}  // namespace

TEST(VersionCheckDialogs, ShowReceivedTextAsPlainText) {
  QWidget parent;
  TQtVersionCheckDialogs dialogs(&parent);
  // The markup must be shown literally, which proves the received text is not rendered as HTML.
  const QString text = QStringLiteral("There is a new version <b>9</b><img src=x> of this program");
  QString shown;
  Qt::TextFormat format = Qt::AutoText;
  int buttons = 0;
  WhenBoxOpens([&](QMessageBox* box) {
    shown = box->text();
    format = box->textFormat();
    buttons = static_cast<int>(box->buttons().size());
    // The click closes the box, and ConfirmYesNo returns true.
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(dialogs.ConfirmYesNo(text));
  EXPECT_EQ(shown, text);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(buttons, 2);

  WhenBoxOpens([&](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
  EXPECT_FALSE(dialogs.ConfirmYesNo(text));

  WhenBoxOpens([&](QMessageBox* box) {
    shown = box->text();
    format = box->textFormat();
    EXPECT_EQ(box->buttons().size(), 1);
    box->button(QMessageBox::Ok)->click();
  });
  dialogs.ConfirmOk(QStringLiteral("<i>latest</i>"));
  EXPECT_EQ(shown, QStringLiteral("<i>latest</i>"));
  EXPECT_EQ(format, Qt::PlainText);
}

TEST(VersionCheckDialogs, AParentDestroyedWhileTheBoxIsOpenCountsAsNo) {
  auto* parent = new QWidget();
  TQtVersionCheckDialogs dialogs(parent);
  // Deleting the parent while the box's loop runs makes ConfirmYesNo return false instead of Yes.
  WhenBoxOpens([&](QMessageBox*) { delete parent; });
  EXPECT_FALSE(dialogs.ConfirmYesNo(QStringLiteral("question")));
  // Later boxes have no parent and still work.
  WhenBoxOpens([&](QMessageBox* box) {
    EXPECT_EQ(box->parentWidget(), nullptr);
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(dialogs.ConfirmYesNo(QStringLiteral("question")));
}
