// The update check against a loopback server of the test's own, with a certificate
// authority made for this run and trusted only by the checkers made here.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <utility>

#include "https_server.h"
#include "update/checkpad5.h"
#include "update_fakes.h"

namespace {

// Long enough for any loopback exchange on a loaded machine; a check that has not ended
// by then has failed the test.
constexpr int WaitLimitMs = 30000;

class UpdateCheckNetwork : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Folder = new QTemporaryDir();
    Pki = new TTestPki();
    PkiError = Folder->isValid() ? MakeTestPki(Folder->path(), *Pki) : QStringLiteral("no temporary folder");
  }
  static void TearDownTestSuite() {
    delete Pki;
    delete Folder;
  }

  void SetUp() override {
    ASSERT_TRUE(QSslSocket::supportsSsl()) << "no TLS backend";
    ASSERT_TRUE(PkiError.isEmpty()) << PkiError.toStdString();
    ASSERT_TRUE(Server.Start(Pki->Server, Pki->ServerKey));
    Checker = MakeChecker();
  }

  // A checker that trusts only this run's authority and asks Server.
  std::unique_ptr<TVersionCheck> MakeChecker() {
    auto checker = std::make_unique<TVersionCheck>(Dialogs, Opener);
    checker->FPadURL = QStringLiteral("https://127.0.0.1/sonvarix.xml");
    checker->FSiteName = QStringLiteral("www.example.invalid");
    checker->FDownloadURL = QStringLiteral("https://www.example.invalid/sonvarix.exe");
    checker->FFileVersion = QStringLiteral("5.0.1.1");
    checker->FVersionKnown = true;
    checker->SetTransport(Transport());
    QObject::connect(checker.get(), &TVersionCheck::CheckFinished,
                     [this](TCheckOutcome Outcome) { Outcomes.push_back(Outcome); });
    return checker;
  }

  TVersionCheck::TTransport Transport() const {
    TVersionCheck::TTransport transport;
    transport.Ssl.setCaCertificates({Pki->Ca});
    transport.Port = Server.serverPort();
    // The whole-check limit is tested on its own below; elsewhere it must not end a
    // check that a loaded machine runs slowly (17 TLS requests of a redirect loop in
    // the sanitizer build), so it stays just under the test's own wait.
    transport.TimeoutMs = WaitLimitMs - 5000;
    return transport;
  }

  // Runs one check to its end; its outcome, or none when it did not end in time.
  std::optional<TCheckOutcome> RunCheck() {
    const size_t before = Outcomes.size();
    Checker->Check();
    if (!QTest::qWaitFor([&] { return Outcomes.size() > before; }, WaitLimitMs)) return std::nullopt;
    return Outcomes.back();
  }

  static QTemporaryDir* Folder;
  static TTestPki* Pki;
  static QString PkiError;

  TTestHttpServer Server;
  std::shared_ptr<TFakeCheckDialogs> Dialogs = std::make_shared<TFakeCheckDialogs>();
  std::shared_ptr<TFakeUrlOpener> Opener = std::make_shared<TFakeUrlOpener>();
  std::vector<TCheckOutcome> Outcomes;
  std::unique_ptr<TVersionCheck> Checker;
};

QTemporaryDir* UpdateCheckNetwork::Folder = nullptr;
TTestPki* UpdateCheckNetwork::Pki = nullptr;
QString UpdateCheckNetwork::PkiError;

}  // namespace

TEST_F(UpdateCheckNetwork, AsksTheServerForTheVersionFile) {
  Server.Handler = [](QSslSocket* s, const QByteArray&) { TTestHttpServer::Respond(s, 200, "OK", "1.0.0.0"); };
  Checker->FPadURL = QStringLiteral("HTTPS://127.0.0.1:1/dir/a b&field=x.xml");
  ASSERT_EQ(RunCheck(), TCheckOutcome::Answered);
  ASSERT_EQ(Server.Requests.size(), 1);
  const QByteArray& head = Server.Requests[0];
  EXPECT_EQ(RequestLine(head), "GET /pad/getpad.php?pad=/dir/a%20b%26field%3Dx.xml&field=version HTTP/1.1");
  EXPECT_EQ(HeaderValue(head, "User-Agent"), "CheckUpdates/1.0");
  EXPECT_EQ(HeaderValue(head, "Connection").toLower(), "close");
}

