/*
 * Creates short-lived certificates with the openssl command-line tool and serves HTTP or HTTPS on
 * loopback for the update-check tests. MakeTestPki writes a config, runs openssl to make two
 * self-signed authorities and three server certificates, then loads them into a TTestPki.
 * TTestHttpServer::Start stores an optional certificate and key and listens on a free port. Each
 * accepted connection gets a QSslSocket that buffers input until the request head is complete,
 * records it and hands it once to Handler, which may answer with Respond.
 */
#include "https_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Sections are picked by name with -extensions: ca_ext lets a certificate sign others, server_ip
// covers the loopback address and localhost, and server_other names only a host that does not
// match the loopback address. prompt = no and a placeholder CN let -subj supply the real name
// without interactive input.
const char* const OpensslConfig = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ip]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
[server_other]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.invalid
)";

// Runs the openssl tool in Folder; "" on success, else its error output.
QString Openssl(const QString& Folder, const QStringList& Arguments) {
  QProcess process;
  process.setWorkingDirectory(Folder);
  process.start(QStringLiteral("openssl"), Arguments);
  // The 60-second limit allows for key generation; a timeout, crash or nonzero exit returns the
  // command line with stderr and the process error text, so the caller can report which step
  // failed.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return QStringLiteral("openssl ") + Arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
           QString::fromLocal8Bit(process.readAllStandardError()) + process.errorString();
  }
  return {};
}

QByteArray ReadAll(const QString& Name) {
  QFile file(Name);
  // An unreadable file yields an empty array, which Load then rejects as a null certificate or
  // key.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each command makes a new P-256 EC key, and -nodes leaves it unencrypted so it loads without a
// passphrase.
const QStringList EcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// A self-signed authority Name.crt with its key Name.key.
QString MakeAuthority(const QString& Folder, const QString& Name) {
  // req -x509 produces the self-signed certificate in one step, valid for two days, with the CA
  // extensions.
  return Openssl(Folder, QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                                     QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"),
                                     QStringLiteral("ca_ext"), QStringLiteral("-subj"), QStringLiteral("/CN=") + Name,
                                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-keyout"),
                                     Name + QStringLiteral(".key"), QStringLiteral("-out"), Name + QStringLiteral(".crt")} +
                             EcKey);
}

// A server certificate Name.crt (extensions from section Extensions) signed by
// Authority, with its key Name.key.
QString MakeServer(const QString& Folder, const QString& Name, const QString& Extensions, const QString& Authority) {
  // First a key and a signing request Name.csr; the x509 -req step then signs it with Authority's
  // key, and -CAcreateserial creates the serial file on first use.
  QString error = Openssl(Folder, QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                                              QStringLiteral("openssl.cnf"), QStringLiteral("-subj"),
                                              QStringLiteral("/CN=") + Name, QStringLiteral("-keyout"),
                                              Name + QStringLiteral(".key"), QStringLiteral("-out"),
                                              Name + QStringLiteral(".csr")} +
                                      EcKey);
  if (!error.isEmpty()) return error;
  return Openssl(Folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), Name + QStringLiteral(".csr"),
                          QStringLiteral("-CA"), Authority + QStringLiteral(".crt"), QStringLiteral("-CAkey"),
                          Authority + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                          QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"), Extensions,
                          QStringLiteral("-out"), Name + QStringLiteral(".crt")});
}

// Key is nullptr when only the certificate is needed, as for the authority; the key is read as a
// PEM EC private key, matching EcKey.
bool Load(const QString& Folder, const QString& Name, QSslCertificate& Certificate, QSslKey* Key) {
  Certificate = QSslCertificate(ReadAll(Folder + QLatin1Char('/') + Name + QStringLiteral(".crt")), QSsl::Pem);
  if (Certificate.isNull()) return false;
  if (!Key) return true;
  *Key = QSslKey(ReadAll(Folder + QLatin1Char('/') + Name + QStringLiteral(".key")), QSsl::Ec, QSsl::Pem,
                 QSsl::PrivateKey);
  return !Key->isNull();
}

}  // namespace

