/*
 * Shows the signed-in user's applications, approvals or dispatches in one window with up to three
 * radio buttons acting as push buttons. Each list, the work list from ApplicationListModel and
 * three button lists in RowTableModels, has its own Shown entry: view, filter proxy, source model
 * and title. The entries sit in a stacked widget and are found by ListContent index, so the order
 * in which the constructor adds them must match that enum. The work list loads through
 * startLoad/onLoaded and the button lists through loadContent/onContentLoaded, each with its own
 * counter so a stale reply is dropped. Double-clicks and the return button open forms through
 * FormLauncher, and afterStored reloads whatever list is showing.
 */
#include "CMyListMenuWnd.h"

#include "ApplicationListModel.h"
#include "CApproTableWnd.h"
#include "CDispatchTableWnd.h"
#include "CReturnCarWnd.h"
#include "CsvExport.h"
#include "ListFilterProxy.h"
#include "ListRoles.h"
#include "RowTableModel.h"
#include "StateGroups.h"
#include "Timestamps.h"
#include "app/BusyIndicator.h"
#include "app/CurrentUser.h"
#include "app/ListColumns.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "app/Toast.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CMyListMenuWnd.h"

#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString img(const char *file)
{
    // Plain concatenation: no separator is put between the directory and the file name.
    return Skin::ImageDir() + QLatin1String(file);
}

QString time(int32_t seconds)
{
    return timestamps::FormatLocalTime(seconds);
}

// The first filter choice. Its data is an empty group, which the proxy takes as no group filter.
const QString kAllStates = QStringLiteral("全部状态");

QList<RowTableModel::Column> decidedColumns()
{
    // Headers and widths in column order. decidedRow must give its texts in this same order, ten
    // of them.
    return {{QStringLiteral("编号"), 50}, {QStringLiteral("审批结果"), 60}, {QStringLiteral("审批意见"), 120},
        {QStringLiteral("审批时间"), 130}, {QStringLiteral("当前状态"), 120}, {QStringLiteral("申请人"), 70},
        {QStringLiteral("用车部门"), 80}, {QStringLiteral("用车事由"), 100},
        {QStringLiteral("申请出车时间"), 130}, {QStringLiteral("预计还车时间"), 130}};
}

QList<RowTableModel::Column> carsOutColumns()
{
    return {{QStringLiteral("编号"), 50}, {QStringLiteral("车牌号码"), 80}, {QStringLiteral("司机"), 60},
        {QStringLiteral("司机电话"), 90}, {QStringLiteral("申请人"), 70}, {QStringLiteral("用车部门"), 80},
        {QStringLiteral("目的地"), 60}, {QStringLiteral("申请出车时间"), 130},
        {QStringLiteral("预计还车时间"), 130}, {QStringLiteral("还车情况"), 80}};
}

QList<RowTableModel::Column> freeCarsColumns()
{
    return {{QStringLiteral("车牌号码"), 90}, {QStringLiteral("车型"), 80}};
}

RowTableModel::Row decidedRow(const fleet::Decided &d)
{
    const ApplicationRecord &r = d.record;
    // Texts, then raw values at matching columns (id and seconds, empty elsewhere), then the row's
    // state group, which refreshFilterChoices offers in the filter box.
    return {{QString::number(r.appid), d.result, d.remark, time(d.date), r.appstateName, r.appUser,
                r.appdisMentName, r.appCause, time(r.appstartDate), time(r.appendDate)},
        {r.appid, {}, {}, d.date, {}, {}, {}, {}, r.appstartDate, r.appendDate},
        StateGroup(r.appstate, r.appstateName)};
}

// Overdue once its expected return has passed.
RowTableModel::Row carOutRow(const ApplicationRecord &r, int32_t now)
{
    // A record without dispatch details uses a default one, so its car, driver and phone columns
    // stay empty.
    const DispatchDetails none;
    const DispatchDetails &d = r.dispatch ? *r.dispatch : none;
    // Overdue is tested first. With now = 1000: start 500 and end 900 is overdue, start 1200 is
    // not yet out, and start 800 with end 1200 is out.
    const bool overdue = r.appendDate < now;
    const QString state = overdue ? QStringLiteral("已逾期")
        : r.appstartDate > now    ? QStringLiteral("未出车")
                                  : QStringLiteral("在外");
    return {{QString::number(r.appid), d.carNumber, d.driver, d.telephone, r.appUser, r.appdisMentName,
                r.appdestinationName, time(r.appstartDate), time(r.appendDate), state},
        {r.appid, {}, {}, {}, {}, {}, {}, r.appstartDate, r.appendDate, {}}, state, overdue};
}

