#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>

// Where a remembered password lives: never the configuration file.
class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    // Calls done with the password, or with an empty text when there is none
    // or the store does not answer. done may run later, on the UI thread.
    virtual void load(const QString &account, std::function<void(QString)> done) = 0;
    // Calls done with true once the store holds the password, false when it
    // refused or did not answer. done may run later, on the UI thread.
    virtual void store(const QString &account, const QString &password, std::function<void(bool)> done) = 0;
    virtual void forget(const QString &account) = 0;
};

// Remembers nothing: the fallback where no secret store exists.
class NullPasswordStore final : public PasswordStore {
public:
    void load(const QString &, std::function<void(QString)> done) override { done({}); }
    void store(const QString &, const QString &, std::function<void(bool)> done) override { done(false); }
    void forget(const QString &) override { }
};

// Keeps passwords in memory; for tests.
class MemoryPasswordStore final : public PasswordStore {
public:
    void load(const QString &account, std::function<void(QString)> done) override
    {
        const auto it = m_items.find(account);
        done(it == m_items.end() ? QString() : it->second);
    }
    void store(const QString &account, const QString &password, std::function<void(bool)> done) override
    {
        if (m_refuses) {
            done(false);
            return;
        }
        m_items[account] = password;
        done(true);
    }
    void forget(const QString &account) override { m_items.erase(account); }
    const std::map<QString, QString> &items() const { return m_items; }
    // A store that is there but refuses to keep anything.
    void setRefuses(bool refuses) { m_refuses = refuses; }

private:
    std::map<QString, QString> m_items;
    bool m_refuses = false;
};

// A store chosen later: finding the desktop's secret store takes blocking
// calls that must not hold up the first window. Calls made before the choice
// wait, in order, and go to the store chosen; a store destroyed first
// answers none of them. Nothing is looked for until the first call.
class DeferredPasswordStore : public PasswordStore {
public:
    void load(const QString &account, std::function<void(QString)> done) override;
    void store(const QString &account, const QString &password, std::function<void(bool)> done) override;
    void forget(const QString &account) override;

    // Once only; a null store stands for one that remembers nothing.
    void choose(std::unique_ptr<PasswordStore> store);
    bool chosen() const { return m_store != nullptr; }

protected:
    // The first call waits for a store and none is chosen yet: time to look.
    virtual void firstNeeded() { }

private:
    void when(std::function<void(PasswordStore &)> call);

    std::unique_ptr<PasswordStore> m_store;
    std::deque<std::function<void(PasswordStore &)>> m_waiting;
    bool m_asked = false;
};

// The desktop's secret store (Secret Service), or a store that remembers
// nothing when it cannot be reached. Returns at once: the store is looked for
// off the UI thread, when first asked for a password.
std::unique_ptr<PasswordStore> MakeSystemPasswordStore();
