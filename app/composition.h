// The one place where the application's parts are made and joined: the dialogs the
// window asks through, and the services every document of the run uses (failure
// messages through those dialogs, the Qt clipboard, the MP3 settings dialog, the audio
// writers and decoders). Made once in main() before the main window and freed after
// it; tests make one with scripted dialogs and a private playback gate.
#pragma once

#include <memory>
#include <string>

#include "app/userdialogs.h"
#include "engine/wavfile.h"

class QWidget;
class TDesktop;
class TDialogMessageSink;
class Tmpegsettings;

class TAppComposition {
public:
  // GatePath: the playback gate's lock file; "" for the shared default. Desktop: the
  // launchers' message boxes and the opening of pages and the help; none for the
  // window's own (QMessageBox over it, QDesktopServices).
  explicit TAppComposition(std::shared_ptr<TUserDialogs> Dialogs, std::string GatePath = "",
                           std::shared_ptr<TDesktop> Desktop = {});
  ~TAppComposition();
  TAppComposition(const TAppComposition&) = delete;
  TAppComposition& operator=(const TAppComposition&) = delete;

  TUserDialogs& Dialogs() const { return *FDialogs; }
  // The main window, set before any document works and taken back (none) before the
  // window is destroyed: the documents' failure messages are shown over it (none: over
  // the active window), and the MP3 settings dialog is its child window, centred on it
  // and kept above it.
  void SetMainWindow(QWidget* Window);
  // The services of a new document; the same objects every time.
  const TDocumentServices& Services() const { return FServices; }
  const std::string& GatePath() const { return FGatePath; }
  const std::shared_ptr<TDesktop>& Desktop() const { return FDesktop; }
  // The MP3 settings dialog; the services hold the only reference besides this one.
  // Its Qt parent, the main window, gives it up before it is destroyed, so nothing else
  // deletes it.
  Tmpegsettings& Mp3Dialog() const { return *FMp3Dialog; }

private:
  std::shared_ptr<TUserDialogs> FDialogs;
  std::shared_ptr<TDialogMessageSink> FMessages;
  std::shared_ptr<Tmpegsettings> FMp3Dialog;
  TDocumentServices FServices;
  std::string FGatePath;
  std::shared_ptr<TDesktop> FDesktop;
};