RowTableModel::Row freeCarRow(const fleet::Car &car)
{
    // No raw values and no group, so the filter box for this list stays disabled.
    return {{car.busNumber, car.busType}, {}, {}};
}

} // namespace

// What a load hands back to the window: the boxes to show, in order, and on
// success the new cache.
struct CMyListMenuWnd::LoadResult {
    QStringList messages;
    // Applies only to the last message; onLoaded offers retry on that box alone.
    bool retry = false; // the last box may offer "重试"
    bool ok = false;
    ApplicationList records;
};

// What the load of a button's list hands back.
struct CMyListMenuWnd::ContentResult {
    // Empty until a reply sets it; onContentLoaded picks its whole course from this value.
    net::ActionReply::Status status = net::ActionReply::Status::Empty;
    std::optional<QString> message;
    bool linkFailed = false;
    QList<fleet::Decided> decided;
    ApplicationList records;
    QList<fleet::Car> cars;
};

struct CMyListMenuWnd::Shown {
    QTableView *view = nullptr;
    ListFilterProxy *proxy = nullptr;
    // The proxy maps view rows to this model; sourceRow, the filter choices and the title count
    // all read it directly.
    QAbstractItemModel *model = nullptr; // under the proxy
    QString title;
};

CMyListMenuWnd::FormLauncher CMyListMenuWnd::FormLauncher::Default()
{
    return {&CApplyTableWnd::Run, &CApproTableWnd::Run, &CDispatchTableWnd::Run, &CReturnCarWnd::Run};
}

