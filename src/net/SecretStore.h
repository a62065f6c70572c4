#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Where passwords are kept between runs: the desktop's secret store (Secret Service, KWallet, the
// Windows credential store), never a file of ours. Every call may take a while, so reading
// answers later; a store that is not running answers "not found", and the caller asks the user.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    using ReadDone = std::function<void(bool found, const QString &secret)>;
    // done runs once, later, unless context is gone by then.
    virtual void read(const QString &key, QObject *context, ReadDone done) = 0;
    virtual void write(const QString &key, const QString &secret) = 0;
    virtual void erase(const QString &key) = 0;
};

// A store that holds nothing, as where no store runs: a read answers "not found" (later, as every
// store does), and what is written is forgotten.
class NoSecretStore : public SecretStore
{
public:
    void read(const QString &key, QObject *context, ReadDone done) override;
    void write(const QString &, const QString &) override { }
    void erase(const QString &) override { }
};

// The desktop's store through qtkeychain; where the build has none, a store that holds nothing.
std::unique_ptr<SecretStore> makeDesktopSecretStore();
