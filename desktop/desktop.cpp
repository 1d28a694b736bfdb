#include "desktop/desktop.h"

#include <QDesktopServices>
#include <QMessageBox>

void TQtDesktop::ShowMessage(const QString& Text, const QString& Caption, TDesktopIcon Icon) {
  QMessageBox box(Icon == TDesktopIcon::Error ? QMessageBox::Critical : QMessageBox::Warning, Caption, QString(),
                  QMessageBox::Ok, FParent);
  box.setTextFormat(Qt::PlainText);
  // Texts may carry CR LF line breaks; a label breaks on LF alone.
  box.setText(QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  box.exec();
}

bool TQtDesktop::OpenUrl(const QUrl& Url) { return QDesktopServices::openUrl(Url); }