CMyListMenuWnd::CMyListMenuWnd(const CurrentUser &user, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CMyListMenuWnd>()), m_model(new ApplicationListModel(this)),
    m_user(user), m_forms(FormLauncher::Default())
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);

    // The buttons start blank, in the disabled-look image, until a mode is set.
    const QString blank = img("sp4.bmp");
    // The buttons are blanked before any mode, and SetListMode then gives each one its text and
    // enabled state for the mode.
    for (QRadioButton *b : {m_ui->IDC_RAD_MLM1, m_ui->IDC_RAD_MLM2, m_ui->IDC_RAD_MLM3}) {
        b->setText(QString());
        Skin::SetButtonImages(b, {blank, blank, blank, blank}, {blank, blank, blank, blank});
    }

    // One table per list, each keeping its own order and column widths.
    QTableView *work = m_ui->IDC_LSTCTRL_MLM_LIST;
    // Each call appends one Shown to m_shown. The order of the calls below (work, decided, cars
    // out, free cars) is the index that shown() uses.
    const auto addShown = [this, work](
                              QTableView *view, QAbstractItemModel *model, const QList<int> &widths) {
        auto shown = std::make_unique<Shown>();
        // Button lists get a new view that copies the work view's edit and selection behaviour, so
        // all lists act alike.
        if (!view) {
            view = new QTableView(m_ui->listStack);
            view->setEditTriggers(work->editTriggers());
            view->setSelectionMode(work->selectionMode());
            view->setSelectionBehavior(work->selectionBehavior());
            view->setWordWrap(false);
            view->setCornerButtonEnabled(false);
            view->verticalHeader()->setVisible(false);
            view->horizontalHeader()->setHighlightSections(false);
            m_ui->listStack->addWidget(view);
        }
        shown->view = view;
        shown->model = model;
        shown->proxy = new ListFilterProxy(this);
        shown->proxy->setSourceModel(model);
        view->setModel(shown->proxy);
        // Rows of one height: a list of thousands of applications lays out at once.
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // In the server's order until a header is clicked; a third click
        // brings that order back.
        view->horizontalHeader()->setSortIndicatorClearable(true);
        // Section -1 marks no column, so the proxy keeps the source order until a header is
        // clicked.
        view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        view->setSortingEnabled(true);
        listcolumns::Apply(view, widths);
        connect(view, &QTableView::doubleClicked, this, &CMyListMenuWnd::onDoubleClicked);
        // Every change the proxy reports, whether reset, insert, remove or re-sort and refilter,
        // recounts the title.
        connect(shown->proxy, &QAbstractItemModel::modelReset, this, &CMyListMenuWnd::refreshTitle);
        connect(shown->proxy, &QAbstractItemModel::rowsInserted, this, &CMyListMenuWnd::refreshTitle);
        connect(shown->proxy, &QAbstractItemModel::rowsRemoved, this, &CMyListMenuWnd::refreshTitle);
        connect(shown->proxy, &QAbstractItemModel::layoutChanged, this, &CMyListMenuWnd::refreshTitle);
        m_shown.push_back(std::move(shown));
    };
    QList<int> workWidths;
    // The work list's widths come from its model, while the button lists take theirs from their
    // column tables.
    for (int c = 0; c < ApplicationListModel::ColumnCount; ++c)
        workWidths << m_model->columnWidth(c);
    addShown(work, m_model, workWidths);
    const auto rowList = [&](QList<RowTableModel::Column> columns, const char *name, const QString &title) {
        QList<int> widths;
        for (const auto &c : columns)
            widths << c.width;
        addShown(nullptr, new RowTableModel(std::move(columns), this), widths);
        m_shown.back()->view->setObjectName(QLatin1String(name));
        m_shown.back()->view->setAccessibleName(title);
        m_shown.back()->title = title;
    };
    rowList(decidedColumns(), "IDC_LSTCTRL_MLM_DECIDED", QStringLiteral("审批记录"));
    rowList(carsOutColumns(), "IDC_LSTCTRL_MLM_CARSOUT", QStringLiteral("待还车辆"));
    rowList(freeCarsColumns(), "IDC_LSTCTRL_MLM_FREECARS", QStringLiteral("今日未出车辆"));

    // When the model renames columns (see replaceStateColumn), those columns are refitted to their
    // new headers.
    connect(m_model, &QAbstractItemModel::headerDataChanged, this,
        [this](Qt::Orientation orientation, int first, int last) {
            if (orientation != Qt::Horizontal)
                return;
            QTableView *view = m_ui->IDC_LSTCTRL_MLM_LIST;
            for (int c = first; c <= last; ++c)
                view->setColumnWidth(c, listcolumns::Fit(view, c, m_model->columnWidth(c)));
        });
    // Filter choices depend on the rows. For button lists they are rebuilt in showContent instead.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_content == ListContent::Work)
            refreshFilterChoices();
    });

    // Search and group go to the list showing now only. showContent passes the search text to the
    // next list, but not the group.
    connect(m_ui->IDC_EDT_MLM_SEARCH, &QLineEdit::textChanged, this,
        [this](const QString &text) { shown(m_content).proxy->setSearchText(text); });
    connect(m_ui->IDC_CMB_MLM_STATE, &QComboBox::currentIndexChanged, this,
        [this] { shown(m_content).proxy->setGroup(m_ui->IDC_CMB_MLM_STATE->currentData().toString()); });
    connect(m_ui->IDC_RAD_MLM1, &QRadioButton::clicked, this, &CMyListMenuWnd::onFirstButton);
    connect(m_ui->IDC_RAD_MLM2, &QRadioButton::clicked, this, &CMyListMenuWnd::onSecondButton);
    connect(m_ui->IDC_RAD_MLM3, &QRadioButton::clicked, this, &CMyListMenuWnd::onThirdButton);
    connect(m_ui->IDC_BTN_MLM_EXPORT, &QPushButton::clicked, this, &CMyListMenuWnd::onExport);
    connect(m_ui->IDC_BTN_MLM_RETURN, &QPushButton::clicked, this, &CMyListMenuWnd::onReturn);

    SetListMode(ListMode::Applications);
}

CMyListMenuWnd::~CMyListMenuWnd() = default;

CMyListMenuWnd::Shown &CMyListMenuWnd::shown(ListContent content)
{
    // Indexing by enum value requires the constructor's order of addShown calls.
    return *m_shown[static_cast<size_t>(content)];
}

const CMyListMenuWnd::Shown &CMyListMenuWnd::shown(ListContent content) const
{
    return *m_shown[static_cast<size_t>(content)];
}

