#include "PasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QPointer>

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

    void store(const QString &account, const QString &password) override
    {
        auto *job = new QKeychain::WritePasswordJob(kService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        job->setTextData(password);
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

} // namespace

std::unique_ptr<PasswordStore> MakeSystemPasswordStore()
{
    return std::make_unique<KeychainPasswordStore>();
}
