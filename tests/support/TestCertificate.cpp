/*
 * Runs the openssl command line tool to write a key and a self-signed certificate, then loads both
 * files into Qt objects. It blocks until the tool ends, and a failure shows only in the result, so
 * callers need to check isValid().
 */
#include "support/TestCertificate.h"

#include <QFile>
#include <QProcess>

TestCertificate makeTestCertificate(const QString &folder, const QString &names)
{
    TestCertificate made;
    made.certificatePath = folder + QStringLiteral("/cert.pem");
    made.keyPath = folder + QStringLiteral("/key.pem");
    QProcess openssl;
    // Its progress dots are noise; its complaints are shown when it fails.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
            made.keyPath, QStringLiteral("-out"), made.certificatePath, QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Velmora test"),
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + names});
    openssl.closeWriteChannel();
    // Also covers a tool that can't be started or takes over 60 seconds; the result then has its
    // paths set but a null certificate and key.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        qWarning("openssl: %s", openssl.readAll().constData());
        return made;
    }
    // value(0) gives a null certificate when the file holds none.
    made.certificate = QSslCertificate::fromPath(made.certificatePath).value(0);
    QFile keyFile(made.keyPath);
    if (keyFile.open(QIODevice::ReadOnly))
        made.key = QSslKey(&keyFile, QSsl::Rsa);
    return made;
}
