#include "composition.h"

#include <QApplication>

#include "audio_decoder.h"
#include "desktop.h"
#include "mpegsettings.h"
#include "qtwaveclipboard.h"
#include "writerfactory.h"

namespace {

// A document's failure reports, shown as plain messages over the active window.
class TDialogMessageSink : public TMessageSink {
public:
  explicit TDialogMessageSink(std::shared_ptr<TUserDialogs> Dialogs) : FDialogs(std::move(Dialogs)) {}
  void ShowError(const std::string& Text) override {
    FDialogs->ShowMessage(QApplication::activeWindow(), QString::fromStdString(Text));
  }

private:
  std::shared_ptr<TUserDialogs> FDialogs;
};

}  // namespace

TAppComposition::TAppComposition(std::shared_ptr<TUserDialogs> Dialogs, std::string GatePath,
                                 std::shared_ptr<TDesktop> Desktop)
    : FDialogs(std::move(Dialogs)),
      FMp3Dialog(std::make_shared<Tmpegsettings>()),
      FGatePath(std::move(GatePath)),
      FDesktop(std::move(Desktop)) {
  FServices.Messages = std::make_shared<TDialogMessageSink>(FDialogs);
  FServices.Clipboard = std::make_shared<TQtWaveClipboard>();
  FServices.Mp3Settings = FMp3Dialog;
  FServices.Writers = std::make_shared<TAudioWriterFactory>();
  FServices.Decoders = std::make_shared<TAudioDecoderFactory>();
}

TAppComposition::~TAppComposition() = default;
