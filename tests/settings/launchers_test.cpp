#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <optional>

#include "desktop/shippedfiles.h"
#include "desktop/utils.h"
#include "engine/messages.h"
#include "fake_desktop.h"
#include "testdir.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

void WriteText(const std::string& Name, const std::string& Text, bool Executable = false) {
  fs::create_directories(fs::path(Name).parent_path());
  std::ofstream(Name) << Text;
  if (Executable) chmod(Name.c_str(), 0755);
}

// The machine's and the user's settings of the companions in folders of their own.
struct TCompanionStores {
  TTestDir Dir;
  TCompanionStores() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, Q(Dir.File("machine")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(Dir.File("user")));
  }
  // Value: the text of the "path" line as the settings file holds it; none: no line.
  void SetPath(const char* Scope, const std::string& RegKey, const std::optional<std::string>& Value) {
    if (!Value) return;
    WriteText(Dir.File(std::string(Scope) + "/Tolvenrack/" + RegKey + ".conf"), "[Settings]\npath=" + *Value + "\n");
  }
};

// A companion that records its arguments (their number, then each in brackets) into
// Record, then waits until the file Release exists (when given) and ends with ExitCode,
// writing a line into Record + ".ended" as it does: a companion that was killed never
// writes it.
std::string CompanionScript(const std::string& Record, int ExitCode, const std::string& Release = "") {
  std::string script = "#!/bin/sh\n"
                       "printf '%s\\n' \"$#\" > '" + Record + ".part'\n"
                       "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + Record + ".part'; done\n"
                       "mv '" + Record + ".part' '" + Record + "'\n";
  // Bounded, so a test that never releases it fails instead of hanging.
  if (!Release.empty()) {
    script += "n=0\nwhile [ ! -e '" + Release + "' ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
              "[ -e '" + Release + "' ] || exit 3\n";
  }
  return script + "echo ended >> '" + Record + ".ended'\nexit " + std::to_string(ExitCode) + "\n";
}

