#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusPendingCallWatcher;

// Desktop notifications through the notification server of the session bus
// (org.freedesktop.Notifications). The body is escaped only where the server
// says it reads markup, and every notification carries a default action, so
// that a click on it comes back as clicked() with the key it was shown with.
class DesktopNotifications final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifications)

public:
    enum class State { Asking, Ready, Unavailable };

    // Asks the server at once what it supports; ready() tells the answer.
    explicit DesktopNotifications(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    State state() const { return m_state; }
    bool readsMarkup() const { return m_markup; }
    // Sends one notification; only when state() is Ready.
    void show(const QString &title, const QString &body, int key, int timeoutMs);

    // The body as this server must get it to show text as it is.
    QString bodyFor(const QString &text) const;

signals:
    void ready(bool available);
    void clicked(int key);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    void onCapabilities(QDBusPendingCallWatcher *call);

    QDBusConnection m_bus;
    State m_state = State::Asking;
    bool m_markup = false;
    QHash<uint, int> m_keys; // notifications still on screen, by id
};
