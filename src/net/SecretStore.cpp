#include "net/SecretStore.h"

#ifdef VELMORA_HAS_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace {

// Entries are filed under this name and their key: after a change, passwords saved earlier would
// no longer be found.
const QString Service = QStringLiteral("Velmora");

#ifdef VELMORA_HAS_KEYCHAIN

class KeychainStore : public SecretStore
{
public:
    void read(const QString &key, QObject *context, ReadDone done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(Service);
        job->setAutoDelete(true);
        // Never the file qtkeychain would fall back to: a password in plain text is what the
        // store is there to avoid.
        job->setInsecureFallback(false);
        job->setKey(key);
        // With context as the receiver, its destruction drops the connection and done never runs.
        // Any error, a missing entry included, answers "not found".
        QObject::connect(job, &QKeychain::Job::finished, context, [done](QKeychain::Job *finished) {
            const auto *reading = static_cast<QKeychain::ReadPasswordJob *>(finished);
            if (reading->error() == QKeychain::NoError)
                done(true, reading->textData());
            else
                done(false, QString());
        });
        job->start();
    }

    void write(const QString &key, const QString &secret) override
    {
        auto *job = new QKeychain::WritePasswordJob(Service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(secret);
        job->start();
    }

    void erase(const QString &key) override
    {
        auto *job = new QKeychain::DeletePasswordJob(Service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->start();
    }
};

#endif

} // namespace

void NoSecretStore::read(const QString &, QObject *context, ReadDone done)
{
    QMetaObject::invokeMethod(
        context, [done] { done(false, QString()); }, Qt::QueuedConnection);
}

std::unique_ptr<SecretStore> makeDesktopSecretStore()
{
#ifdef VELMORA_HAS_KEYCHAIN
    return std::make_unique<KeychainStore>();
#else
    return std::make_unique<NoSecretStore>();
#endif
}