std::string ReadAll(const std::string& Name) {
  std::ifstream in(Name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A window that counts its paints.
class TPaintedWindow : public QWidget {
public:
  int Paints = 0;

protected:
  void paintEvent(QPaintEvent*) override {
    ++Paints;
    QPainter(this).fillRect(rect(), Qt::gray);
  }
};

}  // namespace

TEST(Launchers, QuotedParameterTable) {
  struct Case {
    const char *param, *quoted;
  } cases[] = {
      {"", "''"},
      {"it's", "'it''s'"},
      {"a b", "'a b'"},
      {"''", "''''''"},
      {"$(x)", "'$(x)'"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedParameter(c.param).toStdString(), c.quoted) << c.param;
}

TEST(Launchers, CompanionPathTable) {
  enum TFile { Executable, NotExecutable, OnlyWithExe, Folder, Nothing };
  struct Case {
    const char* name;
    std::optional<std::string> machine, user;  // {A} and {B}: the two install folders
    TFile fileInB;
    const char* expected;  // "", "A" or "B": the folder the executable is taken from
  } cases[] = {
      {"machine only", "{A}", std::nullopt, Executable, "A"},
      {"user only", std::nullopt, "{B}", Executable, "B"},
      {"the user's wins", "{A}", "{B}", Executable, "B"},
      {"a trailing delimiter is not doubled", std::nullopt, "{B}/", Executable, "B"},
      {"an empty user path replaces the machine's", "{A}", "", Executable, ""},
      {"no path at all", std::nullopt, std::nullopt, Executable, ""},
      {"only the .exe name exists", std::nullopt, "{B}", OnlyWithExe, ""},
      {"not executable", std::nullopt, "{B}", NotExecutable, ""},
      {"a folder of that name", std::nullopt, "{B}", Folder, ""},
      {"no file in the folder", "{A}", "{B}", Nothing, ""},
      {"a machine value that is not text ends the reading", "@ByteArray({A})", "{B}", Executable, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCompanionStores stores;
    const std::string a = stores.Dir.File("a"), b = stores.Dir.File("b");
    WriteText(a + "/halvex", "#!/bin/sh\n", true);
    fs::create_directories(b);
    switch (c.fileInB) {
      case Executable: WriteText(b + "/halvex", "#!/bin/sh\n", true); break;
      case NotExecutable: WriteText(b + "/halvex", "#!/bin/sh\n", false); break;
      case OnlyWithExe: WriteText(b + "/halvex.exe", "#!/bin/sh\n", true); break;
      case Folder: fs::create_directories(b + "/halvex"); break;
      case Nothing: break;
    }
    auto fill = [&](std::optional<std::string> v) {
      if (!v) return v;
      for (auto [key, folder] : {std::pair{"{A}", a}, std::pair{"{B}", b}}) {
        if (auto at = v->find(key); at != std::string::npos) v->replace(at, 3, folder);
      }
      return v;
    };
    stores.SetPath("machine", "Halvex", fill(c.machine));
    stores.SetPath("user", "Halvex", fill(c.user));
    const std::string expected = *c.expected ? (*c.expected == 'A' ? a : b) + "/halvex" : "";
    EXPECT_EQ(CompanionExecutable("Halvex", "halvex.exe").toStdString(), expected);
  }
}

TEST(Launchers, AnEmptyPathIgnoresAProgramInTheCurrentFolder) {
  TCompanionStores stores;
  WriteText(stores.Dir.File("halvex"), "#!/bin/sh\n", true);
  stores.SetPath("user", "Halvex", "");
  const QString before = QDir::currentPath();
  QDir::setCurrent(Q(stores.Dir.Path()));
  EXPECT_EQ(CompanionExecutable("Halvex", "halvex.exe"), QString());
  QDir::setCurrent(before);
}

// Each parameter reaches the companion as the one argument the quoting gives, with
// nothing expanded by a shell, and the window is usable again afterwards.
TEST(Launchers, TheCompanionGetsOneQuotedArgument) {
  TCompanionStores stores;
  const std::string folder = stores.Dir.File("bin"), record = stores.Dir.File("record");
  const std::string marker = stores.Dir.File("expanded");
  WriteText(folder + "/brindle", CompanionScript(record, 0), true);
  stores.SetPath("user", "Brindle", folder);
  struct Case {
    std::string param, argument;
  } cases[] = {
      {"", "''"},
      {"it's", "'it''s'"},
      {"two words", "'two words'"},
      {"$(touch " + marker + ")", "'$(touch " + marker + ")'"},
      {"`touch " + marker + "`; touch " + marker, "'`touch " + marker + "`; touch " + marker + "'"},
  };
  QWidget window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    fs::remove(record);
    TFakeDesktop desktop;
    RunAddon("Brindle", "brindle.exe", Q(c.param), "https://example.invalid/", &window, desktop);
    EXPECT_EQ(ReadAll(record), "1\n[" + c.argument + "]\n");
    EXPECT_TRUE(desktop.Log.empty());
    EXPECT_TRUE(window.isEnabled());
  }
  EXPECT_FALSE(fs::exists(marker));

  // From the Tools menu: the quoted empty parameter.
  fs::remove(record);
  TFakeDesktop desktop;
  RunCompanion(Companions[1], &window, desktop);
  EXPECT_EQ(ReadAll(record), "1\n['']\n");
}

// While the companion runs the window is disabled, yet paints and its timers run; it
// is enabled again once the companion has ended.
TEST(Launchers, TheWindowStaysAliveWhileTheCompanionRuns) {
  TCompanionStores stores;
  const std::string folder = stores.Dir.File("bin"), record = stores.Dir.File("record");
  const std::string release = stores.Dir.File("release");
  WriteText(folder + "/grelvo", CompanionScript(record, 0, release), true);
  stores.SetPath("machine", "grellis", folder);

  TPaintedWindow window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int ticks = 0, paintsAtStart = -1;
  bool sawDisabled = false, sawPaint = false;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (!fs::exists(record)) return;  // the companion has not started yet
    if (paintsAtStart < 0) {
      sawDisabled = !window.isEnabled();
      paintsAtStart = window.Paints;
      window.update();
    } else if (window.Paints > paintsAtStart) {
      sawPaint = true;
      WriteText(release, "");
    }
  });
  timer.start();
  TFakeDesktop desktop;
  RunCompanion(Companions[6], &window, desktop);
  timer.stop();
  EXPECT_TRUE(sawDisabled);
  EXPECT_TRUE(sawPaint);
  EXPECT_GT(ticks, 1);
  EXPECT_TRUE(window.isEnabled());
  EXPECT_TRUE(desktop.Log.empty());  // it ended with 0 after the release
}

// The application quits (the session ends) while the companion runs: the wait ends
// without a message, and the companion is left to end as its user decides.
TEST(Launchers, TheCompanionOutlivesTheApplicationsEnd) {
  TCompanionStores stores;
  const std::string folder = stores.Dir.File("bin"), record = stores.Dir.File("record");
  const std::string release = stores.Dir.File("release");
  WriteText(folder + "/halvex", CompanionScript(record, 0, release), true);
  stores.SetPath("user", "Halvex", folder);

  QWidget window;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!fs::exists(record)) return;
    poll.stop();
    EXPECT_TRUE(CompanionRunning());
    QCoreApplication::exit(0);  // leaves every event loop of the thread
  });
  poll.start();
  TFakeDesktop desktop;
  RunCompanion(Companions[0], &window, desktop);
  EXPECT_TRUE(desktop.Log.empty());
  EXPECT_FALSE(CompanionRunning());
  EXPECT_TRUE(window.isEnabled());
  EXPECT_FALSE(fs::exists(record + ".ended"));

  // The application's loop runs once more, so later waits of this process work again
  // (a quit stops every loop until the application's own loop has ended).
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  // Released, the companion ends normally: it was never killed.
  WriteText(release, "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(record + ".ended"); }, 30000));
}

