#pragma once

#include "AppPaths.h"
#include "PasswordStore.h"

#include <QString>

// "config.ini" (where AppPaths says): server address and user name in
// section "UserInfo". The password goes to the password store instead; one
// an older client left in the file is removed after a successful login, once
// the store holds the password.
class LoginSettings {
public:
    static constexpr int kMaxLength = 259;

    explicit LoginSettings(PasswordStore &store, QString path = AppPaths::Current().configFile);

    struct Values {
        QString user;
        QString server;
        QString legacyPassword; // a clear-text "Pwd" the file still held
    };
    Values read() const;
    // After a successful login: the file, then the store.
    void write(const QString &user, const QString &password, const QString &server) const;
    // Asks the store for the password remembered for this user and server.
    void loadPassword(const QString &user, const QString &server, std::function<void(QString)> done) const;

    static QString accountKey(const QString &user, const QString &server);

private:
    PasswordStore &m_store;
    QString m_path;
};
