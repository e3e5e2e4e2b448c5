/*
 * Reads and writes the login section of the INI file through IniFile, and hands the password to
 * the injected PasswordStore under a "user@server" account key. write saves the user and server
 * first, then asks the store to keep the password; only after the store says yes does it reopen
 * the file and drop a clear-text Pwd.
 */
#include "LoginSettings.h"

#include "IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kSection = QStringLiteral("UserInfo");
const QString kUser = QStringLiteral("User");
const QString kPwd = QStringLiteral("Pwd");
const QString kServers = QStringLiteral("Servers");
const QString kTls = QStringLiteral("Tls");
const QString kTlsPin = QStringLiteral("TlsPin");
const QString kTlsCert = QStringLiteral("TlsCert");

// Cuts a text to kMaxLength (259) characters; a shorter text comes back whole.
QString capped(const QString &s)
{
    return s.left(LoginSettings::kMaxLength);
}
} // namespace

LoginSettings::LoginSettings(PasswordStore &store, QString path) : m_store(store), m_path(std::move(path))
{
}

QString LoginSettings::accountKey(const QString &user, const QString &server)
{
    // Nothing is escaped: user "a@b" on server "c" and user "a" on server "b@c" both give "a@b@c".
    return user + QLatin1Char('@') + server;
}

LoginSettings::Values LoginSettings::read() const
{
    const IniFile ini(m_path);
    Values v {capped(ini.value(kSection, kUser)), capped(ini.value(kSection, kServers)),
        capped(ini.value(kSection, kPwd)), {}};
    // Case and surrounding spaces are ignored, so " True " turns TLS on, while "on" or "2" leaves
    // it off.
    const QString tls = ini.value(kSection, kTls).trimmed().toLower();
    v.transport.tls =
        tls == QLatin1String("1") || tls == QLatin1String("true") || tls == QLatin1String("yes");
    v.transport.pinSha256 = ini.value(kSection, kTlsPin).trimmed().toStdString();
    const QString cert = ini.value(kSection, kTlsCert).trimmed();
    if (!cert.isEmpty())
        v.transport.caFile = QDir(QFileInfo(m_path).absolutePath()).absoluteFilePath(cert).toStdString();
    return v;
}

void LoginSettings::write(const QString &user, const QString &password, const QString &server) const
{
    IniFile ini(m_path);
    ini.setValue(kSection, kUser, capped(user));
    ini.setValue(kSection, kServers, capped(server));
    ini.save();
    // A clear-text password an older client left stays until the store holds
    // the one that just worked: a store that refuses must not lose it.
    m_store.store(accountKey(capped(user), capped(server)), capped(password), [path = m_path](bool stored) {
        if (!stored)
            return;
        // The file is read again here because the callback may run later; the lambda holds a copy
        // of the path, not this.
        IniFile after(path);
        if (!after.contains(kSection, kPwd))
            return;
        after.remove(kSection, kPwd);
        after.save();
    });
}

void LoginSettings::loadPassword(
    const QString &user, const QString &server, std::function<void(QString)> done) const
{
    m_store.load(accountKey(user, server), std::move(done));
}
