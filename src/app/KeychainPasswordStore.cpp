#include "PasswordStore.h"

#include <qt6keychain/keychain.h>

#include "net/RequestWorker.h"

#include <QDBusConnection>
#include <QDBusMessage>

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
// session bus. Blocking calls, made off the UI thread: plain messages on the
// connection, which may be used from any thread.
bool SecretServiceReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto ask = [&bus](const char *method, const QVariantList &args) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QLatin1String(method));
        call.setArguments(args);
        const QDBusMessage reply = bus.call(call);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().first()
            : QVariant();
    };
    const QStringList services = {QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd6")};
    const QStringList activatable = ask("ListActivatableNames", {}).toStringList();
    for (const QString &name : services) {
        if (activatable.contains(name) || ask("NameHasOwner", {name}).toBool())
            return true;
    }
    return false;
}

// The keychain once the session bus has said that one is there. The bus is
// not touched before a password is asked for: a start that needs none (no
// remembered user) never connects to it.
class SystemPasswordStore final : public DeferredPasswordStore {
protected:
    void firstNeeded() override
    {
        net::RunRequest<bool>(&m_guard, SecretServiceReachable, [this](bool reachable) {
            choose(reachable ? std::make_unique<KeychainPasswordStore>() : nullptr);
        });
    }

private:
    QObject m_guard; // the answer is dropped when the store is gone first
};

} // namespace

std::unique_ptr<PasswordStore> MakeSystemPasswordStore()
{
    return std::make_unique<SystemPasswordStore>();
}
