// What the dialogs and launchers ask of the desktop: a message box and the opening of
// a web page or local file in the user's default program. The application uses
// QMessageBox and QDesktopServices; tests record the calls. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

class QWidget;

enum class TDesktopIcon { Warning, Error };

class TDesktop {
public:
  virtual ~TDesktop() = default;
  // A modal message box with an OK button only; returns when it has been closed.
  virtual void ShowMessage(const QString& Text, const QString& Caption, TDesktopIcon Icon) = 0;
  // Hands Url to the desktop's default browser or viewer; never waits for it. False
  // when the desktop has no program for it (or could not start one).
  virtual bool OpenUrl(const QUrl& Url) = 0;
};

class TQtDesktop : public TDesktop {
public:
  // Parent: the window the message boxes belong to (may be null or go away).
  explicit TQtDesktop(QWidget* Parent = nullptr) : FParent(Parent) {}
  void ShowMessage(const QString& Text, const QString& Caption, TDesktopIcon Icon) override;
  bool OpenUrl(const QUrl& Url) override;

private:
  QPointer<QWidget> FParent;
};