void CMyListMenuWnd::setFormLauncher(FormLauncher launcher)
{
    // Any callable left empty falls back to the real form, so a partial launcher replaces only the
    // forms it sets.
    const FormLauncher real = FormLauncher::Default();
    if (!launcher.apply)
        launcher.apply = real.apply;
    if (!launcher.approve)
        launcher.approve = real.approve;
    if (!launcher.dispatch)
        launcher.dispatch = real.dispatch;
    if (!launcher.returnCar)
        launcher.returnCar = real.returnCar;
    m_forms = std::move(launcher);
}

void CMyListMenuWnd::setImages(
    QRadioButton *button, const QString &plain1, const QString &plain2, const QString &plain3)
{
    const QString off = img("sp4.bmp");
    // Three plain images for the normal states and the blank one last, with the third image
    // repeated in the second set.
    Skin::SetButtonImages(button, {plain1, plain2, plain3, off}, {plain3, plain3, plain3, off});
}

void CMyListMenuWnd::SetListMode(ListMode mode)
{
    // A mode change always ends on the work list and starts a fresh load, even when the mode is
    // unchanged; afterStored uses that to reload.
    m_mode = mode;
    switch (mode) {
    case ListMode::Applications:
        m_ui->IDC_RAD_MLM1->setText(QStringLiteral("添加申请"));
        m_ui->IDC_RAD_MLM2->setEnabled(false);
        m_ui->IDC_RAD_MLM3->setEnabled(false);
        setImages(m_ui->IDC_RAD_MLM1, img("sq1.bmp"), img("sq2.bmp"), img("sq3.bmp"));
        shown(ListContent::Work).title = QStringLiteral("我的申请");
        break;
    case ListMode::Approvals:
        m_ui->IDC_RAD_MLM1->setText(QStringLiteral("审批"));
        m_ui->IDC_RAD_MLM2->setText(QStringLiteral("审批记录"));
        m_ui->IDC_RAD_MLM2->setEnabled(true);
        m_ui->IDC_RAD_MLM3->setEnabled(false);
        setImages(m_ui->IDC_RAD_MLM1, img("sp1.bmp"), img("sp2.bmp"), img("sp3.bmp"));
        setImages(m_ui->IDC_RAD_MLM2, img("spjl1.bmp"), img("spjl2.bmp"), img("spjl3.bmp"));
        shown(ListContent::Work).title = QStringLiteral("待我审批");
        break;
    case ListMode::Dispatches:
        m_ui->IDC_RAD_MLM1->setText(QStringLiteral("调度"));
        m_ui->IDC_RAD_MLM2->setText(QStringLiteral("待还车辆"));
        m_ui->IDC_RAD_MLM3->setText(QStringLiteral("未出车辆"));
        m_ui->IDC_RAD_MLM2->setEnabled(true);
        m_ui->IDC_RAD_MLM3->setEnabled(true);
        shown(ListContent::Work).title = QStringLiteral("调度列表");
        break;
    }
    layoutWorkColumns();
    showContent(ListContent::Work);
    startLoad();
}

void CMyListMenuWnd::layoutWorkColumns()
{
    // Approvers and the dispatcher see who applied, for which department,
    // beside the date; applicants know.
    QHeaderView *header = m_ui->IDC_LSTCTRL_MLM_LIST->horizontalHeader();
    // Applicants see only their own rows, so the applicant and department columns are hidden for
    // them.
    const bool others = m_mode != ListMode::Applications;
    // Moves both columns right after the date, in this order. If the date is at visual index 2,
    // applicant goes to 3 and department to 4, so calling this again changes nothing.
    int at = header->visualIndex(ApplicationListModel::Date) + 1;
    for (int c : {ApplicationListModel::Applicant, ApplicationListModel::Department}) {
        header->setSectionHidden(c, !others);
        header->moveSection(header->visualIndex(c), at++);
    }
}