// What the server answers and what the user sees of it. The user asked (FReportLatest),
// so any evaluated answer shows a box.
TEST_F(UpdateCheckNetwork, OnlyAFinal200IsEvaluated) {
  struct Case {
    const char* name;
    int status;
    QByteArray reason;
    QByteArray body;
    QByteArray headers;
    TCheckOutcome outcome;
    int questions;  // new-version questions shown
    int messages;   // latest-version messages shown
    int requests;
  } cases[] = {
      {"newer", 200, "OK", "5.0.2.0\r\n", {}, TCheckOutcome::Answered, 1, 0, 1},
      {"same", 200, "OK", "5.0.1.1", {}, TCheckOutcome::Answered, 0, 1, 1},
      {"not found", 404, "Not Found", "9.0.0.0", {}, TCheckOutcome::Failed, 0, 0, 1},
      {"no content", 204, "No Content", {}, {}, TCheckOutcome::Failed, 0, 0, 1},
      {"server error", 500, "Internal Server Error", "9.0.0.0", {}, TCheckOutcome::Failed, 0, 0, 1},
      {"partial content", 206, "Partial Content", "9.0.0.0", {}, TCheckOutcome::Failed, 0, 0, 1},
      // Every request is sent here again: one request and 16 redirects, then refused.
      {"redirect loop", 302, "Found", {}, "Location: /again\r\n", TCheckOutcome::Failed, 0, 0, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server.Requests.clear();
    Dialogs->Questions.clear();
    Dialogs->Messages.clear();
    Server.Handler = [&c](QSslSocket* s, const QByteArray&) {
      TTestHttpServer::Respond(s, c.status, c.reason, c.body, c.headers);
    };
    EXPECT_EQ(RunCheck(), c.outcome);
    EXPECT_EQ(Dialogs->Questions.size(), c.questions);
    EXPECT_EQ(Dialogs->Messages.size(), c.messages);
    EXPECT_EQ(Server.Requests.size(), c.requests);
  }
}

// An empty answer holds no version: the check fails silently, though the user asked.
// Qt takes a chunked body whose chunk size is no number for an empty one.
TEST_F(UpdateCheckNetwork, AnEmptyAnswerIsNoAnswer) {
  const QByteArray responses[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\n5.0.1.1\r\n0\r\n\r\n",
  };
  for (const QByteArray& response : responses) {
    SCOPED_TRACE(response.toStdString());
    Server.Handler = [&response](QSslSocket* s, const QByteArray&) {
      s->write(response);
      s->disconnectFromHost();
    };
    EXPECT_EQ(RunCheck(), TCheckOutcome::Failed);
    EXPECT_EQ(Dialogs->Shown(), 0);
  }
}

TEST_F(UpdateCheckNetwork, NewerVersionShownAsReceivedAndOpenedOnYes) {
  Server.Handler = [](QSslSocket* s, const QByteArray&) {
    TTestHttpServer::Respond(s, 200, "OK", "5.0.2.0\r\n", "Content-Type: text/html\r\n");
  };
  Dialogs->Answer = true;
  Checker->FReportLatest = false;
  ASSERT_EQ(RunCheck(), TCheckOutcome::Answered);
  ASSERT_EQ(Dialogs->Questions.size(), 1);
  EXPECT_TRUE(Dialogs->Questions[0].startsWith(QStringLiteral("There is a new version 5.0.2.0\r\n of this program")));
  ASSERT_EQ(Opener->Opened.size(), 1u);
  EXPECT_EQ(Opener->Opened[0].toString(), QStringLiteral("https://www.example.invalid/sonvarix.exe"));
}

TEST_F(UpdateCheckNetwork, FollowsARedirectOnTheSameServer) {
  Server.Handler = [](QSslSocket* s, const QByteArray& head) {
    if (RequestLine(head).startsWith("GET /pad/")) {
      TTestHttpServer::Respond(s, 301, "Moved Permanently", {}, "Location: /moved/version.txt\r\n");
    } else {
      TTestHttpServer::Respond(s, 200, "OK", "6.0.0.0");
    }
  };
  ASSERT_EQ(RunCheck(), TCheckOutcome::Answered);
  ASSERT_EQ(Server.Requests.size(), 2);
  EXPECT_EQ(RequestLine(Server.Requests[1]), "GET /moved/version.txt HTTP/1.1");
  EXPECT_EQ(Dialogs->Questions.size(), 1);
}

TEST_F(UpdateCheckNetwork, RefusesARedirectToPlainHttp) {
  TTestHttpServer plain;
  ASSERT_TRUE(plain.Start());
  plain.Handler = [](QSslSocket* s, const QByteArray&) { TTestHttpServer::Respond(s, 200, "OK", "9.0.0.0"); };
  const QByteArray location = "Location: http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/v\r\n";
  Server.Handler = [&](QSslSocket* s, const QByteArray&) { TTestHttpServer::Respond(s, 302, "Found", {}, location); };
  EXPECT_EQ(RunCheck(), TCheckOutcome::Failed);
  EXPECT_EQ(Server.Requests.size(), 1);
  EXPECT_EQ(plain.Connections, 0);
  EXPECT_EQ(Dialogs->Shown(), 0);
}

TEST_F(UpdateCheckNetwork, RefusesAServerItCannotVerify) {
  struct Case {
    const char* name;
    QSslCertificate certificate;
    QSslKey key;
    bool trustTestAuthority;
  } cases[] = {
      {"certificate for another name", Pki->OtherName, Pki->OtherNameKey, true},
      {"certificate from an unknown authority", Pki->Untrusted, Pki->UntrustedKey, true},
      {"the system's authorities only", Pki->Server, Pki->ServerKey, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestHttpServer server;
    ASSERT_TRUE(server.Start(c.certificate, c.key));
    server.Handler = [](QSslSocket* s, const QByteArray&) { TTestHttpServer::Respond(s, 200, "OK", "9.0.0.0"); };
    TVersionCheck::TTransport transport = Transport();
    transport.Port = server.serverPort();
    if (!c.trustTestAuthority) transport.Ssl = QSslConfiguration::defaultConfiguration();
    Checker->SetTransport(transport);
    EXPECT_EQ(RunCheck(), TCheckOutcome::Failed);
    EXPECT_TRUE(server.Requests.isEmpty());
    EXPECT_EQ(Dialogs->Shown(), 0);
  }
}

TEST_F(UpdateCheckNetwork, AStalledServerTimesOut) {
  // One server reads the request and never answers; the other accepts the connection
  // and never speaks TLS. The first limit leaves room for the handshake and the request
  // even in the sanitizer build on a loaded machine, where they take longer than 300 ms.
  TTestHttpServer silent;
  ASSERT_TRUE(silent.Start());
  for (const auto& [port, limitMs] : {std::pair{Server.serverPort(), 3000}, std::pair{silent.serverPort(), 300}}) {
    TVersionCheck::TTransport transport = Transport();
    transport.Port = port;
    transport.TimeoutMs = limitMs;
    Checker->SetTransport(transport);
    EXPECT_EQ(RunCheck(), TCheckOutcome::TimedOut) << port;
    EXPECT_FALSE(Checker->Busy());
  }
  EXPECT_EQ(Server.Requests.size(), 1);
  EXPECT_EQ(silent.Connections, 1);
  EXPECT_EQ(Dialogs->Shown(), 0);
}

TEST_F(UpdateCheckNetwork, AHugeAnswerIsCutOff) {
  // An answer without a length that would run to 256 MiB, sent as fast as the
  // connection takes it.
  constexpr qint64 Total = qint64{256} << 20;
  qint64 sent = 0;
  Server.Handler = [&](QSslSocket* s, const QByteArray&) {
    s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    const QByteArray chunk(64 * 1024, '9');
    auto more = [s, &sent, chunk] {
      while (s->state() == QAbstractSocket::ConnectedState && sent < Total &&
             s->bytesToWrite() + s->encryptedBytesToWrite() < 4 * chunk.size()) {
        sent += s->write(chunk);
      }
    };
    QObject::connect(s, &QSslSocket::bytesWritten, s, more);
    more();
  };
  EXPECT_EQ(RunCheck(), TCheckOutcome::TooLarge);
  EXPECT_EQ(Dialogs->Shown(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Server.Closed == 1; }, WaitLimitMs));
  EXPECT_LT(sent, Total);
}

TEST_F(UpdateCheckNetwork, AnAnswerAtTheLimitIsEvaluated) {
  QByteArray body = "5.0.1.1";
  body += QByteArray(4096 - body.size(), '\n');
  Server.Handler = [&](QSslSocket* s, const QByteArray&) { TTestHttpServer::Respond(s, 200, "OK", body); };
  ASSERT_EQ(RunCheck(), TCheckOutcome::Answered);
  EXPECT_EQ(Dialogs->Messages.size(), 1);

  body += '\n';
  EXPECT_EQ(RunCheck(), TCheckOutcome::TooLarge);
  EXPECT_EQ(Dialogs->Messages.size(), 1);
}

TEST_F(UpdateCheckNetwork, ChecksInQuickSuccessionRunOneAfterTheOther) {
  QList<QPointer<QSslSocket>> held;
  Server.Handler = [&](QSslSocket* s, const QByteArray&) { held << s; };
  int requestsWhenShown = -1;
  Dialogs->OnShow = [&] { requestsWhenShown = static_cast<int>(Server.Requests.size()); };

  Checker->FReportLatest = false;
  Checker->Check();
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, WaitLimitMs));
  // Asked twice more while the first runs: one more check waits.
  Checker->FReportLatest = true;
  Checker->Check();
  Checker->Check();
  EXPECT_TRUE(Checker->Busy());
  TTestHttpServer::Respond(held[0], 200, "OK", "6.0.0.0");

  ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 2; }, WaitLimitMs));
  // The first result was shown before the next request was sent.
  EXPECT_EQ(Dialogs->Questions.size(), 1);
  EXPECT_EQ(requestsWhenShown, 1);
  TTestHttpServer::Respond(held[1], 200, "OK", "5.0.1.1");

  ASSERT_TRUE(QTest::qWaitFor([&] { return Outcomes.size() == 2; }, WaitLimitMs));
  EXPECT_EQ(Dialogs->Messages.size(), 1);
  // The third call started nothing of its own.
  EXPECT_FALSE(Checker->Busy());
  EXPECT_EQ(Server.Requests.size(), 2);
}

