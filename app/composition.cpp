#include "app/composition.h"

#include <QApplication>
#include <QPointer>

#include "app/qtwaveclipboard.h"
#include "audio_io/audio_decoder.h"
#include "audio_io/writerfactory.h"
#include "desktop/desktop.h"
#include "dialogs/mpegsettings.h"

// A document's failure reports, shown as plain messages over the main window (the
// active window only while there is none): a failure may come before the window has
// been shown or activated, for a file named on the command line.
class TDialogMessageSink : public TMessageSink {
public:
  explicit TDialogMessageSink(std::shared_ptr<TUserDialogs> Dialogs) : FDialogs(std::move(Dialogs)) {}
  void ShowError(const std::string& Text) override {
    FDialogs->ShowMessage(FParent ? FParent.data() : QApplication::activeWindow(), QString::fromStdString(Text));
  }
  QPointer<QWidget> FParent;

private:
  std::shared_ptr<TUserDialogs> FDialogs;
};

TAppComposition::TAppComposition(std::shared_ptr<TUserDialogs> Dialogs, std::string GatePath,
                                 std::shared_ptr<TDesktop> Desktop)
    : FDialogs(std::move(Dialogs)),
      FMp3Dialog(std::make_shared<Tmpegsettings>()),
      FGatePath(std::move(GatePath)),
      FDesktop(std::move(Desktop)) {
  FMessages = std::make_shared<TDialogMessageSink>(FDialogs);
  FServices.Messages = FMessages;
  FServices.Clipboard = std::make_shared<TQtWaveClipboard>();
  FServices.Mp3Settings = FMp3Dialog;
  FServices.Writers = std::make_shared<TAudioWriterFactory>();
  FServices.Decoders = std::make_shared<TAudioDecoderFactory>();
}

TAppComposition::~TAppComposition() = default;

void TAppComposition::SetMainWindow(QWidget* Window) {
  FMessages->FParent = Window;
  // A dialog with a parent opens centred on it; the window flags stay.
  FMp3Dialog->setParent(Window, FMp3Dialog->windowFlags());
}
