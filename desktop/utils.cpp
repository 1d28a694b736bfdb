#include "desktop/utils.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QWidget>
#include <memory>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/shippedfiles.h"
#include "engine/messages.h"

const std::array<TCompanion, 8> Companions = {{
    {"Halvex", "Halvex", "halvex.exe"},
    {"Brindle", "Brindle", "brindle.exe"},
    {"Corvain", "corvain", "corvain.exe"},
    {"Dashmere", "dashmere", "dashmere.exe"},
    {"Elvory", "elvory", "elvory.exe"},
    {"Fennick", "fennick", "fennick.exe"},
    {"Grellis", "grellis", "grelvo.exe"},
    {"Hostrel", "hostrel", "hostrel.exe"},
}};

namespace {

constexpr const char* Organisation = "Tolvenrack";

// Programs RunAndWait waits for (main thread only).
int RunningCompanions = 0;

// Reads the "path" value of RegKey in Scope into Path when it is there. False when the
// reading must end: the store cannot be read, or the value is not text.
bool ReadCompanionPath(QSettings::Scope Scope, const QString& RegKey, QString& Path) {
  QSettings store(QSettings::NativeFormat, Scope, QString::fromLatin1(Organisation), RegKey);
  store.setFallbacksEnabled(false);
  if (store.status() != QSettings::NoError) return false;
  const QVariant value = store.value(QStringLiteral("Settings/path"));
  if (!value.isValid()) return true;
  if (value.metaType().id() != QMetaType::QString) return false;
  Path = value.toString();
  return true;
}

QString PlatformExecutableName(const QString& ExeName) {
#ifdef Q_OS_WIN
  return ExeName;
#else
  return ExeName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) ? ExeName.chopped(4) : ExeName;
#endif
}

bool EndsInDelimiter(const QString& Path) {
#ifdef Q_OS_WIN
  return Path.endsWith(QLatin1Char('\\')) || Path.endsWith(QLatin1Char('/'));
#else
  return Path.endsWith(QLatin1Char('/'));
#endif
}

bool IsStartable(const QString& File) {
  const QFileInfo info(File);
#ifdef Q_OS_WIN
  return info.exists();
#else
  return info.isFile() && info.isExecutable();
#endif
}

}  // namespace

QString ProductPageUrl() { return QStringLiteral(SONVARIX_PRODUCT_URL); }

QString CompanionPageUrl(const TCompanion& Companion) {
  return QStringLiteral(SONVARIX_COMPANIONS_URL "/") + QString::fromLatin1(Companion.RegKey).toLower() +
         QLatin1Char('/');
}

QString QuotedParameter(const QString& Param) {
  return QLatin1Char('\'') + QString(Param).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString CompanionExecutable(const QString& RegKey, const QString& ExeName) {
  QString path;
  // The user's value replaces the machine's; a value that cannot be read ends the
  // reading with what was read before it.
  if (ReadCompanionPath(QSettings::SystemScope, RegKey, path)) ReadCompanionPath(QSettings::UserScope, RegKey, path);
  if (path.isEmpty()) return {};
  const QString exe = (EndsInDelimiter(path) ? path : path + QDir::separator()) + PlatformExecutableName(ExeName);
  return IsStartable(exe) ? exe : QString();
}

bool CompanionRunning() { return RunningCompanions > 0; }

TRunOutcome RunAndWait(const QString& Program, const QStringList& Arguments, QWidget* Window) {
  // On the heap, since destroying a QProcess kills its program; see the end.
  auto process = std::make_unique<QProcess>();
  process->setProgram(Program);
  process->setArguments(Arguments);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());

  QEventLoop loop;
  bool failedToStart = false;
  QObject::connect(process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(process.get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError Error) {
    if (Error != QProcess::FailedToStart) return;
    failedToStart = true;
    loop.quit();
  });

  // The window keeps painting and its timers run, but takes no input until the
  // program has ended (input to a disabled window is dropped, not queued); a window
  // that was disabled already stays so.
  QPointer<QWidget> window(Window);
  const bool reenable = window && window->isEnabled();
  if (reenable) window->setEnabled(false);
  ++RunningCompanions;
  process->start();
  if (!failedToStart && process->state() != QProcess::NotRunning) loop.exec();
  --RunningCompanions;
  if (reenable && window) window->setEnabled(true);

  if (process->state() != QProcess::NotRunning) {
    // Only the application's end (QCoreApplication::exit leaves every event loop) gets
    // here before the program has ended. Its QProcess is kept from destruction, which
    // would kill it, and stays reachable until the process exits.
    process->disconnect();
    static auto* const leftRunning = new std::vector<std::unique_ptr<QProcess>>;
    leftRunning->push_back(std::move(process));
    return TRunOutcome::LeftRunning;
  }
  const bool succeeded =
      !failedToStart && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  return succeeded ? TRunOutcome::Succeeded : TRunOutcome::Failed;
}

void RunAddon(const QString& RegKey, const QString& ExeName, const QString& Param, const QString& URL,
              QWidget* Window, TDesktop& Desktop) {
  const QString exe = CompanionExecutable(RegKey, ExeName);
  const QString caption = QStringLiteral("Add-ons");
  if (exe.isEmpty()) {
    Desktop.ShowMessage(QString::fromStdString(Msg("utils.componentnotfound",
                                                   "Component not found\r\nPlease download and install it from our site.")),
                        caption, TDesktopIcon::Warning);
    Desktop.OpenUrl(QUrl(URL));
    return;
  }
  if (RunAndWait(exe, {QuotedParameter(Param)}, Window) == TRunOutcome::Failed) {
    Desktop.ShowMessage(QStringLiteral("Failed to run: ") + exe, caption, TDesktopIcon::Error);
  }
}

void RunCompanion(const TCompanion& Companion, QWidget* Window, TDesktop& Desktop) {
  RunAddon(QString::fromLatin1(Companion.RegKey), QString::fromLatin1(Companion.ExeName), QString(),
           CompanionPageUrl(Companion), Window, Desktop);
}

QString HelpFileName(const QString& ExecutableDir) {
  const QString relative = QStringLiteral("help/index.html");
  const QString found = ShippedFile(relative, ExecutableDir);
  return found.isEmpty() ? ShippedCandidates(relative, ExecutableDir).front() : found;
}

void ShowHelp(const QString& Topic, TDesktop& Desktop, const QString& ExecutableDir) {
  const QString file = HelpFileName(ExecutableDir);
  const bool exists = QFileInfo(file).isFile();
  if (exists) {
    QUrl url = QUrl::fromLocalFile(file);
    if (!Topic.isEmpty()) url.setFragment(Topic);
    if (Desktop.OpenUrl(url)) return;
  }
  // Both failures name the file, so the user can still open it some other way.
  const QString text = exists ? QString::fromStdString(Msg("utils.help_no_viewer", "No program could open the help: "))
                              : QStringLiteral("Help file not found: ");
  Desktop.ShowMessage(text + file, QStringLiteral("Help system"), TDesktopIcon::Warning);
}