TEST(Launchers, FailuresAndAbsence) {
  TCompanionStores stores;
  const std::string folder = stores.Dir.File("bin");
  WriteText(folder + "/dashmere", CompanionScript(stores.Dir.File("record"), 1), true);
  WriteText(folder + "/elvory", "#!/nonexistent/interpreter\n", true);
  stores.SetPath("user", "dashmere", folder);
  stores.SetPath("user", "elvory", folder + "/");
  QWidget window;

  // Ends with exit code 1: reported once it has ended, with the full name.
  TFakeDesktop failed;
  RunAddon("dashmere", "dashmere.exe", "", "https://example.invalid/d", &window, failed);
  ASSERT_EQ(failed.Messages.size(), 1u);
  EXPECT_EQ(failed.Messages[0].Text.toStdString(), "Failed to run: " + folder + "/dashmere");
  EXPECT_EQ(failed.Messages[0].Caption, "Add-ons");
  EXPECT_EQ(failed.Messages[0].Icon, TDesktopIcon::Error);
  EXPECT_TRUE(failed.Urls.empty());
  EXPECT_TRUE(window.isEnabled());

  // Cannot start at all.
  TFakeDesktop unstartable;
  RunAddon("elvory", "elvory.exe", "", "https://example.invalid/e", &window, unstartable);
  ASSERT_EQ(unstartable.Messages.size(), 1u);
  EXPECT_EQ(unstartable.Messages[0].Text.toStdString(), "Failed to run: " + folder + "/elvory");
  EXPECT_TRUE(window.isEnabled());

  // Not installed: the warning, then the product page.
  TFakeDesktop absent;
  RunAddon("fennick", "fennick.exe", "", "https://example.invalid/f", &window, absent);
  ASSERT_EQ(absent.Messages.size(), 1u);
  EXPECT_EQ(absent.Messages[0].Text, "Component not found\r\nPlease download and install it from our site.");
  EXPECT_EQ(absent.Messages[0].Caption, "Add-ons");
  EXPECT_EQ(absent.Messages[0].Icon, TDesktopIcon::Warning);
  EXPECT_EQ(absent.Urls, std::vector<QUrl>{QUrl("https://example.invalid/f")});
  EXPECT_EQ(absent.Log, (std::vector<QString>{"message", "url"}));

  // The message follows the interface language.
  SetMessageCatalog(std::make_shared<TMessageCatalog>(TMessageCatalog{{"utils.componentnotfound", "Fehlt"}}));
  TFakeDesktop translated;
  RunCompanion(Companions[7], &window, translated);
  SetMessageCatalog(nullptr);
  ASSERT_EQ(translated.Messages.size(), 1u);
  EXPECT_EQ(translated.Messages[0].Text, "Fehlt");
  ASSERT_EQ(translated.Urls.size(), 1u);
  EXPECT_EQ(translated.Urls[0], QUrl(CompanionPageUrl(Companions[7])));
}

TEST(Launchers, TheCompanionTable) {
  const char* expected[][2] = {{"Halvex", "halvex.exe"},     {"Brindle", "brindle.exe"}, {"corvain", "corvain.exe"},
                               {"dashmere", "dashmere.exe"}, {"elvory", "elvory.exe"},   {"fennick", "fennick.exe"},
                               {"grellis", "grelvo.exe"},    {"hostrel", "hostrel.exe"}};
  for (size_t i = 0; i < Companions.size(); ++i) {
    EXPECT_STREQ(Companions[i].RegKey, expected[i][0]);
    EXPECT_STREQ(Companions[i].ExeName, expected[i][1]);
    // The default addresses lead nowhere real.
    EXPECT_TRUE(QUrl(CompanionPageUrl(Companions[i])).host().endsWith(".invalid")) << i;
  }
  EXPECT_TRUE(QUrl(ProductPageUrl()).host().endsWith(".invalid"));
}

