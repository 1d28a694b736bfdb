/*
 * Table-driven checks pin down the update check's helpers: how a URL splits into host and path,
 * how two version strings compare, the running build's version, and the query path sent to the
 * server. A fixture then drives TVersionCheck::ProcessVersion with fake dialogs and a fake URL
 * opener. It sets the running version, site name and download URL fields directly, then asserts
 * which boxes appeared, with what text, and whether the download URL was opened.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/messages.h"
#include "update/checkpad5.h"
#include "update_fakes.h"

// Scheme matching ignores case, a port after the host is dropped, and a missing path becomes "/",
// even for an empty URL.
TEST(SplitURL, Table) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
  } cases[] = {
      {"https://www.example.invalid/sonvarix.xml", "www.example.invalid", "/sonvarix.xml"},
      {"HTTPS://Www.Example.invalid/a/B.xml", "Www.Example.invalid", "/a/B.xml"},
      {"Http://host.invalid/x", "host.invalid", "/x"},
      {"https://host.invalid:8443/sonvarix.xml", "host.invalid", "/sonvarix.xml"},
      {"https://host.invalid:8443", "host.invalid", "/"},
      {"https://host.invalid", "host.invalid", "/"},
      {"https://host.invalid/", "host.invalid", "/"},
      {"host.invalid/p?q=1&r=2", "host.invalid", "/p?q=1&r=2"},
      {"ftp://host.invalid/p", "ftp", "//host.invalid/p"},  // no known scheme: "ftp:" is a host with a port
      {"", "", "/"},
      {"https:///p", "", "/p"},
  };
  for (const auto& c : cases) {
    // Both parts are compared as std::string so a failing case prints readable text, with the URL
    // streamed as context.
    const TSplitURL parts = SplitURL(QString::fromUtf8(c.url));
    EXPECT_EQ(parts.Host.toStdString(), c.host) << c.url;
    EXPECT_EQ(parts.Path.toStdString(), c.path) << c.url;
  }
}

// Each part is compared as a number, an equal version is not newer, and any A or B that cannot be
// read as a version gives false instead of an error.
TEST(IsNewerVersion, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"5.0.2.0", "5.0.1.1", true},
      {"5.0.1.1", "5.0.2.0", false},
      {"5.0.1.1", "5.0.1.1", false},
      {"10.0.0.0", "9.9.9.9", true},        // numbers, not text
      {"9.9.9.9", "10.0.0.0", false},
      {"5.0.1.70000", "5.0.1.5000", false},  // 70000 is kept to 16 bits: 4464
      {"5.0.1.65535", "5.0.1.65534", true},
      {"5.0.1.65536", "5.0.1.1", false},     // 65536 becomes 0
      {"5.1", "1.0.0.0", false},             // not a version
      {"5.0.1", "1.0.0.0", false},
      {"5.0.1.1.7", "1.0.0.0", false},
      {"6.0.1.", "5.0.1.0", true},           // three points: 6.0.1.0
      {"5.0.1.", "5.0.1.0", false},
      {"5.0.2.x", "5.0.1.9", true},          // the fourth part stops the reading, stays 0
      {"5.x.2.1", "1.0.0.0", false},         // stops after two points
      {"<html>1.2.3.4</html>", "1.0.0.0", false},
      {"2.-1.0.0", "1.0.0.0", false},        // -1 stops the reading after one point
      {"2.0.0.0", "1.0.0", false},           // B not a version
      {"", "", false},
      {"...", "1.0.0.0", false},
      {"2.0.0.0 ", "1.0.0.0", true},         // a trailing blank stops the fourth part
      {"99999999999.0.0.0", "1.0.0.0", false},  // beyond 32 bits: no number
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewerVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.newer) << c.a << " vs " << c.b;
  }
}

// The build's version must come back unchanged and have four parts, so exactly three points.
TEST(GetAppVersionInfo, TheBuildsVersion) {
  QString version;
  ASSERT_TRUE(GetAppVersionInfo(version));
  EXPECT_EQ(version, QStringLiteral(SONVARIX_VERSION));
  EXPECT_EQ(version.count(QLatin1Char('.')), 3);
}

// The path becomes a single pad= value: space, &, =, +, #, ? and % are percent-encoded so they
// cannot start another parameter or a fragment, "/" stays literal, and non-ASCII text is encoded
// byte by byte from UTF-8.
TEST(VersionRequestPath, EncodesThePathAsOneQueryValue) {
  EXPECT_EQ(VersionRequestPath(QStringLiteral("/sonvarix.xml")),
            QStringLiteral("/pad/getpad.php?pad=/sonvarix.xml&field=version"));
  EXPECT_EQ(VersionRequestPath(QStringLiteral("/a b&field=x+y#z?%")),
            QStringLiteral("/pad/getpad.php?pad=/a%20b%26field%3Dx%2By%23z%3F%25&field=version"));
  EXPECT_EQ(VersionRequestPath(QString::fromUtf8("/\xc3\xa9")), QStringLiteral("/pad/getpad.php?pad=/%C3%A9&field=version"));
}

// ProcessVersion's decisions, with the running version set as the build would.
class ProcessVersionTest : public ::testing::Test {
protected:
  ProcessVersionTest()
      : Dialogs(std::make_shared<TFakeCheckDialogs>()),
        Opener(std::make_shared<TFakeUrlOpener>()),
        Checker(Dialogs, Opener) {
    Checker.FFileVersion = QStringLiteral("5.0.1.1");
    Checker.FVersionKnown = true;
    Checker.FSiteName = QStringLiteral("www.example.invalid");
    Checker.FDownloadURL = QStringLiteral("https://www.example.invalid/sonvarix.exe");
  }

  std::shared_ptr<TFakeCheckDialogs> Dialogs;
  std::shared_ptr<TFakeUrlOpener> Opener;
  TVersionCheck Checker;
};

TEST_F(ProcessVersionTest, NewerVersionAsksWithTheTextAsReceivedAndOpensOnYes) {
  Dialogs->Answer = true;
  // Reporting off does not suppress the question for a newer version.
  Checker.FReportLatest = false;
  // The line ending does not stop the text counting as newer, yet the question quotes it as
  // received, CR LF included.
  Checker.ProcessVersion(QStringLiteral("5.0.2.0\r\n"));
  ASSERT_EQ(Dialogs->Questions.size(), 1);
  EXPECT_EQ(Dialogs->Questions[0], QStringLiteral("There is a new version 5.0.2.0\r\n of this program\r\n"
                                                  "available at www.example.invalid\r\n"
                                                  "Do you want to download it now?"));
  EXPECT_TRUE(Dialogs->Messages.isEmpty());
  ASSERT_EQ(Opener->Opened.size(), 1u);
  EXPECT_EQ(Opener->Opened[0], QUrl(QStringLiteral("https://www.example.invalid/sonvarix.exe")));
}

TEST_F(ProcessVersionTest, NewerVersionDeclinedOpensNothing) {
  Dialogs->Answer = false;
  // Leading blanks and a tab still read as newer; declining leaves no OK box and opens nothing.
  Checker.ProcessVersion(QStringLiteral(" \t10.0.0.0"));
  EXPECT_EQ(Dialogs->Questions.size(), 1);
  EXPECT_TRUE(Dialogs->Messages.isEmpty());
  EXPECT_TRUE(Opener->Opened.empty());
}

// Equal, older, malformed and empty replies all count as not newer: silent while FReportLatest is
// false, else one OK box naming the running version and never a question.
TEST_F(ProcessVersionTest, NotNewerTellsTheRunningVersionOnlyWhenAsked) {
  struct Case {
    const char* received;
  } cases[] = {{"5.0.1.1"}, {"5.0.0.9\n"}, {"5.1"}, {"<html><b>5.0.9.9</b></html>"}, {""}};
  for (const auto& c : cases) {
    // Cleared per case so the size check counts only this case's box; Questions needs no clearing
    // because none is ever added.
    Dialogs->Messages.clear();
    Checker.FReportLatest = false;
    Checker.ProcessVersion(QString::fromUtf8(c.received));
    EXPECT_EQ(Dialogs->Shown(), 0) << c.received;

    Checker.FReportLatest = true;
    Checker.ProcessVersion(QString::fromUtf8(c.received));
    ASSERT_EQ(Dialogs->Messages.size(), 1) << c.received;
    EXPECT_EQ(Dialogs->Messages[0], QStringLiteral("You already have the latest version 5.0.1.1 of this program"));
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
  }
  EXPECT_TRUE(Opener->Opened.empty());
}

// Without a known running version nothing is shown for a newer or an older reply, even with
// reporting on.
TEST_F(ProcessVersionTest, UnknownRunningVersionShowsNothing) {
  Checker.FVersionKnown = false;
  Checker.FFileVersion.clear();
  Checker.FReportLatest = true;
  Checker.ProcessVersion(QStringLiteral("99.0.0.0"));
  Checker.ProcessVersion(QStringLiteral("1.0.0.0"));
  EXPECT_EQ(Dialogs->Shown(), 0);
  EXPECT_TRUE(Opener->Opened.empty());
}

// Catalog entries replace the built-in texts; their %s slots take the received version and the
// site name, or the running version.
TEST_F(ProcessVersionTest, TranslatedTextsAreUsed) {
  SetMessageCatalog(std::make_shared<TMessageCatalog>(TMessageCatalog{
      {"checkpad5.checkpad_new_version", "Neu: %s bei %s"},
      {"checkpad5.checkpad_current_version", "Aktuell: %s"},
  }));
  Checker.ProcessVersion(QStringLiteral("6.0.0.0"));
  Checker.ProcessVersion(QStringLiteral("1.0.0.0"));
  // Reset before the assertions, so a failing ASSERT cannot return early and leave the catalog set
  // for later tests.
  SetMessageCatalog(nullptr);
  ASSERT_EQ(Dialogs->Questions.size(), 1);
  EXPECT_EQ(Dialogs->Questions[0], QStringLiteral("Neu: 6.0.0.0 bei www.example.invalid"));
  ASSERT_EQ(Dialogs->Messages.size(), 1);
  EXPECT_EQ(Dialogs->Messages[0], QStringLiteral("Aktuell: 5.0.1.1"));
}

// A checker built without the fixture's overrides knows the build's version, reports when up to
// date and is not busy.
TEST(VersionCheck, CreatedWithTheBuildsVersionAndReportingOn) {
  TVersionCheck checker(std::make_shared<TFakeCheckDialogs>(), std::make_shared<TFakeUrlOpener>());
  EXPECT_TRUE(checker.FVersionKnown);
  EXPECT_EQ(checker.FFileVersion, QStringLiteral(SONVARIX_VERSION));
  EXPECT_TRUE(checker.FReportLatest);
  EXPECT_FALSE(checker.Busy());
}
