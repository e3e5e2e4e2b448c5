// Running script in a page of the client's own web view, for road tests.
#pragma once

#include <QVariant>
#include <QWebEnginePage>
#include <QtTest/QTest>

namespace road {

inline constexpr int kPageTimeoutMs = 30000;

// What a script in the page gives back, once the page has run it.
inline QVariant Evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kPageTimeoutMs))
        qWarning("the page did not run: %s", qPrintable(script));
    return result;
}

} // namespace road
