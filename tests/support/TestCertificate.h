#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A self-signed certificate made at run time with openssl, for TLS peers on loopback. A client
// trusts it only where a test hands it over (extraCaCertificates); the system's store never sees
// it.
struct TestCertificate
{
    QString certificatePath; // PEM
    QString keyPath; // PEM, unencrypted
    QSslCertificate certificate;
    QSslKey key;

    bool isValid() const { return !certificate.isNull() && !key.isNull(); }
};

// Makes cert.pem and key.pem in folder for the names given ("DNS:localhost,IP:127.0.0.1").
TestCertificate makeTestCertificate(const QString &folder, const QString &names);
