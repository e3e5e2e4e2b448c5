/*
 * Holds the password calls made before a real store is chosen, then hands them on in order once
 * choose supplies one.
 */
#include "PasswordStore.h"

void DeferredPasswordStore::when(std::function<void(PasswordStore &)> call)
{
    // Behind the waiting calls while they are still being handed on.
    if (m_store && m_waiting.empty()) {
        call(*m_store);
        return;
    }
    m_waiting.push_back(std::move(call));
    // m_asked makes firstNeeded run only once.
    if (!m_store && !m_asked) {
        m_asked = true;
        firstNeeded();
    }
}

void DeferredPasswordStore::load(const QString &account, std::function<void(QString)> done)
{
    when([account, done = std::move(done)](PasswordStore &s) mutable { s.load(account, std::move(done)); });
}

void DeferredPasswordStore::store(
    const QString &account, const QString &password, std::function<void(bool)> done)
{
    when([account, password, done = std::move(done)](
             PasswordStore &s) mutable { s.store(account, password, std::move(done)); });
}

void DeferredPasswordStore::forget(const QString &account)
{
    when([account](PasswordStore &s) { s.forget(account); });
}

void DeferredPasswordStore::choose(std::unique_ptr<PasswordStore> store)
{
    if (m_store)
        return;
    // A null choice becomes a NullPasswordStore, so waiting loads get an empty text and stores get
    // false.
    m_store = store ? std::move(store) : std::make_unique<NullPasswordStore>();
    while (!m_waiting.empty()) {
        auto call = std::move(m_waiting.front());
        m_waiting.pop_front();
        call(*m_store);
    }
}
