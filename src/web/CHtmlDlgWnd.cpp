#include "CHtmlDlgWnd.h"

#include "ui_CHtmlDlgWnd.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

CHtmlDlgWnd::CHtmlDlgWnd(web::PageSetup setup, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CHtmlDlgWnd>()), m_setup(std::move(setup))
{
    m_ui->setupUi(this);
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
    if (!m_setup.findTarget)
        return;
    // The program does not answer once the page is gone; the guard keeps a
    // late answer harmless all the same.
    m_setup.findTarget(this, [page = QPointer(this)](const QUrl &target) {
        if (page)
            page->view()->load(target);
    });
}

// What the program calls once it has opened this library.
extern "C" Q_DECL_EXPORT QWidget *autopool_web_create_view_2(const web::PageSetup &setup, QWidget *parent)
{
    return new CHtmlDlgWnd(setup, parent);
}