QString MakeTestPki(const QString& Folder, TTestPki& Pki) {
  QFile config(Folder + QStringLiteral("/openssl.cnf"));
  if (!config.open(QIODevice::WriteOnly) || config.write(OpensslConfig) < 0) return QStringLiteral("cannot write openssl.cnf");
  // Closing flushes the config to disk, since every openssl call reads openssl.cnf from Folder.
  config.close();
  // The initializer list is built before the loop runs, so all five commands always run in order
  // and only then is the first nonempty error returned. The authorities come first because the
  // server commands sign with their files.
  for (const QString& error : {MakeAuthority(Folder, QStringLiteral("ca")), MakeAuthority(Folder, QStringLiteral("otherca")),
                               MakeServer(Folder, QStringLiteral("server"), QStringLiteral("server_ip"), QStringLiteral("ca")),
                               MakeServer(Folder, QStringLiteral("othername"), QStringLiteral("server_other"), QStringLiteral("ca")),
                               MakeServer(Folder, QStringLiteral("untrusted"), QStringLiteral("server_ip"),
                                          QStringLiteral("otherca"))}) {
    if (!error.isEmpty()) return error;
  }
  if (!Load(Folder, QStringLiteral("ca"), Pki.Ca, nullptr) ||
      !Load(Folder, QStringLiteral("server"), Pki.Server, &Pki.ServerKey) ||
      !Load(Folder, QStringLiteral("othername"), Pki.OtherName, &Pki.OtherNameKey) ||
      !Load(Folder, QStringLiteral("untrusted"), Pki.Untrusted, &Pki.UntrustedKey)) {
    return QStringLiteral("cannot read the certificates made");
  }
  return {};
}

bool TTestHttpServer::Start(const QSslCertificate& Certificate, const QSslKey& Key) {
  FCertificate = Certificate;
  FKey = Key;
  // Port 0 lets the system choose a free port, which can then be read from serverPort().
  return listen(QHostAddress::LocalHost, 0);
}

void TTestHttpServer::incomingConnection(qintptr Descriptor) {
  // Parented to the server, so the socket is also deleted with it if it never disconnects.
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(Descriptor)) {
    delete socket;
    return;
  }
  ++Connections;
  // Shared by the lambda's copies, these give each connection its own buffer and flag for as long
  // as the lambda lives.
  auto buffer = std::make_shared<QByteArray>();
  auto answered = std::make_shared<bool>(false);
  connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer, answered] {
    *buffer += socket->readAll();
    // Bytes after the head, such as a body, are still drained into the buffer but never call the
    // handler again.
    if (*answered) return;
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    *answered = true;
    // Adding 4 keeps the blank-line terminator in the recorded head.
    const QByteArray head = buffer->left(end + 4);
    Requests << head;
    // With no Handler the head is still recorded, but the connection is left waiting.
    if (Handler) Handler(socket, head);
  });
  connect(socket, &QSslSocket::disconnected, this, [this, socket] {
    ++Closed;
    // deleteLater, because the socket is the sender of the signal being handled.
    socket->deleteLater();
  });
  // Without a certificate the socket stays plain TCP; with one, VerifyNone means no client
  // certificate is requested.
  if (!FCertificate.isNull()) {
    socket->setLocalCertificate(FCertificate);
    socket->setPrivateKey(FKey);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->startServerEncryption();
  }
}

void TTestHttpServer::Respond(QSslSocket* Socket, int Status, const QByteArray& Reason, const QByteArray& Body,
                              const QByteArray& ExtraHeaders) {
  // Content-Length is the body's byte count; ExtraHeaders must end each line with its own CRLF,
  // since they sit between the fixed headers and the blank line.
  QByteArray response = "HTTP/1.1 " + QByteArray::number(Status) + ' ' + Reason + "\r\n";
  response += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
  response += "Connection: close\r\n" + ExtraHeaders + "\r\n" + Body;
  Socket->write(response);
  Socket->disconnectFromHost();
}

QByteArray RequestLine(const QByteArray& Head) { return Head.left(Head.indexOf("\r\n")); }

QByteArray HeaderValue(const QByteArray& Head, const QByteArray& Name) {
  // Splitting on LF leaves a CR at each line's end, which trimmed() removes; names match without
  // case, a colon at position 0 is skipped, and the first matching line wins.
  for (const QByteArray& line : Head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare(Name, Qt::CaseInsensitive) == 0) {
      return line.mid(colon + 1).trimmed();
    }
  }
  return {};
}
