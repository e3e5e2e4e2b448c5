#include "PasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

const QString kService = QStringLiteral("Autopool");

// Jobs delete themselves when finished; nothing falls back to a plain file.
class KeychainPasswordStore final : public PasswordStore {
public:
    void load(const QString &account, std::function<void(QString)> done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
            done(job->error() == QKeychain::NoError ? job->textData() : QString());
        });
        job->start();
    }

    void store(const QString &account, const QString &password, std::function<void(bool)> done) override
    {
        auto *job = new QKeychain::WritePasswordJob(kService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        job->setTextData(password);
        QObject::connect(job, &QKeychain::Job::finished, job,
            [job, done = std::move(done)] { done(job->error() == QKeychain::NoError); });
        job->start();
    }

    void forget(const QString &account) override
    {
        auto *job = new QKeychain::DeletePasswordJob(kService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        job->start();
    }
};

// A secret service the keychain can use is running or can be started on the
// session bus.
bool SecretServiceReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *bus_interface = bus.isConnected() ? bus.interface() : nullptr;
    if (!bus_interface)
        return false;
    const QStringList services = {QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd6")};
    const QStringList activatable = bus_interface->activatableServiceNames().value();
    for (const QString &name : services) {
        if (bus_interface->isServiceRegistered(name).value() || activatable.contains(name))
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<PasswordStore> MakeSystemPasswordStore()
{
    if (!SecretServiceReachable())
        return std::make_unique<NullPasswordStore>();
    return std::make_unique<KeychainPasswordStore>();
}
