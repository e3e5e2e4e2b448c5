#include "CHtmlDlgWnd.h"

#include "WebPageLoad.h"
#include "WebPageUrl.h"
#include "app/AppPaths.h"
#include "app/CurrentUser.h"
#include "net/RequestWorker.h"
#include "ui_CHtmlDlgWnd.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineView>

CHtmlDlgWnd::CHtmlDlgWnd(HtmlKind kind, const CurrentUser &user, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CHtmlDlgWnd>()), m_kind(kind), m_user(user),
    m_offlineDirs(AppPaths::Current().offlinePageDirs), m_probeTimeoutSec(web::kProbeTotalSeconds)
{
    m_ui->setupUi(this);
}

CHtmlDlgWnd::~CHtmlDlgWnd() = default;

QWebEngineView *CHtmlDlgWnd::view() const
{
    return m_ui->IDC_HTML_HTMLCTRL;
}

void CHtmlDlgWnd::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once per run: a tab switch hides and shows the page, never reloads it.
    if (m_loadArmed)
        return;
    m_loadArmed = true;
    QTimer::singleShot(kLoadDelayMs, this, &CHtmlDlgWnd::load);
}

void CHtmlDlgWnd::load()
{
    const HtmlKind kind = m_kind;
    const std::string url =
        web::PageUrl(kind, m_user.serverIp().toStdString(), m_user.superUser().toStdString());
    const QStringList dirs = m_offlineDirs;
    const int timeout = m_probeTimeoutSec;
    // The probe may take seconds; the window keeps answering meanwhile.
    net::RunRequest<QUrl>(
        this, [kind, url, dirs, timeout] { return web::ResolvePageTarget(kind, url, dirs, timeout); },
        [this](QUrl target) { view()->load(target); });
}