void CMyListMenuWnd::showContent(ListContent content)
{
    // The group filter is cleared only on a real switch; showing the same list again keeps the
    // chosen group.
    const bool changed = content != m_content;
    m_content = content;
    Shown &s = shown(content);
    m_ui->listStack->setCurrentWidget(s.view);
    s.proxy->setSearchText(m_ui->IDC_EDT_MLM_SEARCH->text());
    if (changed)
        s.proxy->setGroup(QString());
    // The return button acts only on the cars-out list, so it is shown only there.
    m_ui->IDC_BTN_MLM_RETURN->setVisible(content == ListContent::CarsOut);
    refreshFilterChoices();
    refreshTitle();
}

void CMyListMenuWnd::refreshFilterChoices()
{
    // The groups the rows have, in the order they first come; the one chosen
    // stays while rows of it are there.
    const Shown &s = shown(m_content);
    QStringList groups;
    for (int r = 0; r < s.model->rowCount(); ++r) {
        const QString g = s.model->index(r, 0).data(listroles::Group).toString();
        if (!g.isEmpty() && !groups.contains(g))
            groups << g;
    }
    QComboBox *box = m_ui->IDC_CMB_MLM_STATE;
    const QString chosen = s.proxy->group();
    // Blocks currentIndexChanged during the rebuild, so the proxy's group is not reset while items
    // come and go.
    const QSignalBlocker block(box);
    box->clear();
    box->addItem(kAllStates, QString());
    for (const QString &g : groups)
        box->addItem(g, g);
    // An empty chosen group finds the all-states item at 0. A group no longer in the rows gives
    // -1, so the box falls back to 0 and the proxy's group is cleared by hand, since the signal is
    // blocked.
    const int at = box->findData(chosen);
    box->setCurrentIndex(at < 0 ? 0 : at);
    if (at < 0)
        s.proxy->setGroup(QString());
    // A list whose rows carry no group has only the all-states choice, so the box is disabled.
    box->setEnabled(!groups.isEmpty());
}

void CMyListMenuWnd::refreshTitle()
{
    const Shown &s = shown(m_content);
    const int all = s.model->rowCount();
    const int showing = s.proxy->rowCount();
    // For example, 3 of 10 rows shown gives the second form, and 10 of 10 gives the first.
    const QString count = showing == all ? QStringLiteral("（共%1条）").arg(all)
                                         : QStringLiteral("（显示%1条，共%2条）").arg(showing).arg(all);
    m_ui->IDC_STA_MLM_TITLE->setText(s.title + count);
}

void CMyListMenuWnd::startLoad()
{
    // Each load takes the next ticket, and onLoaded drops any reply whose ticket is no longer the
    // latest.
    const int load = ++m_load;
    // The mode is copied now, so the signals for this load name the mode it was started in, even
    // if the mode changes meanwhile.
    const ListMode mode = m_mode;
    emit loadStarted(mode);

    Json::Value members(Json::objectValue);
    members["mpoid"] = m_user.mpoid();
    std::string action = "empFindAll";
    if (mode != ListMode::Applications) {
        // The server picks approvals or dispatches from the user.
        action = "empStateAll";
        members["poName"] = m_user.poName().toStdString();
        members["power"] = m_user.power();
    }
    net::ActionTexts texts;
    // An empty reply here still gives a message, unlike loadContent, which clears it.
    texts.empty = net::msg::FetchFailedFull;
    const net::ActionClient client = m_user.actions();

    BusyIndicator::of(m_ui->listStack)
        ->run<LoadResult>(
            this,
            [client, action, members, texts] {
                LoadResult result;
                net::ActionReply reply = client.call(action, members, texts);
                if (reply.message)
                    result.messages << *reply.message;
                result.retry = OffersRetry(reply, RetryWhen::Load);
                if (reply.ok()) {
                    result.ok = true;
                    ApplicationList records = ReadApplicationRecords(net::json::Member(reply.root, "emp"));
                    // The parsed reply is dropped before compacting, so the raw JSON and the
                    // compacted records are not both kept.
                    reply.root = Json::Value();
                    result.records = CompactApplicationRecords(std::move(records));
                }
                return result;
            },
            [this, load](LoadResult result) { onLoaded(load, result); });
}

