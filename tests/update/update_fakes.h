// Scripted stand-ins for the update check's dialogs and browser opener.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

#include "update/checkpad5.h"

// Records every box; answers the Yes/No question with Answer.
class TFakeCheckDialogs : public TVersionCheckDialogs {
public:
  bool ConfirmYesNo(const QString& Text) override {
    Questions << Text;
    if (OnShow) OnShow();
    return Answer;
  }
  void ConfirmOk(const QString& Text) override {
    Messages << Text;
    if (OnShow) OnShow();
  }
  int Shown() const { return static_cast<int>(Questions.size() + Messages.size()); }

  bool Answer = false;
  QStringList Questions;  // Yes/No boxes, in order
  QStringList Messages;   // OK boxes, in order
  std::function<void()> OnShow;  // runs while a box is "open"
};

class TFakeUrlOpener : public TUrlOpener {
public:
  void OpenURL(const QUrl& Url) override { Opened.push_back(Url); }
  std::vector<QUrl> Opened;
};
