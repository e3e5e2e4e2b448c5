// The platform page in the client's own web view, and script run in it, for road tests.
#pragma once

#include "app/TaskWndMgr.h"
#include "shell/CMainWnd.h"
#include "web/CHtmlDlgWnd.h"

#include <QRadioButton>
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

// Shows the main window and clicks its fourth tab, the administrator's
// "平台管理"; that tab's page, or null when the tab is not it.
inline CHtmlDlgWnd *OpenPlatformTab(CMainWnd &main)
{
    main.resize(1400, 900);
    main.show();
    if (main.radio(4)->text() != QStringLiteral("平台管理"))
        return nullptr;
    main.radio(4)->click();
    return qobject_cast<CHtmlDlgWnd *>(main.pages()->pageOf(main.radio(4)));
}

} // namespace road
