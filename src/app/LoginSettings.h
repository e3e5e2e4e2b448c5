#pragma once

#include "AppPaths.h"
#include "PasswordStore.h"
#include "net/HttpPost.h"

#include <QString>

// "config.ini" (where AppPaths says): server address and user name in
// section "UserInfo", and how the server is reached: "Tls" (1: HTTPS), with
// "TlsPin" (the certificate's SHA-256 fingerprint) or "TlsCert" (a
// certificate file, relative to the file's folder) to trust, else the
// system's authorities. Those three are only ever read. The password goes to the password store instead; one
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
        net::TransportSecurity transport;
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
