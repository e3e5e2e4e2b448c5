#pragma once

#include "PageSetup.h"

#include <QUrl>
#include <QWidget>

#include <memory>

class QTimer;
class QWebEngineView;
namespace Ui {
class CHtmlDlgWnd;
}

// A page of the tracking web platform. Shortly after it is first shown it
// loads whatever target the program finds for it: the automatic-login URL or
// the offline page. The offline page asks again by itself and whenever its
// tab is chosen; a page with figures that age loads afresh when chosen again
// after a while. The view never leaves the page server: other addresses open
// nothing inside it, and a link the user clicks opens in the system browser
// only when the user agrees.
class CHtmlDlgWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CHtmlDlgWnd)

public:
    static constexpr int kLoadDelayMs = 10;

    explicit CHtmlDlgWnd(web::PageSetup setup, QWidget *parent = nullptr);
    ~CHtmlDlgWnd() override;

    HtmlKind kind() const { return m_setup.kind; }
    QWebEngineView *view() const;
    // Whether the page shows the offline page.
    bool isOffline() const { return m_offline; }

    // The user chose the page's tab (again): an offline page asks afresh, a
    // stale one reloads. Called by name, as the program does not link this
    // library.
    Q_INVOKABLE void tabChosen();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class GuardedPage;
    class RequestGuard;

    void load();
    void showTarget(const QUrl &target);
    qint64 now() const;
    bool stays(const QUrl &url) const;
    bool carriesAddress(const QUrl &url) const;
    bool blocksRequest(const QUrl &url, int resourceType) const;
    void offerOutside(const QUrl &url);
    void watchInput(QObject *object);

    std::unique_ptr<Ui::CHtmlDlgWnd> m_ui;
    web::PageSetup m_setup;
    QTimer *m_retry;
    std::unique_ptr<RequestGuard> m_guard;
    QUrl m_target;
    QUrl m_home; // the page server: scheme, host and port
    QStringList m_secrets;
    qint64 m_shownAt = 0;
    bool m_loadArmed = false;
    bool m_probing = false;
    bool m_offline = false;
    // A click or Enter in the view: only then may a link leave the view.
    bool m_userGesture = false;
};
