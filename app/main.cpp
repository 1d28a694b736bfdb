// The program: one main window over one document, until the window has closed.
#include <QApplication>
#include <QPointer>
#include <csignal>
#include <string>
#include <vector>

#include "app/composition.h"
#include "app/imagelist.h"
#include "app/mainform.h"
#include "app/signals.h"
#include "engine/fileio.h"

int main(int argc, char** argv) {
  // Before any thread exists: a write beyond a file-size limit fails like a full disk
  // and is reported, rather than ending the program with its unsaved edits.
  IgnoreFileSizeSignal();
  QApplication::setOrganizationName(QStringLiteral("Tolvenrack"));
  QApplication::setApplicationName(QStringLiteral("Sonvarix"));
  QApplication::setApplicationVersion(QStringLiteral(SONVARIX_VERSION));
  QApplication app(argc, argv);
  // No display name: Qt would add it to the title of every window, dialogs included.
  QApplication::setWindowIcon(ImageIcon(AppImageIndex));

  // The arguments Qt has not taken for itself, kept as the file system's bytes: a name
  // that is not valid UTF-8 would not survive a decoding to text.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  // The end of the session closes the window without questions; an interrupt from the
  // terminal closes it as the user would. Caught from before the first snapshot exists;
  // the window is set once it has been built, and cleared when it goes.
  QPointer<Tmainform> window;
  const TSignalWatcher watcher({SIGTERM, SIGHUP, SIGINT}, [&window](int Signal) {
    if (!window) QCoreApplication::quit();
    else if (Signal == SIGINT) window->CloseWhenIdle();
    else window->SessionEnd();
  });
  TAppComposition composition(std::make_shared<TQtUserDialogs>());
  Tmainform mainWindow(composition, arguments);
  window = &mainWindow;
  mainWindow.CreateOperationDialogs();
  mainWindow.show();
  return app.exec();
}
