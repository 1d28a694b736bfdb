// A desktop that records what the dialogs and launchers ask of it, in order.
#pragma once

#include <QString>
#include <QUrl>
#include <vector>

#include "desktop/desktop.h"

class TFakeDesktop : public TDesktop {
public:
  struct TMessage {
    QString Text;
    QString Caption;
    TDesktopIcon Icon;
  };
  std::vector<TMessage> Messages;
  std::vector<QUrl> Urls;
  std::vector<QString> Log;  // "message" and "url", in the order they came
  bool HasViewer = true;     // what OpenUrl answers: whether the desktop had a program for it

  void ShowMessage(const QString& Text, const QString& Caption, TDesktopIcon Icon) override {
    Messages.push_back({Text, Caption, Icon});
    Log.push_back(QStringLiteral("message"));
  }
  bool OpenUrl(const QUrl& Url) override {
    Urls.push_back(Url);
    Log.push_back(QStringLiteral("url"));
    return HasViewer;
  }
};
