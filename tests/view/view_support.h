// Shared pieces of the view tests: a view over a document made in code, with message
// boxes that answer from a script and a player on a scripted sound output.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <memory>
#include <string>
#include <vector>

#include "document_support.h"
#include "player_support.h"
#include "view/viewcolors.h"
#include "view/waveview.h"

class TScriptedDialogs : public TViewDialogs {
public:
  void ShowMessage(const std::string& Text) override { Log.push_back("message " + Text); }
  TAnswer AskYesNoCancel(const std::string& Text) override {
    Log.push_back("ask " + Text);
    return Answer;
  }
  TAnswer Answer = Cancel;
  std::vector<std::string> Log;
};

struct TViewFixture {
  // A view of Width x Height on the fixture's document, its player on Out (a fake
  // output the test drives; none: no player).
  explicit TViewFixture(int Width = 698, int Height = 250, bool WithPlayer = true,
                        TDocumentServices Services = {})
      : Doc(std::move(Services)), Dialogs(std::make_shared<TScriptedDialogs>()), Bar(Qt::Horizontal) {
    TPlayerFactory make;
    if (WithPlayer) {
      make = [this] {
        auto out = std::make_unique<FakeAudioOut>();
        Out = out.get();
        return std::make_unique<TPlayer>(std::move(out));
      };
    } else {
      make = [] { return std::unique_ptr<TPlayer>(); };
    }
    View = std::make_unique<TWaveView>(nullptr, Dialogs, make);
    View->resize(Width, Height);
    View->SetDocument(Doc.Doc.get());
    View->SetScrollBar(&Bar);
    View->OnCursor = [this](TWaveView*, uint32_t P, uint32_t Ms) {
      Events.push_back("cursor " + std::to_string(P) + " " + std::to_string(Ms));
    };
    View->OnSelect = [this](TWaveView*, uint32_t S, uint32_t E, uint32_t SMs, uint32_t EMs, bool Sel) {
      Events.push_back("select " + std::to_string(S) + " " + std::to_string(E) + " " + std::to_string(SMs) + " " +
                       std::to_string(EMs) + " " + std::to_string(Sel));
    };
    View->OnPlayStatus = [this](bool Action) { Events.push_back(Action ? "play" : "stop"); };
  }

  // Opens Samples (interleaved) as the document and shows it whole.
  void Open(uint16_t Channels, const std::vector<int16_t>& Samples, uint32_t Rate = 8000) {
    Doc.OpenSamples(Channels, Samples, Rate);
    View->AttachDocument(Doc.Doc.get());
    Events.clear();
  }

  // Mouse events as the window system delivers them, at column X of the wave area.
  void Mouse(QEvent::Type Type, int X, Qt::MouseButton Button = Qt::LeftButton) {
    const QPointF at(X, 100);
    const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
    QMouseEvent event(Type, at, View->mapToGlobal(at), Type == QEvent::MouseMove ? Qt::NoButton : Button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(View.get(), &event);
  }
  void Drag(int From, int To) {
    Mouse(QEvent::MouseButtonPress, From);
    Mouse(QEvent::MouseMove, (From + To) / 2);
    Mouse(QEvent::MouseMove, To);
    Mouse(QEvent::MouseButtonRelease, To);
  }

  TDocFixture Doc;
  std::shared_ptr<TScriptedDialogs> Dialogs;
  QScrollBar Bar;
  FakeAudioOut* Out = nullptr;  // owned by the view's player
  std::unique_ptr<TWaveView> View;
  std::vector<std::string> Events;
};

inline QRgb WaveRgb() { return ViewRgbOf({}).Wave; }
inline QRgb BackRgb() { return ViewRgbOf({}).Back; }
inline QRgb ScaleRgb() { return ViewRgbOf({}).Scale; }
