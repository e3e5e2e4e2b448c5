/*
 * Implements the frameless main window. It chooses a Layout from the logged-in user (flow member
 * first, then administrator by power -1, otherwise applicant) and binds the five header radios to
 * pages through the kTabs table and TaskWndMgr factories. At click time, list pages get a mode
 * based on the user's current flow position. startNotifications adds a WorkNotifier that drives
 * the bell menu, the waiting badge, tab jumps, tray hiding and quitting. Closing either hides the
 * window to the tray or asks the pages whether they can close.
 */
#include "CMainWnd.h"

#include "CChangePwdWnd.h"
#include "WorkNotifier.h"
#include "admin/CMainSetWnd.h"
#include "app/CurrentUser.h"
#include "app/ServerOffer.h"
#include "app/Skin.h"
#include "app/TaskWndMgr.h"
#include "ui_CMainWnd.h"
#include "web/WebModule.h"
#include "workflow/CMyListMenuWnd.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace {

// The file name is appended directly, so ImageDir must end with a separator.
QString img(const QString &file)
{
    return Skin::ImageDir() + file;
}

// Unchecked normal, hover, pressed, disabled; checked the same four.
void setTabImages(QRadioButton *radio, const char *set, bool withDisabled)
{
    const QString name = QLatin1String(set);
    const QString n1 = img(name + QLatin1String("_1.bmp"));
    const QString n2 = img(name + QLatin1String("_2.bmp"));
    const QString n3 = img(name + QLatin1String("_3.bmp"));
    const QString off = withDisabled ? img(QStringLiteral("1.bmp")) : QString();
    // Checked states all use the pressed image _3. The disabled image is set only when
    // withDisabled is true; otherwise it stays an empty path.
    Skin::SetButtonImages(radio, {n1, n2, n3, off}, {n3, n3, n3, off});
}

// What a tab opens.
enum class TabPage { Map, Statistics, Platform, OwnList, WorkList, Settings };

// One tab of one layout. A radio a layout does not name has no caption, no
// page and is disabled.
struct Tab {
    CMainWnd::Layout layout;
    // Only radios 1 to 4 appear in the table, so radio 5 always ends up disabled.
    int radio; // IDC_RAD_MAIN_n
    const char *caption;
    // For the last position of the approval flow, when it differs.
    const char *lastInFlowCaption;
    TabPage page;
    const char *icon; // Skin::TabIcon
    // Images set in code (the flow member keeps the skin's), and whether they
    // include the disabled state's.
    const char *images;
    bool imagesWithDisabled;
    bool first; // the page shown when the window opens
};

using L = CMainWnd::Layout;
// Each layout has exactly one entry with first set, so bindPages always has a page to show.
constexpr Tab kTabs[] = {
    {L::FlowMember, 1, "地图监控", nullptr, TabPage::Map, "map", nullptr, false, false},
    {L::FlowMember, 2, "车辆审批", "车辆调度", TabPage::WorkList, "approve", nullptr, false, false},
    {L::FlowMember, 3, "申请列表", nullptr, TabPage::OwnList, "apply", nullptr, false, false},
    {L::FlowMember, 4, "统计报表", nullptr, TabPage::Statistics, "stats", nullptr, false, true},
    {L::Administrator, 1, "参数设置", nullptr, TabPage::Settings, "settings", "xtsz", true, false},
    {L::Administrator, 2, "地图监控", nullptr, TabPage::Map, "map", nullptr, false, false},
    {L::Administrator, 3, "统计报表", nullptr, TabPage::Statistics, "stats", "ybb", false, true},
    {L::Administrator, 4, "平台管理", nullptr, TabPage::Platform, "platform", nullptr, false, false},
    {L::Applicant, 1, "地图监控", nullptr, TabPage::Map, "map", "dtjk", true, false},
    {L::Applicant, 2, "申请列表", nullptr, TabPage::OwnList, "apply", "ycsq", true, true},
};

// Returns the first match, or null when the layout lacks that page. For example, Administrator has
// no OwnList, so ownTab is null for it.
const Tab *findTab(L layout, TabPage page)
{
    for (const Tab &tab : kTabs)
        if (tab.layout == layout && tab.page == page)
            return &tab;
    return nullptr;
}

