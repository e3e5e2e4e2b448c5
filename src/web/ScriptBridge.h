#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QWebEnginePage;

// Calls the JavaScript functions of a loaded page by name, with text
// arguments, and reads what they return. The web view runs script
// asynchronously, and waiting for it on the UI thread would take a nested
// event loop; so a call reports its outcome later, through a callback, on the
// UI thread. Failures are only recorded in lastError(), never shown.
class ScriptBridge final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptBridge)

public:
    // ok, and the function's return value (invalid for undefined or failure).
    using Done = std::function<void(bool ok, const QVariant &value)>;

    explicit ScriptBridge(QObject *parent = nullptr);

    // Keeps page as the document whose scripts are called; false for none.
    bool SetDocument(QWebEnginePage *page);
    // The page scripts run on; null before SetDocument or once it is gone.
    QWebEnginePage *GetScript() const;
    // Hands the texts of the page's script elements to done, in document
    // order; false when there is no document.
    bool GetScriptElements(std::function<void(const QStringList &)> done);

    // Starts a call of the page's global function name. False at once when
    // there is no document; otherwise true, and done (if given) gets the
    // outcome once the page has run it. lastError() is set before done runs.
    bool CallScript(const QString &name, Done done = {});
    bool CallScript(const QString &name, const QString &a1, Done done = {});
    bool CallScript(const QString &name, const QString &a1, const QString &a2, Done done = {});
    bool CallScript(
        const QString &name, const QString &a1, const QString &a2, const QString &a3, Done done = {});
    bool CallScript(const QString &name, const QString &a1, const QString &a2, const QString &a3,
        const QString &a4, Done done = {});
    bool CallScript(const QString &name, const QStringList &args, Done done = {});

    // The next function declared in text (see web::ScanScriptFunction).
    static QString ScanScriptFunction(QString &text, QStringList &params);

    QString lastError() const { return m_lastError; }

private:
    void fail(const QString &what);

    QPointer<QWebEnginePage> m_page;
    QString m_lastError;
};
