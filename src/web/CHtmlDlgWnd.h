#pragma once

#include "HtmlKind.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class CurrentUser;
class QWebEngineView;
namespace Ui {
class CHtmlDlgWnd;
}

// A page of the tracking web platform, opened with the user's automatic
// login. It loads once, shortly after it is first shown; when the server does
// not answer it shows the offline page instead.
class CHtmlDlgWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CHtmlDlgWnd)

public:
    static constexpr int kLoadDelayMs = 10;

    CHtmlDlgWnd(HtmlKind kind, const CurrentUser &user, QWidget *parent = nullptr);
    ~CHtmlDlgWnd() override;

    HtmlKind kind() const { return m_kind; }
    QWebEngineView *view() const;

    // Where the offline page may be written, best first (AppPaths decides
    // unless set before the page is first shown).
    void setOfflineDirs(const QStringList &dirs) { m_offlineDirs = dirs; }
    // Bound on the whole probe, in seconds.
    void setProbeTimeout(int seconds) { m_probeTimeoutSec = seconds; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();

    std::unique_ptr<Ui::CHtmlDlgWnd> m_ui;
    HtmlKind m_kind;
    const CurrentUser &m_user;
    QStringList m_offlineDirs;
    int m_probeTimeoutSec;
    bool m_loadArmed = false;
};