// The factories capture the user by reference, so the user must outlive every page they create.
TaskWndMgr::Factory pageMaker(TabPage page, CurrentUser &user)
{
    switch (page) {
    case TabPage::Map:
    case TabPage::Statistics:
    case TabPage::Platform: {
        const HtmlKind kind = page == TabPage::Map ? HtmlKind::Map
            : page == TabPage::Statistics          ? HtmlKind::Statistics
                                                   : HtmlKind::Platform;
        return [&user, kind](QWidget *parent) -> QWidget * { return web::CreatePage(kind, user, parent); };
    }
    case TabPage::OwnList:
    case TabPage::WorkList:
        return [&user](QWidget *parent) -> QWidget * { return new CMyListMenuWnd(user, parent); };
    case TabPage::Settings:
        return [&user](QWidget *parent) -> QWidget * { return new CMainSetWnd(user, parent); };
    }
    // Reached only for a value outside the enum, and it yields an empty factory.
    return {};
}

} // namespace

CMainWnd::CMainWnd(CurrentUser &user, QWidget *parent) :
    QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_ui(std::make_unique<Ui::CMainWnd>()),
    m_user(user), m_bellMenu(new QMenu(this))
{
    m_ui->setupUi(this);
    m_ui->mainLogo->setPixmap(Skin::AppPixmap(64));
    // Centres the window on its screen's available area. When there is no screen yet, the position
    // is left as is.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowTitle(QStringLiteral("Rotaplan V1.3.1"));
    m_ui->IDC_STA_1->setText(QStringLiteral("V1.3.1"));
    // The filter turns the header into a drag and double-click title bar (see eventFilter).
    m_ui->mainHeader->installEventFilter(this);

    connect(m_ui->IDC_BTN_MIN, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(m_ui->IDC_CHK_MAX, &QCheckBox::clicked, this,
        [this](bool on) { on ? showMaximized() : showNormal(); });
    connect(m_ui->IDC_BTN_CLOSE, &QToolButton::clicked, this, &QWidget::close);

    // Flow membership takes precedence. A user with power -1 who is in the flow gets FlowMember.
    if (m_user.IsInFlow())
        m_layout = Layout::FlowMember;
    else if (m_user.power() == -1)
        m_layout = Layout::Administrator;
    else
        m_layout = Layout::Applicant;
    bindPages();

    // The bell holds the own password and, once notifications have started,
    // their settings. With neither it stays away.
    m_bellMenu->setObjectName(QStringLiteral("bellMenu"));
    m_bellMenu->setToolTipsVisible(true); // says why an entry is disabled
    QAction *password = m_bellMenu->addAction(QStringLiteral("修改密码…"), this, &CMainWnd::changePassword);
    password->setObjectName(QStringLiteral("actChangePassword"));
    // Enables or disables the action according to what the server offers. Tooltips are turned on
    // to explain a disabled entry.
    serveroffer::Apply(password, m_user, CChangePwdWnd::kAction);
    m_ui->IDC_BTN_NOTIFY->setMenu(m_bellMenu);
    const bool offered = m_user.offers(CChangePwdWnd::kAction);
    if (offered) {
        m_ui->IDC_BTN_NOTIFY->setToolTip(QStringLiteral("修改密码"));
        m_ui->IDC_BTN_NOTIFY->setAccessibleName(QStringLiteral("修改密码"));
    }
    // If the password action is not offered, the bell stays hidden unless startNotifications later
    // shows it.
    m_ui->IDC_BTN_NOTIFY->setVisible(offered);
}

CMainWnd::~CMainWnd() = default;

TaskWndMgr *CMainWnd::pages() const
{
    return m_ui->IDC_TWMGR_MAIN;
}

// Returns null outside 1 to 5. Callers pass only table values or the 1 to 5 loops.
QRadioButton *CMainWnd::radio(int n) const
{
    switch (n) {
    case 1: return m_ui->IDC_RAD_MAIN_1;
    case 2: return m_ui->IDC_RAD_MAIN_2;
    case 3: return m_ui->IDC_RAD_MAIN_3;
    case 4: return m_ui->IDC_RAD_MAIN_4;
    case 5: return m_ui->IDC_RAD_MAIN_5;
    }
    return nullptr;
}

void CMainWnd::bindPages()
{
    TaskWndMgr *mgr = pages();
    QList<QRadioButton *> unused;
    // Every radio starts blank and counted as unused. Each one the layout names is then removed
    // from the list and filled in.
    for (int n = 1; n <= 5; ++n) {
        radio(n)->setText(QString());
        unused << radio(n);
    }
    QRadioButton *first = nullptr;
    for (const Tab &tab : kTabs) {
        if (tab.layout != m_layout)
            continue;
        QRadioButton *r = radio(tab.radio);
        unused.removeOne(r);
        // For example, a flow member who is last in the flow sees the dispatch caption on radio 2
        // instead of the approval one.
        const char *caption =
            tab.lastInFlowCaption && m_user.IsLastInFlow() ? tab.lastInFlowCaption : tab.caption;
        r->setText(QString::fromUtf8(caption));
        if (tab.images)
            setTabImages(r, tab.images, tab.imagesWithDisabled);
        mgr->bind(r, pageMaker(tab.page, m_user));
        // Each tab shows the icon of what it opens.
        const QString icon = QLatin1String(tab.icon);
        r->setIcon(Skin::TabIcon(icon, false));
        // The radio is the context object, so this connection ends when the radio is destroyed.
        connect(r, &QRadioButton::toggled, r, [r, icon](bool on) { r->setIcon(Skin::TabIcon(icon, on)); });
        if (tab.first)
            first = r;
    }
    for (QRadioButton *r : unused)
        r->setEnabled(false);
    // After the bindings, so the page is switched before this handler runs.
    for (int n = 1; n <= 5; ++n)
        connect(radio(n), &QRadioButton::clicked, this, &CMainWnd::onRadioClicked);
    // Shows the table's first page for the layout, for example statistics for FlowMember and
    // Administrator.
    mgr->showPage(first);
}

CMyListMenuWnd *CMainWnd::listPage(QRadioButton *r) const
{
    return qobject_cast<CMyListMenuWnd *>(pages()->pageOf(r));
}

// Runs after TaskWndMgr has switched the page, because it is connected after the bindings.
void CMainWnd::onRadioClicked()
{
    TaskWndMgr *mgr = pages();
    QAbstractButton *current = mgr->currentRadio();
    // Who the user is counts as of this click: the approval flow may have
    // changed since the window was built.
    const bool inFlow = m_user.IsInFlow();
    const bool admin = m_user.power() == -1;
    if (current == radio(3) && inFlow) {
        // qobject_cast gives null when the page is not a list page, for example when the layout
        // was built for another role. The mode is then left alone.
        if (auto *page = listPage(radio(3)))
            page->SetListMode(ListMode::Applications);
    } else if (current == radio(2) && inFlow) {
        if (auto *page = listPage(radio(2)))
            page->SetListMode(m_user.IsLastInFlow() ? ListMode::Dispatches : ListMode::Approvals);
    } else if (current == radio(2) && !inFlow && !admin) {
        if (auto *page = listPage(radio(2)))
            page->SetListMode(ListMode::Applications);
    } else if (current == radio(1) && !inFlow && admin) {
        if (auto *page = qobject_cast<CMainSetWnd *>(mgr->pageOf(radio(1))))
            page->RefreshCurrentPage();
    }
    mgr->showPage(current);
}

QRadioButton *CMainWnd::workTab() const
{
    const Tab *tab = findTab(m_layout, TabPage::WorkList);
    return tab ? radio(tab->radio) : nullptr;
}

QRadioButton *CMainWnd::ownTab() const
{
    const Tab *tab = findTab(m_layout, TabPage::OwnList);
    return tab ? radio(tab->radio) : nullptr;
}

void CMainWnd::startNotifications(const QString &configDir, int intervalMs)
{
    // Runs once only. It does nothing for a layout without an own list, which means Administrator.
    if (m_notifier || !ownTab())
        return;
    m_notifier = new WorkNotifier(m_user, configDir, this);
    m_bellMenu->addSeparator();
    // The notifier's actions follow the password entry, after a separator.
    m_bellMenu->addActions(m_notifier->menu()->actions());
    m_ui->IDC_BTN_NOTIFY->setToolTip(QStringLiteral("提醒设置"));
    m_ui->IDC_BTN_NOTIFY->setAccessibleName(QStringLiteral("提醒设置"));
    m_ui->IDC_BTN_NOTIFY->setVisible(true);
    connect(m_notifier, &WorkNotifier::showRequested, this, &CMainWnd::bringUp);
    connect(m_notifier, &WorkNotifier::tabRequested, this,
        [this](bool workList) { bringUpTab(workList && workTab() ? workTab() : ownTab()); });
    connect(m_notifier, &WorkNotifier::quitRequested, this, [this] {
        // m_quitting makes closeEvent skip hiding to the tray, so this close can really end the
        // program.
        m_quitting = true;
        QApplication::setQuitOnLastWindowClosed(true);
        if (close())
            QApplication::quit();
        else
            m_quitting = false; // a page kept the window open
    });
    connect(m_notifier, &WorkNotifier::waitingCountChanged, this, &CMainWnd::setWaitingBadge);
    m_notifier->start(intervalMs);
}

void CMainWnd::bringUp()
{
    // Undoes the setting closeEvent applied while the window was hidden.
    QApplication::setQuitOnLastWindowClosed(true);
    // Only a minimised or hidden window is re-maximised, so a normal-sized window keeps its size.
    if (isMinimized() || isHidden())
        showMaximized();
    raise();
    activateWindow();
}

void CMainWnd::bringUpTab(QRadioButton *tab)
{
    bringUp();
    // An open form keeps its place: switching the list under it would
    // change what the form came from.
    if (!tab || QApplication::activeModalWidget())
        return;
    // Clicking rather than calling showPage also runs onRadioClicked, which sets the list mode and
    // reloads.
    tab->click(); // the page switch and the reload a click gives
}

void CMainWnd::setWaitingBadge(int count)
{
    QRadioButton *tab = workTab();
    if (!tab)
        return;
    // The badge is created once, on the first count, and inserted just after the work tab in the
    // header row.
    if (!m_badge) {
        // Beside the tab, so the caption stays whole and as it was.
        m_badge = new QLabel(m_ui->mainHeader);
        m_badge->setObjectName(QStringLiteral("IDC_STA_MAIN_BADGE"));
        m_badge->setTextFormat(Qt::PlainText);
        m_badge->setAlignment(Qt::AlignCenter);
        auto *row = qobject_cast<QBoxLayout *>(m_ui->mainHeader->layout());
        row->insertWidget(row->indexOf(tab) + 1, m_badge, 0, Qt::AlignVCenter);
    }
    m_badge->setText(QString::number(count));
    // A count of zero hides the badge and clears the accessible description.
    m_badge->setVisible(count > 0);
    tab->setAccessibleDescription(count > 0 ? QStringLiteral("%1个申请等待处理").arg(count) : QString());
}

void CMainWnd::changePassword()
{
    // The dialog lives on the stack, and exec blocks until it is accepted or rejected.
    CChangePwdWnd dialog(m_user, this);
    dialog.exec();
}

void CMainWnd::closeEvent(QCloseEvent *event)
{
    // While the notifier keeps a tray presence and this is not a quit, closing only hides the
    // window.
    if (!m_quitting && m_notifier && m_notifier->keepsInTray()) {
        // A box closed while the window is away must not end the program.
        QApplication::setQuitOnLastWindowClosed(false);
        hide();
        event->ignore();
        return;
    }
    // Changes not yet sent are never dropped without a word.
    if (!pages()->canClosePages()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void CMainWnd::changeEvent(QEvent *event)
{
    // Keeps the maximise checkbox in step with state changes made by the system or by a
    // double-click.
    if (event->type() == QEvent::WindowStateChange)
        m_ui->IDC_CHK_MAX->setChecked(isMaximized());
    QWidget::changeEvent(event);
}

bool CMainWnd::eventFilter(QObject *watched, QEvent *event)
{
    // The header strip is the title bar of this frameless window.
    if (watched == m_ui->mainHeader) {
        // A left press hands the move to the window system. The event is consumed so header
        // children do not also handle it.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && windowHandle()) {
            windowHandle()->startSystemMove();
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            isMaximized() ? showNormal() : showMaximized();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