void CMyListMenuWnd::onLoaded(int load, const LoadResult &result)
{
    // A newer load is on its way: this reply would only overwrite it.
    if (load != m_load)
        return;
    const ListMode mode = m_mode;
    // ShowFailure can run a modal box, during which this widget may be deleted or a newer load
    // started; both are checked again after the boxes.
    const QPointer<CMyListMenuWnd> self(this);
    bool retry = false;
    for (int i = 0; i < result.messages.size(); ++i)
        retry = ShowFailure(result.messages[i], result.retry && i == result.messages.size() - 1, this);
    if (!self || load != m_load)
        return;
    if (!result.ok) {
        // loadFinished is emitted on failure too, and before any retry starts a new load.
        emit loadFinished(mode);
        if (retry)
            startLoad();
        return;
    }
    // The rows are set after kShowDelayMs, and the ticket is checked again then, because a newer
    // load may have started during the delay.
    net::ApplyAfter(this, kShowDelayMs, [this, load, mode, records = result.records] {
        if (load != m_load)
            return;
        // Cache and rows change together, so row i is always the record a
        // double-click on row i opens.
        m_model->setRecords(records);
        emit loadFinished(mode);
    });
}

void CMyListMenuWnd::loadContent(ListContent content)
{
    // A separate counter from m_load, so a button list and the work list never cancel each other's
    // replies.
    const int load = ++m_contentLoad;
    std::string action;
    Json::Value members;
    switch (content) {
    case ListContent::Decided:
        action = fleet::kDecided;
        members = fleet::DecidedMembers(m_user);
        break;
    case ListContent::CarsOut:
        action = fleet::kCarsOut;
        members = fleet::DispatcherMembers(m_user);
        break;
    case ListContent::FreeCars: {
        // From now to the end of today.
        const QDateTime midnight(QDate::currentDate().addDays(1), QTime(0, 0));
        members = fleet::SpanMembers(
            m_user, timestamps::Now(), static_cast<int32_t>(midnight.toSecsSinceEpoch() - 1));
        action = fleet::kFreeCars;
        break;
    }
    // The work list is loaded by startLoad, never here.
    case ListContent::Work: return;
    }
    // A server without the action answers nothing: no box then, the button
    // does as it did before.
    net::ActionTexts texts;
    // With no empty text, an empty reply carries no message, and linkFailed below is then false.
    texts.empty.reset();
    const net::ActionClient client = m_user.actions();
    BusyIndicator::of(m_ui->listStack)
        ->run<ContentResult>(
            this,
            [client, action, members, texts, content] {
                const net::ActionReply reply = client.call(action, members, texts);
                ContentResult result;
                result.status = reply.status;
                result.message = reply.message;
                // Set only when the failure offers retry and has a message to show with it.
                result.linkFailed = OffersRetry(reply, RetryWhen::Load) && reply.message;
                if (!reply.ok())
                    return result;
                const Json::Value &emp = net::json::Member(reply.root, "emp");
                switch (content) {
                case ListContent::Decided: result.decided = fleet::ReadDecided(emp); break;
                case ListContent::CarsOut: result.records = ReadApplicationRecords(emp); break;
                case ListContent::FreeCars: result.cars = fleet::ReadCars(emp); break;
                case ListContent::Work: break;
                }
                return result;
            },
            [this, load, content](ContentResult result) { onContentLoaded(load, content, result); });
}

void CMyListMenuWnd::onContentLoaded(int load, ListContent content, const ContentResult &result)
{
    if (load != m_contentLoad)
        return;
    using Status = net::ActionReply::Status;
    const QPointer<CMyListMenuWnd> self(this);
    switch (result.status) {
    // An empty reply without a link failure is taken to mean the server lacks the action;
    // m_partsOnly then records that for onFirstButton.
    case Status::Empty:
        // The server could not be asked: say so, rather than act as if it
        // did not know the list.
        if (result.linkFailed) {
            // Retries only when the user chose retry and the widget still exists after the box.
            if (ShowFailure(*result.message, true, this) && self)
                loadContent(content);
            break;
        }
        m_partsOnly = true;
        withoutContent(content);
        break;
    case Status::Unreadable:
    case Status::Refused:
        if (result.message)
            MessageBox::show(*result.message, MessageBox::Buttons::Ok, this);
        break;
    case Status::NoMembers: break;
    // The lists are kept beside the rows, so source row i is m_decided[i] or m_carsOut[i] when a
    // row is opened.
    case Status::Ok: {
        m_partsOnly = false;
        QList<RowTableModel::Row> rows;
        switch (content) {
        case ListContent::Decided:
            m_decided = result.decided;
            for (const fleet::Decided &d : m_decided)
                rows << decidedRow(d);
            break;
        case ListContent::CarsOut: {
            m_carsOut = result.records;
            const int32_t now = timestamps::Now();
            for (const ApplicationRecord &r : m_carsOut)
                rows << carOutRow(r, now);
            break;
        }
        // Free cars are not kept, since a double-click on them opens nothing.
        case ListContent::FreeCars:
            for (const fleet::Car &car : result.cars)
                rows << freeCarRow(car);
            break;
        case ListContent::Work: break;
        }
        // The cast holds because only button lists reach this point, and each of them was built on
        // a RowTableModel.
        static_cast<RowTableModel *>(shown(content).model)->setRows(rows);
        showContent(content);
        break;
    }
    }
    // contentLoaded is emitted after every outcome, as long as the widget still exists.
    if (self)
        emit contentLoaded(content);
}

