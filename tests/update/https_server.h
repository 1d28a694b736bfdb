// A loopback HTTP(S) server for the update check's tests, and the certificates it uses,
// made at test time with the openssl tool. Main thread; served by the test's event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <functional>

// Certificates and keys of one test run.
struct TTestPki {
  QSslCertificate Ca;          // the authority a test trusts
  QSslCertificate Server;      // 127.0.0.1 and localhost, signed by Ca
  QSslKey ServerKey;
  QSslCertificate OtherName;   // other.invalid only, signed by Ca
  QSslKey OtherNameKey;
  QSslCertificate Untrusted;   // 127.0.0.1, signed by an authority nobody trusts
  QSslKey UntrustedKey;
};

// Makes the certificates in Folder; "" on success, else what failed.
QString MakeTestPki(const QString& Folder, TTestPki& Pki);

// Listens on 127.0.0.1. With a certificate every connection speaks TLS, without one
// plain HTTP. Each request head (up to its blank line) is recorded and handed once to
// Handler, which answers or keeps the connection waiting.
class TTestHttpServer : public QTcpServer {
public:
  using THandler = std::function<void(QSslSocket* Socket, const QByteArray& Head)>;

  bool Start() { return Start(QSslCertificate(), QSslKey()); }
  bool Start(const QSslCertificate& Certificate, const QSslKey& Key);

  THandler Handler;
  QList<QByteArray> Requests;  // request heads, in order of arrival
  int Connections = 0;         // TCP connections accepted
  int Closed = 0;              // connections that have ended

  // A complete response that closes the connection once it has been sent.
  static void Respond(QSslSocket* Socket, int Status, const QByteArray& Reason, const QByteArray& Body,
                      const QByteArray& ExtraHeaders = {});

protected:
  void incomingConnection(qintptr Descriptor) override;

private:
  QSslCertificate FCertificate;
  QSslKey FKey;
};

// The first line of a request head ("GET /path HTTP/1.1").
QByteArray RequestLine(const QByteArray& Head);
// The value of header Name in a request head; empty when absent.
QByteArray HeaderValue(const QByteArray& Head, const QByteArray& Name);
