#include "update/checkpad5.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cstdint>

#include "engine/messages.h"

namespace {

const char* const UserAgent = "CheckUpdates/1.0";

// A version text read into its four fields; Valid when it held exactly three points.
struct TVersionFields {
  std::array<uint16_t, 4> Fields{};
  bool Valid = false;
};

// A whole decimal number with an optional sign and no blanks that fits 32 bits.
bool ReadInteger(const QString& Text, int32_t& Value) {
  qsizetype i = 0;
  const bool negative = !Text.isEmpty() && Text[0] == QLatin1Char('-');
  if (!Text.isEmpty() && (Text[0] == QLatin1Char('-') || Text[0] == QLatin1Char('+'))) ++i;
  if (i == Text.size()) return false;
  int64_t value = 0;
  for (; i < Text.size(); ++i) {
    const char16_t c = Text[i].unicode();
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
    if (value > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return false;
  Value = static_cast<int32_t>(value);
  return true;
}

// Reads up to four parts separated by points. A part that is no number (or reads as
// -1) ends the reading with its field left 0; the text still counts as a version when
// three points were met by then, so "5.0.1." reads as 5.0.1.0.
TVersionFields ReadVersion(const QString& Text) {
  TVersionFields version;
  int points = 0;
  QString rest = Text;
  for (size_t field = 0; field < version.Fields.size() && !rest.isEmpty(); ++field) {
    const qsizetype point = rest.indexOf(QLatin1Char('.'));
    QString part;
    if (point < 0) {
      part = rest;
      rest.clear();
    } else {
      part = rest.left(point);
      rest.remove(0, point + 1);
      ++points;
    }
    int32_t value = 0;
    if (!ReadInteger(part, value) || value == -1) break;
    version.Fields[field] = static_cast<uint16_t>(value);
  }
  version.Valid = points == 3;
  return version;
}

// Text without the characters below code 33 (blanks, line breaks, other controls) at
// either end.
QString TrimControls(const QString& Text) {
  qsizetype begin = 0;
  qsizetype end = Text.size();
  while (begin < end && Text[begin].unicode() < 33) ++begin;
  while (end > begin && Text[end - 1].unicode() < 33) --end;
  return Text.mid(begin, end - begin);
}

QString FormatQ(std::string_view Id, std::string_view DefaultText, std::initializer_list<TMsgArg> Args) {
  return QString::fromStdString(FormatMsg(Id, DefaultText, Args));
}

// Runs a plain-text question box; the standard button pressed, or NoButton when the box
// went away with its parent.
QMessageBox::StandardButton RunBox(QWidget* Parent, const QString& Text, QMessageBox::StandardButtons Buttons) {
  // On the heap and guarded: when the parent is destroyed during exec, it takes the
  // box with it.
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Question, QApplication::applicationDisplayName(), Text, Buttons, Parent);
  box->setTextFormat(Qt::PlainText);
  const int answer = box->exec();
  if (!box) return QMessageBox::NoButton;
  delete box;
  return static_cast<QMessageBox::StandardButton>(answer);
}

}  // namespace

TQtVersionCheckDialogs::TQtVersionCheckDialogs(QWidget* Parent) : FParent(Parent) {}

bool TQtVersionCheckDialogs::ConfirmYesNo(const QString& Text) {
  return RunBox(FParent, Text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TQtVersionCheckDialogs::ConfirmOk(const QString& Text) { RunBox(FParent, Text, QMessageBox::Ok); }

void TDesktopUrlOpener::OpenURL(const QUrl& Url) { QDesktopServices::openUrl(Url); }

TSplitURL SplitURL(const QString& URL) {
  QString rest = URL;
  const QString lower = URL.toLower();
  if (lower.startsWith(QLatin1String("http://"))) {
    rest.remove(0, 7);
  } else if (lower.startsWith(QLatin1String("https://"))) {
    rest.remove(0, 8);
  }
  TSplitURL parts;
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  if (slash < 0) {
    parts.Host = rest;
  } else {
    parts.Host = rest.left(slash);
    parts.Path = rest.mid(slash);
  }
  // The request always goes to the default HTTPS port.
  const qsizetype colon = parts.Host.indexOf(QLatin1Char(':'));
  if (colon >= 0) parts.Host.truncate(colon);
  if (parts.Path.isEmpty()) parts.Path = QStringLiteral("/");
  return parts;
}

bool IsNewerVersion(const QString& A, const QString& B) {
  const TVersionFields a = ReadVersion(A);
  const TVersionFields b = ReadVersion(B);
  if (!a.Valid || !b.Valid) return false;
  for (size_t i = 0; i < a.Fields.size(); ++i) {
    if (a.Fields[i] != b.Fields[i]) return a.Fields[i] > b.Fields[i];
  }
  return false;
}

bool GetAppVersionInfo(QString& FileVersion) {
#ifdef SONVARIX_VERSION
  FileVersion = QStringLiteral(SONVARIX_VERSION);
  return true;
#else
  FileVersion.clear();
  return false;
#endif
}

QString VersionRequestPath(const QString& Path) {
  return QStringLiteral("/pad/getpad.php?pad=") + QString::fromLatin1(QUrl::toPercentEncoding(Path, "/")) +
         QStringLiteral("&field=version");
}

TVersionCheck::TVersionCheck(std::shared_ptr<TVersionCheckDialogs> Dialogs, std::shared_ptr<TUrlOpener> Opener,
                             QObject* Parent)
    : QObject(Parent),
      FDialogs(std::move(Dialogs)),
      FOpener(std::move(Opener)),
      FNetwork(new QNetworkAccessManager(this)),
      FTimer(new QTimer(this)) {
  FVersionKnown = GetAppVersionInfo(FFileVersion);
  FTimer->setSingleShot(true);
  connect(FTimer, &QTimer::timeout, this, &TVersionCheck::TimeLimitReached);
}

TVersionCheck::~TVersionCheck() {
  // Abandon the request without waiting for it: nothing of it reaches this object any
  // more.
  if (FReply) {
    FReply->disconnect(this);
    FReply->abort();
    delete FReply;
    FReply = nullptr;
  }
}

void TVersionCheck::Check() {
  if (FBusy) {
    FWaiting = true;
    return;
  }
  FBusy = true;
  StartRequest();
}

void TVersionCheck::StartRequest() {
  FBody.clear();
  FCutShort.reset();

  const TSplitURL parts = SplitURL(FPadURL);
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(parts.Host, QUrl::StrictMode);
  if (FTransport.Port > 0) url.setPort(FTransport.Port);
  const QString requestPath = VersionRequestPath(parts.Path);
  const qsizetype question = requestPath.indexOf(QLatin1Char('?'));
  url.setPath(requestPath.left(question), QUrl::StrictMode);
  url.setQuery(requestPath.mid(question + 1), QUrl::StrictMode);

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(UserAgent));
  request.setRawHeader("Connection", "close");
  // Redirects to https only, at most 16 of them.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(16);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setSslConfiguration(FTransport.Ssl);

  FReply = FNetwork->get(request);
  QNetworkReply* reply = FReply;
  // Holds back the download once the answer is past the limit, so a huge answer never
  // piles up in memory before it is cut off.
  reply->setReadBufferSize(FTransport.MaxAnswerBytes + 1);
  connect(reply, &QNetworkReply::readyRead, this, &TVersionCheck::ReplyReadyRead);
  // Queued: the result may open a modal dialog, which must not run inside the reply's
  // own signal (the checker, and with it the reply, may be destroyed meanwhile).
  connect(reply, &QNetworkReply::finished, this, [this, reply] { ReplyFinished(reply); }, Qt::QueuedConnection);
  FTimer->start(FTransport.TimeoutMs);
}

void TVersionCheck::ReplyReadyRead() {
  if (!FReply || FCutShort) return;
  FBody += FReply->readAll();
  if (FBody.size() > FTransport.MaxAnswerBytes) {
    FCutShort = TCheckOutcome::TooLarge;
    FBody.clear();
    FReply->abort();
  }
}

void TVersionCheck::TimeLimitReached() {
  if (!FReply || !FReply->isRunning()) return;
  FCutShort = TCheckOutcome::TimedOut;
  FReply->abort();
}

void TVersionCheck::ReplyFinished(QNetworkReply* Reply) {
  if (Reply != FReply) return;
  FTimer->stop();
  FReply = nullptr;
  Reply->deleteLater();

  TCheckOutcome outcome = TCheckOutcome::Failed;
  if (FCutShort) {
    outcome = *FCutShort;
  } else {
    FBody += Reply->readAll();
    const int status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (FBody.size() > FTransport.MaxAnswerBytes) {
      outcome = TCheckOutcome::TooLarge;
    } else if (Reply->error() == QNetworkReply::NoError && status == 200 && !FBody.isEmpty()) {
      // An empty answer carries no version, so it is no answer: Qt also delivers a
      // malformed chunked body as an empty 200.
      outcome = TCheckOutcome::Answered;
    }
  }
  const QByteArray body = std::exchange(FBody, QByteArray());

  // The dialogs run nested event loops, in which the checker may be destroyed.
  const QPointer<TVersionCheck> alive(this);
  if (outcome == TCheckOutcome::Answered) ProcessVersion(QString::fromUtf8(body));
  if (!alive) return;
  FBusy = false;
  Q_EMIT CheckFinished(outcome);
  if (alive && FWaiting && !FBusy) {
    FWaiting = false;
    FBusy = true;
    StartRequest();
  }
}

void TVersionCheck::ProcessVersion(const QString& Text) {
  if (!FVersionKnown) return;
  if (IsNewerVersion(TrimControls(Text), FFileVersion)) {
    const QString question =
        FormatQ("checkpad5.checkpad_new_version",
                "There is a new version %s of this program\r\navailable at %s\r\nDo you want to download it now?",
                {Text.toStdString(), FSiteName.toStdString()});
    // The box runs a nested event loop, in which the checker may be destroyed: the
    // dialogs object is kept alive by this copy, and nothing of the checker is touched
    // once it is gone.
    const std::shared_ptr<TVersionCheckDialogs> dialogs = FDialogs;
    const QPointer<TVersionCheck> alive(this);
    const bool yes = dialogs->ConfirmYesNo(question);
    if (!yes || !alive) return;
    const QUrl download(FDownloadURL, QUrl::StrictMode);
    if (download.isValid()) FOpener->OpenURL(download);
  } else if (FReportLatest) {
    const std::shared_ptr<TVersionCheckDialogs> dialogs = FDialogs;
    dialogs->ConfirmOk(FormatQ("checkpad5.checkpad_current_version",
                                "You already have the latest version %s of this program",
                                {FFileVersion.toStdString()}));
  }
}