void CMyListMenuWnd::withoutContent(ListContent content)
{
    switch (content) {
    case ListContent::Decided:
        MessageBox::show(QStringLiteral("审批记录列表"), MessageBox::Buttons::Ok, this);
        break;
    case ListContent::CarsOut:
        // Without a cars-out list, the work list is shown instead, with its state column renamed
        // to the plate-number header.
        showContent(ListContent::Work);
        m_model->replaceStateColumn(QStringLiteral("车牌号码"));
        break;
    case ListContent::FreeCars:
        MessageBox::show(QStringLiteral("未还车辆"), MessageBox::Buttons::Ok, this);
        break;
    case ListContent::Work: break;
    }
}

void CMyListMenuWnd::FillList()
{
    m_model->refill();
}

void CMyListMenuWnd::afterStored(const QString &note)
{
    Toast::show(this, note);
    // On the work list SetListMode reloads it in full; on a button list only that list is fetched
    // again.
    if (m_content == ListContent::Work)
        SetListMode(m_mode);
    else
        loadContent(m_content);
    emit workChanged();
}

void CMyListMenuWnd::onFirstButton()
{
    const QPointer<CMyListMenuWnd> self(this);
    switch (m_mode) {
    case ListMode::Applications:
        // Cleared so the new-application form starts from an empty record.
        m_scratch.reset();
        // The form is modal, so self is checked before anything touches the widget afterwards.
        if (m_forms.apply(m_scratch, ApplyFormMode::New, m_user, this) && self) {
            SetListMode(ListMode::Applications);
            FillList();
            Toast::show(this, QStringLiteral("申请已提交"));
            emit workChanged();
        }
        break;
    case ListMode::Approvals:
        showContent(ListContent::Work);
        FillList();
        break;
    case ListMode::Dispatches:
        // Before the server had the buttons' lists, this blanked the state column.
        if (m_partsOnly)
            m_model->replaceStateColumn(QStringLiteral("申请状态"));
        showContent(ListContent::Work);
        break;
    }
    // Unchecked after every click, so the radio buttons act as push buttons and never stay
    // checked.
    if (self)
        m_ui->IDC_RAD_MLM1->setChecked(false);
}

void CMyListMenuWnd::onSecondButton()
{
    switch (m_mode) {
    case ListMode::Approvals: loadContent(ListContent::Decided); break;
    case ListMode::Dispatches: loadContent(ListContent::CarsOut); break;
    case ListMode::Applications: break;
    }
    m_ui->IDC_RAD_MLM2->setChecked(false);
}

void CMyListMenuWnd::onThirdButton()
{
    if (m_mode == ListMode::Dispatches)
        loadContent(ListContent::FreeCars);
    m_ui->IDC_RAD_MLM3->setChecked(false);
}

// Gives -1 for an invalid index or one from another list's proxy, and otherwise the model row
// however the view is sorted or filtered.
int CMyListMenuWnd::sourceRow(const QModelIndex &index) const
{
    const Shown &s = shown(m_content);
    if (!index.isValid() || index.model() != s.proxy)
        return -1;
    return s.proxy->mapToSource(index).row();
}

