#include "CHtmlDlgWnd.h"

#include "ui_CHtmlDlgWnd.h"

#include <QAction>
#include <QChildEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

bool isWeb(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

constexpr int kShortSecret = 6;

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return isWeb(a) && a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
        a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
        b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

// Navigation inside the view: only the page server's own addresses.
class CHtmlDlgWnd::GuardedPage final : public QWebEnginePage {
public:
    GuardedPage(QWebEngineProfile *profile, CHtmlDlgWnd *window, QObject *parent) :
        QWebEnginePage(profile, parent), m_window(window)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (m_window->stays(url))
            return true;
        // A script may also "click" a link; only one right after the user's
        // own click or Enter counts.
        if (type == NavigationTypeLinkClicked && isMainFrame && m_window->m_userGesture) {
            m_window->m_userGesture = false;
            m_window->offerOutside(url);
        }
        return false;
    }

private:
    CHtmlDlgWnd *m_window;
};

// Requests of the page's scripts and resources: nothing that reaches another
// server with the page's address, and no script traffic to other servers.
class CHtmlDlgWnd::RequestGuard final : public QWebEngineUrlRequestInterceptor {
public:
    explicit RequestGuard(const CHtmlDlgWnd *window) : m_window(window) { }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (m_window->blocksRequest(info.requestUrl(), info.resourceType()))
            info.block(true);
        else if (!sameOrigin(info.requestUrl(), m_window->m_home))
            info.setHttpHeader("Referer", QByteArray()); // the address carries the password
    }

private:
    const CHtmlDlgWnd *m_window;
};

CHtmlDlgWnd::CHtmlDlgWnd(web::PageSetup setup, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CHtmlDlgWnd>()), m_setup(std::move(setup)),
    m_retry(new QTimer(this)), m_guard(std::make_unique<RequestGuard>(this))
{
    m_ui->setupUi(this);
    auto *page = new GuardedPage(view()->page()->profile(), this, view());
    page->setUrlRequestInterceptor(m_guard.get());
    view()->setPage(page);
    watchInput(view());

    // Other windows (script or target="_blank") never open inside the program.
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        const QUrl url = request.requestedUrl();
        if (stays(url) && request.isUserInitiated())
            view()->load(url);
        else if (request.isUserInitiated())
            offerOutside(url);
    });
    // A certificate the view cannot verify loads only when the program trusts it.
    connect(page, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError &error) {
        QWebEngineCertificateError answer = error;
        const QList<QSslCertificate> chain = answer.certificateChain();
        if (m_setup.acceptCertificate && !chain.isEmpty() && answer.isOverridable() &&
            m_setup.acceptCertificate(chain.first().toDer()))
            answer.acceptCertificate();
        else
            answer.rejectCertificate();
    });
    // "Reload" on the offline page asks the server again, not the file.
    connect(page->action(QWebEnginePage::Reload), &QAction::triggered, this, [this] {
        if (m_offline)
            load();
    });

    m_retry->setObjectName(QStringLiteral("offlineRetry"));
    m_retry->setInterval(m_setup.offlineRetryMs);
    connect(m_retry, &QTimer::timeout, this, &CHtmlDlgWnd::load);

    // The profile is shared by every page: each takes only its own downloads.
    connect(view()->page()->profile(), &QWebEngineProfile::downloadRequested, this,
        [this](QWebEngineDownloadRequest *download) {
            if (download->page() != view()->page())
                return;
            const QString path = m_setup.chooseDownloadPath
                ? m_setup.chooseDownloadPath(download->suggestedFileName())
                : QString();
            if (path.isEmpty()) {
                download->cancel();
                return;
            }
            const QFileInfo target(path);
            download->setDownloadDirectory(target.absolutePath());
            download->setDownloadFileName(target.fileName());
            download->accept();
        });
}

CHtmlDlgWnd::~CHtmlDlgWnd()
{
    // The page outlives this window's members for a moment; it must not ask
    // the guard any more.
    view()->page()->setUrlRequestInterceptor(nullptr);
}

QWebEngineView *CHtmlDlgWnd::view() const
{
    return m_ui->IDC_HTML_HTMLCTRL;
}

void CHtmlDlgWnd::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A tab switch hides and shows the page; only the first show loads it.
    if (m_loadArmed)
        return;
    m_loadArmed = true;
    QTimer::singleShot(kLoadDelayMs, this, &CHtmlDlgWnd::load);
}