TEST_F(UpdateCheckNetwork, DestroyingTheCheckerAbandonsARunningCheck) {
  TVersionCheck::TTransport transport = Transport();
  transport.TimeoutMs = 24 * 3600 * 1000;
  Checker->SetTransport(transport);
  Checker->Check();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Server.Requests.size() == 1; }, WaitLimitMs));
  Checker.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Server.Closed == 1; }, WaitLimitMs));
  EXPECT_TRUE(Outcomes.empty());
  EXPECT_EQ(Dialogs->Shown(), 0);
}

TEST_F(UpdateCheckNetwork, DestroyedWhileItsQuestionIsOpen) {
  Server.Handler = [](QSslSocket* s, const QByteArray&) { TTestHttpServer::Respond(s, 200, "OK", "6.0.0.0"); };
  Dialogs->Answer = true;
  Dialogs->OnShow = [this] { Checker.reset(); };
  Checker->Check();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Checker == nullptr; }, WaitLimitMs));
  EXPECT_EQ(Dialogs->Questions.size(), 1);
  EXPECT_TRUE(Opener->Opened.empty());
  EXPECT_TRUE(Outcomes.empty());
}

TEST_F(UpdateCheckNetwork, NoServerOrNoAddressFailsSilently) {
  TVersionCheck::TTransport transport = Transport();
  {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    transport.Port = closed.serverPort();
  }
  Checker->SetTransport(transport);
  EXPECT_EQ(RunCheck(), TCheckOutcome::Failed);
  Checker->FPadURL.clear();
  EXPECT_EQ(RunCheck(), TCheckOutcome::Failed);
  EXPECT_EQ(Dialogs->Shown(), 0);
}