void CMyListMenuWnd::onDoubleClicked(const QModelIndex &index)
{
    const int row = sourceRow(index);
    const QPointer<CMyListMenuWnd> self(this);
    switch (m_content) {
    case ListContent::Work: {
        // A row of -1 gives no record here, so the double-click does nothing.
        const ApplicationRecord *record = m_model->record(row);
        if (!record)
            return;
        // The form works on this copy, not the cached record; the cache changes only through the
        // reload in afterStored.
        m_scratch = *record;
        switch (m_mode) {
        case ListMode::Applications:
            if (m_forms.apply(m_scratch, ApplyFormMode::Modify, m_user, this) && self)
                afterStored(QStringLiteral("申请已更新"));
            break;
        case ListMode::Approvals:
            // A cancelled approval still refills the list.
            if (m_forms.approve(m_scratch, m_user, this)) {
                if (self)
                    afterStored(QStringLiteral("审批意见已提交"));
            } else if (self) {
                FillList();
            }
            break;
        case ListMode::Dispatches:
            if (m_forms.dispatch(m_scratch, m_user, this) && self)
                afterStored(QStringLiteral("派车信息已提交"));
            break;
        }
        break;
    }
    case ListContent::Decided:
        if (row < 0 || row >= m_decided.size())
            return;
        m_scratch = m_decided.at(row).record;
        // A decided row reopens the approval form on the record stored with that decision.
        if (m_forms.approve(m_scratch, m_user, this) && self)
            afterStored(QStringLiteral("审批意见已提交"));
        break;
    case ListContent::CarsOut:
        if (row < 0 || row >= m_carsOut.size())
            return;
        m_scratch = m_carsOut.at(row);
        // These records are already dispatched, so CDispatchTableWnd shows them read-only with
        // print and PDF.
        if (m_forms.dispatch(m_scratch, m_user, this) && self)
            afterStored(QStringLiteral("派车信息已提交"));
        break;
    case ListContent::FreeCars: break;
    }
}

void CMyListMenuWnd::onReturn()
{
    if (m_content != ListContent::CarsOut)
        return;
    const QTableView *view = shown(m_content).view;
    const int row =
        sourceRow(view->selectionModel() ? view->selectionModel()->currentIndex() : QModelIndex());
    // Needs both a current row and a selection, so a row that only has focus is not taken.
    if (row < 0 || row >= m_carsOut.size() || !view->selectionModel()->hasSelection()) {
        MessageBox::show(QStringLiteral("请先选择要还车的申请"), MessageBox::Buttons::Ok, this);
        return;
    }
    // Copied before the form opens, since afterStored replaces m_carsOut with fresh rows.
    const ApplicationRecord record = m_carsOut.at(row);
    const QPointer<CMyListMenuWnd> self(this);
    if (m_forms.returnCar(record, m_user, this) && self)
        afterStored(QStringLiteral("已登记还车"));
}

void CMyListMenuWnd::onExport()
{
    QString name = shown(m_content).title;
    // The work list's title changes with the mode, so the file gets a fixed name for each mode
    // instead.
    if (m_content == ListContent::Work) {
        switch (m_mode) {
        case ListMode::Applications: name = QStringLiteral("申请列表"); break;
        case ListMode::Approvals: name = QStringLiteral("审批列表"); break;
        case ListMode::Dispatches: name = QStringLiteral("调度列表"); break;
        }
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = MessageBox::saveFileName(QStringLiteral("导出列表"),
        QDir(dir).filePath(name + QStringLiteral(".csv")), QStringLiteral("CSV 文件 (*.csv)"), this);
    if (path.isEmpty())
        return;
    // What the list shows now, cell for cell: its rows in their order, its
    // columns as they stand.
    const Shown &s = shown(m_content);
    const QHeaderView *header = s.view->horizontalHeader();
    QList<int> columns;
    // Columns in their visual order and without hidden ones; in applications mode the applicant
    // and department columns are left out.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!header->isSectionHidden(c))
            columns << c;
    }
    // Reads through the proxy, so only the rows that pass the filter are written, in the order
    // they are sorted.
    const QByteArray bytes = csv::FromModel(*s.proxy, columns);
    QSaveFile file(path);
    // Each step is tried only if the one before it worked; a short write is never committed, so
    // any old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        MessageBox::show(QStringLiteral("导出失败：无法写入文件"), MessageBox::Buttons::Ok, this);
}