TEST(ShippedFiles, BesideTheExecutableFirstThenTheInstalledFolder) {
  TTestDir dir;
  const QString exeDir = Q(dir.File("prefix/bin"));
  EXPECT_EQ(ShippedCandidates("help/index.html", exeDir),
            (QStringList{Q(dir.File("prefix/bin/help/index.html")), Q(dir.File("prefix/share/sonvarix/help/index.html"))}));
  EXPECT_EQ(ShippedFile("help/index.html", exeDir), QString());
  WriteText(dir.File("prefix/share/sonvarix/help/index.html"), "<html></html>");
  EXPECT_EQ(ShippedFile("help/index.html", exeDir), Q(dir.File("prefix/share/sonvarix/help/index.html")));
  WriteText(dir.File("prefix/bin/help/index.html"), "<html></html>");
  EXPECT_EQ(ShippedFile("help/index.html", exeDir), Q(dir.File("prefix/bin/help/index.html")));
  // Folders count too (the translations are a folder).
  fs::create_directories(dir.File("prefix/share/sonvarix/languages"));
  EXPECT_EQ(ShippedFile("languages", exeDir), Q(dir.File("prefix/share/sonvarix/languages")));
}

TEST(Help, FoundOrNotFound) {
  TTestDir dir;
  const QString exeDir = Q(dir.File("bin"));

  TFakeDesktop missing;
  ShowHelp({}, missing, exeDir);
  ASSERT_EQ(missing.Messages.size(), 1u);
  EXPECT_EQ(missing.Messages[0].Text.toStdString(), "Help file not found: " + dir.File("bin/help/index.html"));
  EXPECT_EQ(missing.Messages[0].Caption, "Help system");
  EXPECT_EQ(missing.Messages[0].Icon, TDesktopIcon::Warning);
  EXPECT_TRUE(missing.Urls.empty());

  WriteText(dir.File("share/sonvarix/help/index.html"), "<html></html>");
  TFakeDesktop installed;
  ShowHelp({}, installed, exeDir);
  EXPECT_TRUE(installed.Messages.empty());
  EXPECT_EQ(installed.Urls, std::vector<QUrl>{QUrl::fromLocalFile(Q(dir.File("share/sonvarix/help/index.html")))});

  TFakeDesktop topic;
  ShowHelp("play", topic, exeDir);
  ASSERT_EQ(topic.Urls.size(), 1u);
  EXPECT_EQ(topic.Urls[0].fragment(), "play");
  EXPECT_EQ(topic.Urls[0].toLocalFile().toStdString(), dir.File("share/sonvarix/help/index.html"));

  // The file is there, but the desktop has no viewer for it.
  TFakeDesktop noViewer;
  noViewer.HasViewer = false;
  ShowHelp({}, noViewer, exeDir);
  EXPECT_EQ(noViewer.Log, (std::vector<QString>{"url", "message"}));
  ASSERT_EQ(noViewer.Messages.size(), 1u);
  EXPECT_EQ(noViewer.Messages[0].Text.toStdString(),
            "No program could open the help: " + dir.File("share/sonvarix/help/index.html"));
  EXPECT_EQ(noViewer.Messages[0].Caption, "Help system");
  EXPECT_EQ(noViewer.Messages[0].Icon, TDesktopIcon::Warning);

  // That message follows the interface language; the one of a missing file stays fixed.
  SetMessageCatalog(std::make_shared<TMessageCatalog>(TMessageCatalog{{"utils.help_no_viewer", "Kein Betrachter: "}}));
  TFakeDesktop translated;
  translated.HasViewer = false;
  ShowHelp({}, translated, exeDir);
  TFakeDesktop translatedMissing;
  ShowHelp({}, translatedMissing, Q(dir.File("other/bin")));
  SetMessageCatalog(nullptr);
  ASSERT_EQ(translated.Messages.size(), 1u);
  EXPECT_EQ(translated.Messages[0].Text.toStdString(),
            "Kein Betrachter: " + dir.File("share/sonvarix/help/index.html"));
  ASSERT_EQ(translatedMissing.Messages.size(), 1u);
  EXPECT_EQ(translatedMissing.Messages[0].Text.toStdString(),
            "Help file not found: " + dir.File("other/bin/help/index.html"));
}

// The help describes every command of the menus.
TEST(Help, EveryCommandIsDescribed) {
  QFile file(QStringLiteral(SONVARIX_FIXTURES "/../../help/index.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  const char* commands[] = {"Open", "Close", "Save", "Save As...", "Save Selected As...", "File Properties",
                            "Settings", "Exit", "Zoom In", "Zoom Out", "Zoom Full", "Milliseconds", "Samples",
                            "Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All", "Deselect All", "Play",
                            "Pause", "Stop", "Fade In", "Fade Out", "Insert Silence", "Normalization", "Reverse",
                            "Invert", "Amplify (Decrease)", "Amplify (Increase)", "Contents", "Check for Updates...",
                            "About"};
  for (const char* command : commands) EXPECT_TRUE(text.contains(QLatin1String(command))) << command;
  for (const TCompanion& companion : Companions) EXPECT_TRUE(text.contains(companion.Caption)) << companion.Caption;
}
