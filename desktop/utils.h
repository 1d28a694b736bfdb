// Launchers: the companion programs of the Tools menu and the program's help.
//
// A companion is found through the "path" value of its settings ("Settings" group of
// organisation "Tolvenrack", application the companion's key), read from the machine's
// settings and then the user's, the user's value winning (on Windows: HKLM and HKCU
// under Software\Tolvenrack\<key>\Settings). It is started with an argument list,
// never through a shell, and waited for in a local event loop with the window
// disabled, so the window keeps painting and its timers keep running.
//
// Main thread only.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <array>

class QWidget;
class TDesktop;

struct TCompanion {
  const char* Caption;  // the Tools menu entry
  const char* RegKey;   // the settings application name
  const char* ExeName;  // the Windows file name; elsewhere without ".exe"
};

// The eight companions, in the order of the Tools menu.
extern const std::array<TCompanion, 8> Companions;

// The product's home page, and the product page of a companion (build settings).
QString ProductPageUrl();
QString CompanionPageUrl(const TCompanion& Companion);

// Param as the one argument a companion receives: enclosed in apostrophes, every
// apostrophe inside doubled ("" gives '').
QString QuotedParameter(const QString& Param);

// The executable of a companion: the folder of its "path" value (a delimiter added
// unless it ends in one) and ExeName ("halvex.exe" is looked for as "halvex" outside
// Windows, and must be executable there). "" when the companion is not installed: no
// path, an empty path, a value that is not text (which also ends the reading), or no
// such executable.
QString CompanionExecutable(const QString& RegKey, const QString& ExeName);

enum class TRunOutcome {
  Succeeded,    // started, and ended normally with exit code 0
  Failed,       // could not start, crashed, or ended with another exit code
  LeftRunning,  // the application is quitting while the program still runs
};

// Runs Program with Arguments (standard input, output and error on the null device)
// and waits for its end in a local event loop, with Window (when given) disabled
// meanwhile. When the application quits meanwhile (the session ends), the program is
// left running: the user's work in it must not end with this program.
TRunOutcome RunAndWait(const QString& Program, const QStringList& Arguments, QWidget* Window);
// True while RunAndWait waits for a program; the window refuses to close meanwhile.
bool CompanionRunning();

// Starts the companion RegKey/ExeName with QuotedParameter(Param) and waits; reports
// "Failed to run: " when it could not start or failed. When it is not installed, warns
// and then opens URL.
void RunAddon(const QString& RegKey, const QString& ExeName, const QString& Param, const QString& URL,
              QWidget* Window, TDesktop& Desktop);
// A Tools menu entry: the companion with an empty parameter and its product page.
void RunCompanion(const TCompanion& Companion, QWidget* Window, TDesktop& Desktop);

// The help's start page (help/index.html, found as every shipped file is); when it is
// missing, the place beside the executable where it belongs.
QString HelpFileName(const QString& ExecutableDir = QCoreApplication::applicationDirPath());
// Opens the help in the desktop's viewer, at Topic (an anchor of the page) when given.
// Shows "Help file not found: " and its name when it is missing, or "No program could
// open the help: " (translated) and its name when the desktop has no viewer for it.
// Never waits.
void ShowHelp(const QString& Topic, TDesktop& Desktop,
              const QString& ExecutableDir = QCoreApplication::applicationDirPath());
