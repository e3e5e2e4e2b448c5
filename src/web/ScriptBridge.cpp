/*
 * Runs JavaScript in a QWebEnginePage held through a QPointer. GetScriptElements reads the texts
 * of the page's script elements, and every CallScript overload funnels into the list form, which
 * wraps the call in a small script that reports success with its value or a failure code. Each
 * reply arrives in a callback that first checks, through a QPointer to the bridge, that the bridge
 * still exists; if it does not, done is never called. Failures are stored in m_lastError under a
 * fixed heading.
 */
#include "ScriptBridge.h"

#include "ScanScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace {

const QString kErrorHead = QStringLiteral("JSCall Error:\n");

// The script's own failure codes and their texts.
QString describe(const QString &code)
{
    if (code == QLatin1String("unknown"))
        return QStringLiteral("Unknown name.");
    if (code == QLatin1String("exception"))
        return QStringLiteral("Exception occurred.");
    // Any other code lands here, including none at all when the page's result is not an object
    // with a "code" member.
    return QStringLiteral("FormatMessage Netive Error");
}

QString jsonText(const QJsonValue &value)
{
    // A one-element array is the only form QJsonDocument writes; strip it.
    const QByteArray array = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    // For the name say"hi the array text is ["say\"hi"], and dropping its first and last byte
    // leaves the JSON string "say\"hi".
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

ScriptBridge::ScriptBridge(QObject *parent) : QObject(parent)
{
}

bool ScriptBridge::SetDocument(QWebEnginePage *page)
{
    // The page is stored even when null, so a failed call also drops any earlier page.
    m_page = page;
    if (!page) {
        fail(QStringLiteral("Failed to get HTML document COM object"));
        return false;
    }
    return true;
}

QWebEnginePage *ScriptBridge::GetScript() const
{
    return m_page.data();
}

bool ScriptBridge::GetScriptElements(std::function<void(const QStringList &)> done)
{
    if (!m_page) {
        fail(QStringLiteral("NULL pointer"));
        return false;
    }
    m_page->runJavaScript(
        QStringLiteral("Array.prototype.map.call(document.scripts, function (s) { return s.text; })"),
        QWebEngineScript::MainWorld, [self = QPointer(this), done = std::move(done)](const QVariant &result) {
            // Neither a destroyed bridge nor an empty done gets the texts.
            if (self && done)
                done(result.toStringList());
        });
    return true;
}

bool ScriptBridge::CallScript(const QString &name, Done done)
{
    // Each fixed-count overload packs its arguments into a list, in order, and calls the list
    // form.
    return CallScript(name, QStringList(), std::move(done));
}

bool ScriptBridge::CallScript(const QString &name, const QString &a1, Done done)
{
    return CallScript(name, QStringList {a1}, std::move(done));
}

bool ScriptBridge::CallScript(const QString &name, const QString &a1, const QString &a2, Done done)
{
    return CallScript(name, QStringList {a1, a2}, std::move(done));
}

bool ScriptBridge::CallScript(
    const QString &name, const QString &a1, const QString &a2, const QString &a3, Done done)
{
    return CallScript(name, QStringList {a1, a2, a3}, std::move(done));
}

bool ScriptBridge::CallScript(const QString &name, const QString &a1, const QString &a2, const QString &a3,
    const QString &a4, Done done)
{
    return CallScript(name, QStringList {a1, a2, a3, a4}, std::move(done));
}

bool ScriptBridge::CallScript(const QString &name, const QStringList &args, Done done)
{
    if (!m_page) {
        fail(QStringLiteral("Cannot GetScript"));
        return false;
    }
    // Name and arguments travel as JSON literals, so no text can break out of
    // the call. Only the page's global functions are reachable, as by name.
    const QString script =
        QStringLiteral("(function (name, args) {"
                       " var f = window[name];"
                       " if (typeof f !== 'function') return { ok: false, code: 'unknown' };"
                       " try { return { ok: true, value: f.apply(window, args) }; }"
                       " catch (e) { return { ok: false, code: 'exception' }; }"
                       "})(%1, %2)")
            .arg(jsonText(name),
                QString::fromUtf8(
                    QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact)));
    m_page->runJavaScript(script, QWebEngineScript::MainWorld,
        [self = QPointer(this), done = std::move(done)](const QVariant &result) {
            if (!self)
                return;
            // A result that is not an object reads as an empty map, so ok comes out false.
            const QVariantMap outcome = result.toMap();
            const bool ok = outcome.value(QStringLiteral("ok")).toBool();
            // A success leaves lastError as the last failure set it.
            if (!ok)
                self->fail(describe(outcome.value(QStringLiteral("code")).toString()));
            if (done)
                done(ok, ok ? outcome.value(QStringLiteral("value")) : QVariant());
        });
    return true;
}

QString ScriptBridge::ScanScriptFunction(QString &text, QStringList &params)
{
    return web::ScanScriptFunction(text, params);
}

void ScriptBridge::fail(const QString &what)
{
    m_lastError = kErrorHead + what;
}
