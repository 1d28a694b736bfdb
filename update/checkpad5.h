// The update check: asks the product's web site for the newest version number over
// HTTPS, compares it with the running version and offers the download page when the
// published version is newer.
//
// Everything runs on the main thread: the request is asynchronous (Qt Network), so
// neither a check nor the checker's destruction ever waits for the network.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUrl;
class QWidget;

// The questions and messages of the check. The texts may hold whatever the server
// sent, so they must be shown as plain text, never as markup. Main thread.
class TVersionCheckDialogs {
public:
  virtual ~TVersionCheckDialogs() = default;
  // A confirmation with the buttons Yes and No; true when Yes was pressed.
  virtual bool ConfirmYesNo(const QString& Text) = 0;
  // A confirmation with the button OK.
  virtual void ConfirmOk(const QString& Text) = 0;
};

// Opens an address in the desktop's browser without waiting for it. Main thread.
class TUrlOpener {
public:
  virtual ~TUrlOpener() = default;
  virtual void OpenURL(const QUrl& Url) = 0;
};

// QMessageBox with plain text, the question icon and the application's name as title,
// over Parent (which may be null or go away while a box is open).
class TQtVersionCheckDialogs : public TVersionCheckDialogs {
public:
  explicit TQtVersionCheckDialogs(QWidget* Parent);
  bool ConfirmYesNo(const QString& Text) override;
  void ConfirmOk(const QString& Text) override;

private:
  QPointer<QWidget> FParent;
};

// QDesktopServices::openUrl.
class TDesktopUrlOpener : public TUrlOpener {
public:
  void OpenURL(const QUrl& Url) override;
};

// Host and path of an address; see SplitURL.
struct TSplitURL {
  QString Host;
  QString Path;
};

// The host and the path of URL: an "http://" or "https://" scheme (any case) is
// dropped, the host ends at the first "/" and loses any ":port", the path runs from
// that "/" on (query included) and is "/" when there is none.
TSplitURL SplitURL(const QString& URL);

// True when version text A ("a.b.c.d") is newer than B. A text without exactly three
// points is no version and is never newer, nor is anything newer than it. Fields are
// compared as unsigned 16-bit numbers, so larger values are kept to 16 bits.
bool IsNewerVersion(const QString& A, const QString& B);

// The running program's version as set in the build ("1.2.3.4"); false when it is not
// known.
bool GetAppVersionInfo(QString& FileVersion);

// The request path asked of the update server for the version file at Path: the path
// goes into the query percent-encoded (except its "/"), so no character of it can end
// the value or add a parameter.
QString VersionRequestPath(const QString& Path);

// How a check ended; reported once per check, after any dialog it showed.
enum class TCheckOutcome {
  Answered,  // final status 200 with a body that is not empty; the body was evaluated
  Failed,    // no connection, TLS refused, a status other than 200, a redirect refused,
             // an empty body
  TimedOut,  // no complete answer within the time limit
  TooLarge,  // the answer passed the size limit and was cut off
};

// The update checker. The main window creates one, sets FPadURL, FDownloadURL and
// FSiteName, and calls Check (after setting FReportLatest); destroying it abandons a
// running check at once and shows nothing more. Main thread only.
class TVersionCheck : public QObject {
  Q_OBJECT

public:
  // How a check reaches the server. The defaults are the product's: the system's
  // trusted certificate authorities with verification on, the default HTTPS port,
  // 10 s for the whole check and 4 KiB for the answer. Tests replace them to reach a
  // loopback server with a certificate authority of their own.
  struct TTransport {
    QSslConfiguration Ssl = QSslConfiguration::defaultConfiguration();
    int Port = -1;              // -1: the default HTTPS port
    int TimeoutMs = 10000;      // for the whole check, redirects included
    qint64 MaxAnswerBytes = 4096;
  };

  // The dialogs and the opener are shared with the caller; neither may be null.
  TVersionCheck(std::shared_ptr<TVersionCheckDialogs> Dialogs, std::shared_ptr<TUrlOpener> Opener,
                QObject* Parent = nullptr);
  ~TVersionCheck() override;

  // Starts one check and returns at once. While a check is still running (or showing
  // its result) the new one waits and starts right after it; further calls in that
  // time add nothing, since they would ask the same question.
  void Check();
  // True from Check until the last waiting check has ended.
  bool Busy() const { return FBusy; }

  // Evaluates a received version text: the new-version question (on Yes the download
  // address is opened) or, with FReportLatest, the latest-version message; nothing
  // when the running version is unknown.
  void ProcessVersion(const QString& Text);

  void SetTransport(const TTransport& Transport) { FTransport = Transport; }

  QString FPadURL;        // version file address; only its host and path are used
  QString FSiteName;      // shown in the new-version question
  bool FReportLatest = true;  // also tell the user when no newer version exists
  bool FVersionKnown = false;
  QString FFileVersion;   // the running version; empty when unknown
  QString FDownloadURL;   // opened when the user accepts a newer version

Q_SIGNALS:
  void CheckFinished(TCheckOutcome Outcome);

private:
  void StartRequest();
  void ReplyReadyRead();
  void ReplyFinished(QNetworkReply* Reply);
  void TimeLimitReached();

  std::shared_ptr<TVersionCheckDialogs> FDialogs;
  std::shared_ptr<TUrlOpener> FOpener;
  TTransport FTransport;
  QNetworkAccessManager* FNetwork;  // child of this
  QTimer* FTimer;                   // child of this; the whole check's time limit
  QNetworkReply* FReply = nullptr;  // the running request; child of FNetwork
  QByteArray FBody;                 // what has arrived of the answer, at most the limit
  std::optional<TCheckOutcome> FCutShort;  // why the running request was aborted
  bool FBusy = false;
  bool FWaiting = false;            // a check asked for while one runs
};