void CHtmlDlgWnd::tabChosen()
{
    // Not loaded yet, or asking already: the answer is on its way.
    if (m_target.isEmpty() || m_probing)
        return;
    if (m_offline || (m_setup.refreshAfterMs > 0 && now() - m_shownAt >= m_setup.refreshAfterMs))
        load();
}

void CHtmlDlgWnd::load()
{
    if (!m_setup.findTarget || m_probing)
        return;
    m_probing = true;
    m_setup.findTarget(this, [page = QPointer(this)](const QUrl &target) {
        if (page)
            page->showTarget(target);
    });
}

void CHtmlDlgWnd::showTarget(const QUrl &target)
{
    m_probing = false;
    // Still offline: the page already shows its offline page. Loading the
    // file again could show the other page's, which shares the file.
    const bool again = m_offline && target == m_target;
    m_target = target;
    m_offline = target.isLocalFile();
    if (!m_offline) {
        m_home = target.adjusted(
            QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        // The address as a whole and each password piece, as sent and as read.
        m_secrets.clear();
        const QString query = target.query(QUrl::FullyEncoded);
        if (!query.isEmpty())
            m_secrets << query;
        for (const QString &pass :
            QUrlQuery(target).allQueryItemValues(QStringLiteral("uPass"), QUrl::FullyDecoded)) {
            if (pass.isEmpty())
                continue;
            m_secrets << pass << QString::fromLatin1(QUrl::toPercentEncoding(pass));
        }
    }
    m_shownAt = now();
    if (!again)
        view()->load(target);
    if (m_offline)
        m_retry->start();
    else
        m_retry->stop();
}

qint64 CHtmlDlgWnd::now() const
{
    if (m_setup.now)
        return m_setup.now();
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

bool CHtmlDlgWnd::stays(const QUrl &url) const
{
    if (url == m_target || (!m_home.isEmpty() && sameOrigin(url, m_home)))
        return true;
    if (url.scheme() == QLatin1String("about"))
        return true;
    // The page's own generated files (exports) carry its origin inside.
    return url.scheme() == QLatin1String("blob") && !m_home.isEmpty() && sameOrigin(QUrl(url.path()), m_home);
}

bool CHtmlDlgWnd::carriesAddress(const QUrl &url) const
{
    const QString encoded = url.toString(QUrl::FullyEncoded);
    const QString decoded = url.toString(QUrl::FullyDecoded);
    // A short password would match inside any map tile's name: it counts only
    // as a whole word there.
    static const QRegularExpression separator(QStringLiteral("[^\\p{L}\\p{N}]+"));
    const QStringList words = decoded.split(separator, Qt::SkipEmptyParts);
    for (const QString &secret : m_secrets) {
        if (secret.size() < kShortSecret && !secret.contains(separator)) {
            if (words.contains(secret))
                return true;
        } else if (encoded.contains(secret) || decoded.contains(secret)) {
            return true;
        }
    }
    return false;
}

bool CHtmlDlgWnd::blocksRequest(const QUrl &url, int resourceType) const
{
    if (!isWeb(url) || (!m_home.isEmpty() && sameOrigin(url, m_home)))
        return false;
    if (carriesAddress(url))
        return true;
    // Pictures, styles, scripts and fonts of other servers (map tiles) load;
    // what a script sends or where it goes does not.
    switch (resourceType) {
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon: return false;
    default: return true;
    }
}

void CHtmlDlgWnd::offerOutside(const QUrl &url)
{
    if (!m_setup.confirmOpenOutside || carriesAddress(url))
        return;
    const bool web = isWeb(url) || url.scheme() == QLatin1String("mailto");
    if (!web)
        return;
    // Asked after the view's callback has returned: a modal box must not run
    // inside it.
    QTimer::singleShot(0, this, [this, url] {
        if (m_setup.confirmOpenOutside(url))
            QDesktopServices::openUrl(url);
    });
}

void CHtmlDlgWnd::watchInput(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *child : object->children())
        if (child->isWidgetType())
            watchInput(child);
}

bool CHtmlDlgWnd::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The view draws into a widget it makes when the page first loads.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
            watchInput(child);
        break;
    case QEvent::MouseButtonRelease: m_userGesture = true; break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            m_userGesture = true;
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// What the program calls once it has opened this library.
extern "C" Q_DECL_EXPORT QWidget *autopool_web_create_view_4(const web::PageSetup &setup, QWidget *parent)
{
    return new CHtmlDlgWnd(setup, parent);
}
