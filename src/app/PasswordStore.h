#pragma once

#include <QString>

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
    virtual void store(const QString &account, const QString &password) = 0;
    virtual void forget(const QString &account) = 0;
};

// Remembers nothing: the fallback where no secret store exists.
class NullPasswordStore final : public PasswordStore {
public:
    void load(const QString &, std::function<void(QString)> done) override { done({}); }
    void store(const QString &, const QString &) override { }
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
    void store(const QString &account, const QString &password) override { m_items[account] = password; }
    void forget(const QString &account) override { m_items.erase(account); }
    const std::map<QString, QString> &items() const { return m_items; }

private:
    std::map<QString, QString> m_items;
};

// The desktop's secret store (Secret Service), or a store that remembers
// nothing when it cannot be reached.
std::unique_ptr<PasswordStore> MakeSystemPasswordStore();
