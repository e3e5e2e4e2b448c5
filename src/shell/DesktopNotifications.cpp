#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject *parent) :
    QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        m_state = State::Unavailable;
        return;
    }
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(
        kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    // Asked without waiting: a slow or absent server must not hold the window up.
    auto *watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifications::onCapabilities);
}

void DesktopNotifications::onCapabilities(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> reply = *watcher;
    if (reply.isError()) {
        m_state = State::Unavailable;
        emit ready(false);
        return;
    }
    m_markup = reply.value().contains(QStringLiteral("body-markup"));
    m_state = State::Ready;
    emit ready(true);
}

QString DesktopNotifications::bodyFor(const QString &text) const
{
    // Texts come from the server and other users: where the body is read as
    // markup they are escaped, elsewhere an escape would show as it is.
    return m_markup ? text.toHtmlEscaped() : text;
}

void DesktopNotifications::show(const QString &title, const QString &body, int key, int timeoutMs)
{
    if (m_state != State::Ready)
        return;
    QDBusMessage notify = call(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.autopool.Autopool"));
    // The default action is what a click on the notification itself invokes.
    notify << QStringLiteral("Autopool") << uint(0) << QStringLiteral("autopool") << title << bodyFor(body)
           << QStringList {QStringLiteral("default"), QStringLiteral("打开")} << hints << timeoutMs;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_keys.insert(reply.value(), key);
    });
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    // Every client hears every notification's actions: only ours count.
    const auto it = m_keys.constFind(id);
    if (it == m_keys.constEnd() || action != QLatin1String("default"))
        return;
    emit clicked(*it);
}

void DesktopNotifications::onClosed(uint id, uint)
{
    m_keys.remove(id);
}
