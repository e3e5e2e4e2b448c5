// The lists people work with: search, state filter and sorting; who applied;
// the approver's record of decisions; the dispatcher's cars out, their
// return and the free cars.
#include "Makers.h"
#include "ModalDriver.h"
#include "PageTest.h"
#include "app/Toast.h"
#include "net/JsonRead.h"
#include "workflow/CMyListMenuWnd.h"
#include "workflow/CReturnCarWnd.h"
#include "workflow/ListRoles.h"

#include <json/value.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QToolTip>

// Needed for reading a ListMode out of QSignalSpy arguments with value<ListMode>().
Q_DECLARE_METATYPE(ListMode)

namespace {

// One application as the server lists it.
Json::Value app(int appid, const char *user, int state, const char *stateName, const char *cause,
    const char *department, qint64 start, qint64 end = 1420084800)
{
    // Times are taken in seconds and stored as millisecond strings, e.g. kJan1 becomes
    // "1420070400000".
    Json::Value a(Json::objectValue);
    a["appid"] = appid;
    // Every application carries mpoid 9; the "carReturn" body later shows this value rather than
    // the user's.
    a["mpoid"] = 9;
    a["appUser"] = user;
    a["appstate"] = state;
    a["appstateName"] = stateName;
    a["appDate"] = "2015-01-01 09:30:00";
    a["appCause"] = cause;
    a["appdisMentName"] = department;
    a["appcarTypeName"] = "轿车";
    a["appdestinationName"] = "机场";
    a["appstartDate"] = std::to_string(start * 1000);
    // The default end 1420084800 is kJan1 plus 14400 s, 2015-01-01 12:00 here; it appears as the
    // expected return time in the rows below.
    a["appendDate"] = std::to_string(end * 1000);
    return a;
}

Json::Value dispatched(Json::Value a, const char *plate, const char *driver)
{
    // Adds the car, driver, telephone and dispatch time a car-out row shows.
    a["disNumber"] = plate;
    a["disDirver"] = driver;
    a["disTel"] = "13800000001";
    a["disDate"] = "1420070000000";
    return a;
}

// Wraps the applications in an array under member, "emp" unless another is named, with backState
// true.
std::string reply(const std::vector<Json::Value> &apps, const char *member = "emp")
{
    Json::Value r(Json::objectValue);
    r["backState"] = true;
    r["result"] = "查询成功";
    r[member] = Json::Value(Json::arrayValue);
    for (const Json::Value &a : apps)
        r[member].append(a);
    return r.toStyledString();
}

// 2015-01-01, 02 and 03 at 08:00 here.
constexpr qint64 kJan1 = 1420070400, kJan2 = 1420156800, kJan3 = 1420243200;

const std::string kAccepted = R"({"backState":true,"result":"ok"})";

// Clicks the middle of the section, 5 px down the header's viewport; sectionViewportPosition
// allows for moved sections.
void clickHeader(QTableView *view, int column)
{
    QHeaderView *header = view->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
}

// Rows come in the view model's order, so this reflects the current filter and sort.
QStringList column(const QTableView *view, int c)
{
    const QAbstractItemModel *m = view->model();
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

// All model columns in logical order, hidden ones included, not in the order the header shows
// them.
QStringList row(const QTableView *view, int r)
{
    const QAbstractItemModel *m = view->model();
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->index(r, c).data().toString();
    return out;
}

QStringList choices(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// A press and release before the double click give the sequence a real double click produces,
// aimed at the centre of the row's column 1.
void doubleClickRow(QTableView *view, int row)
{
    const QPoint at = view->visualRect(view->model()->index(row, 1)).center();
    QWidget *vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
}

} // namespace

class TestListViews : public PageTest {
    Q_OBJECT

private slots:
    void searchFilterAndSortHoldAcrossReloads();
    void approverSeesWhatTheyDecided();
    void buttonListOutcomes_data();
    void buttonListOutcomes();
    void carsOutAreMarkedAndReturned();
    void returnIsCheckedAndSent_data();
    void returnIsCheckedAndSent();
    void freeCarsForTheRestOfToday();
    void cutStateShowsWholeInAWrappingTip();

private:
    void prepare() override;
    // A shown page in mode, its lists answered as set before.
    std::unique_ptr<CMyListMenuWnd> open(ListMode mode);
    void press(CMyListMenuWnd &page, const char *button);
    static QTableView *shownList(const CMyListMenuWnd &page);
};

void TestListViews::prepare()
{
    // The body of the decided list later shows this login's mpoid 9.
    m_user = MakeUser(m_server, LoginReply("王五", 2, 9, "科长"));
}

std::unique_ptr<CMyListMenuWnd> TestListViews::open(ListMode mode)
{
    auto page = std::make_unique<CMyListMenuWnd>(m_user);
    page->resize(1400, 500);
    page->show();
    // The spy exists before SetListMode, so a load that finishes at once is not missed.
    QSignalSpy finished(page.get(), &CMyListMenuWnd::loadFinished);
    page->SetListMode(mode);
    // Waits through loadFinished signals for other modes until one carries the requested mode;
    // each wait has 5 s, and a timeout aborts the run.
    while (finished.isEmpty() || finished.last().first().value<ListMode>() != mode)
        if (!finished.wait(5000))
            qFatal("the page's load did not finish");
    Settle();
    return page;
}

void TestListViews::press(CMyListMenuWnd &page, const char *button)
{
    QSignalSpy loaded(&page, &CMyListMenuWnd::contentLoaded);
    clickButton(&page, button);
    if (!loaded.wait(5000))
        qFatal("the button's list did not load");
}

QTableView *TestListViews::shownList(const CMyListMenuWnd &page)
{
    // The table currently shown in listStack, or null if that page is not a table.
    return qobject_cast<QTableView *>(child<QStackedWidget>(&page, "listStack")->currentWidget());
}

void TestListViews::searchFilterAndSortHoldAcrossReloads()
{
    m_replies->set("empStateAll",
        reply({app(41, "王五", 0, "待科长审批", "开会", "办公室", kJan1),
            app(57, "李四", 1, "审批中，待处长审批", "接待", "财务科", kJan3),
            app(63, "王小二", 0, "待科长审批", "培训", "办公室", kJan2)}));
    auto page = open(ListMode::Approvals);
    QTableView *view = child<QTableView>(page.get(), "IDC_LSTCTRL_MLM_LIST");
    QCOMPARE(shownList(*page), view);
    auto *title = child<QLabel>(page.get(), "IDC_STA_MLM_TITLE");
    // The title counts the rows the reply gave.
    QCOMPARE(title->text(), QStringLiteral("待我审批（共3条）"));

    // An approver sees who applied and for which department, after the date.
    const QHeaderView *header = view->horizontalHeader();
    QVERIFY(!view->isColumnHidden(9) && !view->isColumnHidden(10));
    // Applicant (9) and department (10) are moved to visual positions 3 and 4, after the date.
    QCOMPARE(header->visualIndex(9), 3);
    QCOMPARE(header->visualIndex(10), 4);
    QCOMPARE(column(view, 9), (QStringList {"王五", "李四", "王小二"}));
    QCOMPARE(column(view, 10), (QStringList {"办公室", "财务科", "办公室"}));

    // The search looks in every column.
    auto *search = child<QLineEdit>(page.get(), "IDC_EDT_MLM_SEARCH");
    const struct {
        const char *text;
        QStringList numbers;
    } searches[] = {{"王", {"41", "63"}}, {"财务", {"57"}}, {"培训", {"63"}}, {" 57 ", {"57"}},
        {"无此人", {}}, {"", {"41", "57", "63"}}};
    // "王" finds 王五 and 王小二, "财务" a department, "培训" a cause; " 57 " is expected to match despite
    // its spaces; "" shows all.
    for (const auto &s : searches) {
        search->setText(QString::fromUtf8(s.text));
        QCOMPARE(column(view, 0), s.numbers);
    }
    // The search ends empty, so the title gives the total alone again.
    QCOMPARE(title->text(), QStringLiteral("待我审批（共3条）"));

    // The state filter offers the states the rows have.
    auto *states = child<QComboBox>(page.get(), "IDC_CMB_MLM_STATE");
    // The three rows' two state names are expected to give two filter choices after 全部状态.
    QCOMPARE(choices(states), (QStringList {"全部状态", "待审批", "审批中"}));
    // Filtering shows both the shown count and the total in the title.
    states->setCurrentIndex(2);
    QCOMPARE(column(view, 0), QStringList {"57"});
    QCOMPARE(title->text(), QStringLiteral("待我审批（显示1条，共3条）"));
    states->setCurrentIndex(1);
    search->setText(QStringLiteral("王小"));
    // Filter and search combine: 待审批 keeps 41 and 63, and "王小" keeps only 63.
    QCOMPARE(column(view, 0), QStringList {"63"});
    search->clear();
    states->setCurrentIndex(0);

    // Sorted by a column's value, not its text; a second click turns it round.
    clickHeader(view, 6);
    // The order 41, 63, 57 follows the start times kJan1, kJan2, kJan3.
    QCOMPARE(column(view, 0), (QStringList {"41", "63", "57"}));
    clickHeader(view, 0);
    QCOMPARE(column(view, 0), (QStringList {"41", "57", "63"}));
    clickHeader(view, 0);
    QCOMPARE(column(view, 0), (QStringList {"63", "57", "41"}));
    // Column 6 becomes the sort column again before the reload.
    clickHeader(view, 6);

    // A reload in another order, with a new row and a filter set: both hold.
    states->setCurrentIndex(1);
    m_replies->set("empStateAll",
        reply({app(63, "王小二", 0, "待科长审批", "培训", "办公室", kJan2),
            app(57, "李四", 1, "审批中，待处长审批", "接待", "财务科", kJan3),
            app(70, "赵六", 0, "待科长审批", "送文件", "办公室", kJan1 + 3600),
            app(41, "王五", 0, "待科长审批", "开会", "办公室", kJan1)}));
    QSignalSpy finished(page.get(), &CMyListMenuWnd::loadFinished);
    page->SetListMode(ListMode::Approvals);
    QVERIFY(finished.wait(5000));
    // 57 is filtered out, and the rest sort by start time: kJan1 (41), kJan1 + 3600 (70), kJan2
    // (63).
    QCOMPARE(column(view, 0), (QStringList {"41", "70", "63"}));
    QCOMPARE(states->currentText(), QStringLiteral("待审批"));

    // A double-click opens the record the row shows, wherever it sorts.
    ApplicationRecord seen;
    CMyListMenuWnd::FormLauncher forms;
    // The approve launcher stands in for the form: it copies the record it is given and returns
    // false.
    forms.approve = [&seen](ApplicationRecord &r, const CurrentUser &, QWidget *) {
        seen = r;
        return false;
    };
    page->setFormLauncher(forms);
    // View row 1 is 70, the third row of the reply, so the double click must map the row through
    // filter and sort.
    doubleClickRow(view, 1);
    QCOMPARE(seen.appid, 70);
    QCOMPARE(seen.appUser, QStringLiteral("赵六"));
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestListViews::approverSeesWhatTheyDecided()
{
    m_replies->set("empStateAll", reply({app(41, "王五", 0, "待科长审批", "开会", "办公室", kJan1)}));
    // A refused application, state 4, carrying the approver's decision members.
    Json::Value refused = app(63, "王小二", 4, "科长不同意：时间冲突", "培训", "办公室", kJan2);
    refused["readOverPoName"] = "科长";
    refused["readOverResult"] = "不同意";
    refused["readOverDesc"] = "时间冲突";
    refused["readOverDate"] = "1420164000000"; // 2015-01-02 10:00:00 here
    // An approved application, state 2, with a result and time but no opinion.
    Json::Value approved = app(57, "李四", 2, "审批通过，待调度", "接待", "财务科", kJan3);
    approved["readOverResult"] = "同意";
    // kJan1 plus 7200 s, 2015-01-01 10:00 here.
    approved["readOverDate"] = "1420077600000";
    m_replies->set("empReadOverAll", reply({refused, approved}));
    auto page = open(ListMode::Approvals);

    press(*page, "IDC_RAD_MLM2");
    QCOMPARE(page->content(), ListContent::Decided);
    QTableView *view = shownList(*page);
    QCOMPARE(view->objectName(), QStringLiteral("IDC_LSTCTRL_MLM_DECIDED"));
    QCOMPARE(child<QLabel>(page.get(), "IDC_STA_MLM_TITLE")->text(), QStringLiteral("审批记录（共2条）"));
    // The request carries gpsid 12 and this login's mpoid 9.
    QCOMPARE(Bodies(m_server, "empReadOverAll"),
        std::vector<std::string> {"{\n   \"gpsid\" : 12,\n   \"mpoid\" : 9\n}\n"});
    QStringList titles;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        titles << view->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles,
        (QStringList {"编号", "审批结果", "审批意见", "审批时间", "当前状态", "申请人", "用车部门",
            "用车事由", "申请出车时间", "预计还车时间"}));
    // The expected return time is the app default, 2015-01-01 12:00, shown as given although the
    // start is on the 2nd.
    QCOMPARE(row(view, 0),
        (QStringList {"63", "不同意", "时间冲突", "2015-01-02 10:00:00", "科长不同意：时间冲突", "王小二",
            "办公室", "培训", "2015-01-02 08:00:00", "2015-01-01 12:00:00"}));
    // The missing opinion shows as an empty cell.
    QCOMPARE(
        row(view, 1).mid(0, 5), (QStringList {"57", "同意", "", "2015-01-01 10:00:00", "审批通过，待调度"}));
    // Filtered by today's state of the application.
    auto *states = child<QComboBox>(page.get(), "IDC_CMB_MLM_STATE");
    // The choices come from the current states of the decided rows.
    QCOMPARE(choices(states), (QStringList {"全部状态", "未通过", "待调度"}));

    // A row opens the approval form on its application.
    ApplicationRecord seen;
    CMyListMenuWnd::FormLauncher forms;
    forms.approve = [&seen](ApplicationRecord &r, const CurrentUser &, QWidget *) {
        seen = r;
        return false;
    };
    page->setFormLauncher(forms);
    // A decided row opens the approval form on its application as well.
    doubleClickRow(view, 1);
    QCOMPARE(seen.appid, 57);
    QCOMPARE(seen.appUser, QStringLiteral("李四"));

    // "审批" brings the applications waiting for the approver back.
    clickButton(page.get(), "IDC_RAD_MLM1");
    QCOMPARE(page->content(), ListContent::Work);
    QCOMPARE(shownList(*page)->objectName(), QStringLiteral("IDC_LSTCTRL_MLM_LIST"));
    QCOMPARE(column(shownList(*page), 0), QStringList {"41"});
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestListViews::buttonListOutcomes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<std::string>("action");
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<QStringList>("boxes");
    const std::string refused = R"({"backState":false,"result":"只有调度员才能进行此操作"})";
    // Two buttons, each with three failing answers, six rows named by action.
    for (const auto &[button, action] :
        {std::pair {"IDC_RAD_MLM2", "carOutAll"}, {"IDC_RAD_MLM3", "freeCarAll"}}) {
        const QString b = QString::fromLatin1(button);
        QTest::addRow("%s refused", action) << b << std::string(action) << refused
                                            << QStringList {QStringLiteral("只有调度员才能进行此操作")};
        QTest::addRow("%s not JSON", action)
            << b << std::string(action) << std::string("<html>") << QStringList {"接受服务器数据格式错误!"};
        QTest::addRow("%s no members", action)
            << b << std::string(action) << std::string("{}") << QStringList {};
    }
}

void TestListViews::buttonListOutcomes()
{
    // A server that knows the list but does not give it: said as any reply
    // is, and the list shown stays.
    QFETCH(QString, button);
    QFETCH(std::string, action);
    QFETCH(std::string, answer);
    QFETCH(QStringList, boxes);
    m_user = MakeUser(m_server);
    // One waiting row, so the check can see that the Work list is still the one shown.
    m_replies->set("empStateAll", reply({app(41, "王五", 2, "审批通过，待调度", "开会", "办公室", kJan1)}));
    m_replies->set(action, answer);
    auto page = open(ListMode::Dispatches);
    // press waits for contentLoaded, which a failing load is expected to emit too.
    press(*page, button.toLatin1().constData());
    QCOMPARE(m_boxes->texts(), boxes);
    QCOMPARE(page->content(), ListContent::Work);
    QCOMPARE(column(shownList(*page), 1), QStringList {"审批通过，待调度"});
}

void TestListViews::carsOutAreMarkedAndReturned()
{
    m_user = MakeUser(m_server);
    m_replies->set("empStateAll", reply({}));
    const qint64 y2036 = 2082729600; // 2036-01-01 08:00 here
    // Row 80 ran on 2015-01-01 from 08:00 to 12:00 and is expected as 已逾期; row 81 starts in 2036
    // and is expected as 未出车.
    m_replies->set("carOutAll",
        reply({dispatched(app(80, "王五", 3, "已派车", "开会", "办公室", kJan1), "京A12345", "陈师傅"),
            dispatched(
                app(81, "李四", 3, "已派车", "接待", "财务科", y2036, y2036 + 7200), "京B34567", "刘师傅")}));
    auto page = open(ListMode::Dispatches);
    press(*page, "IDC_RAD_MLM2");
    QCOMPARE(page->content(), ListContent::CarsOut);
    QTableView *view = shownList(*page);
    QCOMPARE(view->objectName(), QStringLiteral("IDC_LSTCTRL_MLM_CARSOUT"));
    // The car-out request carries the default user's gpsid 12, mpoid 17 and power 3.
    QCOMPARE(Bodies(m_server, "carOutAll"),
        std::vector<std::string> {"{\n   \"gpsid\" : 12,\n   \"mpoid\" : 17,\n   \"power\" : 3\n}\n"});
    QCOMPARE(row(view, 0),
        (QStringList {"80", "京A12345", "陈师傅", "13800000001", "王五", "办公室", "机场",
            "2015-01-01 08:00:00", "2015-01-01 12:00:00", "已逾期"}));
    QCOMPARE(row(view, 1).mid(0, 3), (QStringList {"81", "京B34567", "刘师傅"}));
    QCOMPARE(row(view, 1).last(), QStringLiteral("未出车"));
    // The overdue one in red, the other as any row.
    QCOMPARE(view->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0xc6, 0x28, 0x28));
    QVERIFY(!view->model()->index(1, 1).data(Qt::ForegroundRole).isValid());
    QCOMPARE(choices(child<QComboBox>(page.get(), "IDC_CMB_MLM_STATE")),
        (QStringList {"全部状态", "已逾期", "未出车"}));

    // "还车" needs a row.
    auto *returnButton = child<QPushButton>(page.get(), "IDC_BTN_MLM_RETURN");
    QVERIFY(returnButton->isVisible());
    // With no row selected the button shows a box and opens no form.
    returnButton->click();
    QCOMPARE(m_boxes->texts(), QStringList {"请先选择要还车的申请"});
    // Clears the recorded boxes so the final check sees only later ones.
    m_boxes->clear();

    // The overdue car comes back: its return is recorded, the list reloads
    // without it, and a note says so.
    view->selectRow(0);
    m_replies->set("carReturn", kAccepted);
    // The reload after the return answers without row 80.
    m_replies->set("carOutAll",
        reply({dispatched(
            app(81, "李四", 3, "已派车", "接待", "财务科", y2036, y2036 + 7200), "京B34567", "刘师傅")}));
    QStringList shownInForm;
    ModalDriver driver("IDW_RETURNCAR", [&shownInForm](QDialog *form) {
        for (const char *name : {"IDC_EDT_RC_CARNUM", "IDC_EDT_RC_DRIVER", "IDC_EDT_RC_ENDDATA"})
            shownInForm << child<QLineEdit>(form, name)->text();
        child<QDateTimeEdit>(form, "IDC_DATETIME_RC_DATA")
            ->setDateTime(QDateTime(QDate(2015, 1, 1), QTime(13, 0)));
        child<QLineEdit>(form, "IDC_EDT_RC_MILEAGE")->setText(QStringLiteral("12345"));
        clickButton(form, "IDC_BTN_RC_SUBMIT");
        return true;
    });
    // Both spies exist before the click so no emission is missed.
    QSignalSpy changed(page.get(), &CMyListMenuWnd::workChanged);
    QSignalSpy loaded(page.get(), &CMyListMenuWnd::contentLoaded);
    returnButton->click();
    QVERIFY(driver.done());
    // The return form shows the row's plate, driver and expected return time.
    QCOMPARE(shownInForm, (QStringList {"京A12345", "陈师傅", "2015-01-01 12:00:00"}));
    // mpoid 9 comes from the application, not the user's 17; returnDate is in seconds: 2015-01-01
    // 13:00 here is kJan1 plus 18000, 1420088400; the mileage stays a string.
    QCOMPARE(Bodies(m_server, "carReturn"),
        std::vector<std::string> {
            "{\n   \"appId\" : 80,\n   \"appendMileage\" : \"12345\",\n   \"gpsid\" : 12,\n"
            "   \"mpoid\" : 9,\n   \"power\" : 3,\n   \"returnDate\" : 1420088400\n}\n"});
    QVERIFY(loaded.wait(5000));
    QCOMPARE(column(view, 0), QStringList {"81"});
    // One workChanged for the stored return.
    QCOMPARE(changed.size(), 1);
    const Toast *toast = Toast::of(page.get());
    QVERIFY(toast && toast->isVisible());
    QCOMPARE(toast->text(), QStringLiteral("已登记还车"));

    // "调度" shows the waiting applications again.
    clickButton(page.get(), "IDC_RAD_MLM1");
    QCOMPARE(shownList(*page)->objectName(), QStringLiteral("IDC_LSTCTRL_MLM_LIST"));
    // The return button shows only with the cars-out list.
    QVERIFY(!returnButton->isVisible());
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestListViews::returnIsCheckedAndSent_data()
{
    QTest::addColumn<QString>("mileage");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("closed");
    const QDateTime afterStart(QDate(2015, 1, 1), QTime(13, 0));
    // A reading of only a space is expected to count as no reading.
    QTest::newRow("no reading") << QStringLiteral(" ") << afterStart << kAccepted
                                << QStringList {"请填写还车里程"} << false << false;
    QTest::newRow("reading not a number") << QStringLiteral("12公里") << afterStart << kAccepted
                                          << QStringList {"还车里程应为数字"} << false << false;
    // 07:00 is expected to be before the record's start and 13:00 after it.
    QTest::newRow("back before it left")
        << QStringLiteral("100") << QDateTime(QDate(2015, 1, 1), QTime(7, 0)) << kAccepted
        << QStringList {"还车时间不能早于出车时间"} << false << false;
    // A refusal sends the request but keeps the form open.
    QTest::newRow("refused by the server") << QStringLiteral("100") << afterStart
                                           << std::string(R"({"backState":false,"result":"该车辆已还车"})")
                                           << QStringList {"该车辆已还车"} << true << false;
    QTest::newRow("no answer") << QStringLiteral("100") << afterStart << std::string()
                               << QStringList {"获取数据失败!"} << true << false;
    // A decimal reading is accepted and the form closes.
    QTest::newRow("stored") << QStringLiteral("100.5") << afterStart << kAccepted << QStringList {} << true
                            << true;
}

void TestListViews::returnIsCheckedAndSent()
{
    QFETCH(QString, mileage);
    QFETCH(QDateTime, at);
    QFETCH(std::string, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, sent);
    QFETCH(bool, closed);
    m_user = MakeUser(m_server);
    m_replies->set("carReturn", answer);
    ApplicationRecord record = MakeRecord();
    // State 3 makes the record a car that is out.
    record.appstate = 3;
    CReturnCarWnd form(record, m_user);
    form.show();
    QSignalSpy accepted(&form, &QDialog::accepted);
    child<QDateTimeEdit>(&form, "IDC_DATETIME_RC_DATA")->setDateTime(at);
    child<QLineEdit>(&form, "IDC_EDT_RC_MILEAGE")->setText(mileage);
    clickButton(&form, "IDC_BTN_RC_SUBMIT");
    Settle();
    QCOMPARE(m_boxes->texts(), boxes);
    // Checks that fail in the form send nothing; a request goes out only in the rows where sent is
    // true.
    QCOMPARE(Bodies(m_server, "carReturn").size(), size_t(sent ? 1 : 0));
    if (sent) {
        Json::Value body;
        QVERIFY(net::json::Parse(Bodies(m_server, "carReturn")[0], body));
        QCOMPARE(body["appendMileage"].asString(), mileage.toStdString());
        QCOMPARE(body["returnDate"].asInt64(), at.toSecsSinceEpoch());
    }
    // The form may close after this point, so the check waits for the accepted signal.
    if (closed)
        QTRY_COMPARE(accepted.size(), 1);
    else
        QVERIFY(form.isVisible());
}

void TestListViews::freeCarsForTheRestOfToday()
{
    m_user = MakeUser(m_server);
    m_replies->set("empStateAll", reply({}));
    m_replies->set("freeCarAll",
        R"({"backState":true,"emp":[{"busid":1,"busNumber":"京A12345","busType":"轿车"},)"
        R"({"busid":4,"busNumber":"京B45678","busType":"商务车"}]})");
    auto page = open(ListMode::Dispatches);
    // Time stamps taken before and after the press bound fromDate.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    press(*page, "IDC_RAD_MLM3");
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(page->content(), ListContent::FreeCars);
    QTableView *view = shownList(*page);
    QCOMPARE(view->objectName(), QStringLiteral("IDC_LSTCTRL_MLM_FREECARS"));
    QCOMPARE(row(view, 0), (QStringList {"京A12345", "轿车"}));
    QCOMPARE(row(view, 1), (QStringList {"京B45678", "商务车"}));
    // The state filter is disabled while the free cars are shown.
    QVERIFY(!child<QComboBox>(page.get(), "IDC_CMB_MLM_STATE")->isEnabled());

    // From now to the last second of today, here.
    Json::Value body;
    QVERIFY(net::json::Parse(Bodies(m_server, "freeCarAll").at(0), body));
    // The next local midnight minus one second is 23:59:59 today.
    const qint64 midnight = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)).toSecsSinceEpoch();
    QVERIFY(body["fromDate"].asInt64() >= before && body["fromDate"].asInt64() <= after);
    QCOMPARE(body["toDate"].asInt64(), midnight - 1);
    QCOMPARE(body["mpoid"].asInt(), 17);
    QCOMPARE(body["power"].asInt(), 3);
    QCOMPARE(body["gpsid"].asInt(), 12);
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestListViews::cutStateShowsWholeInAWrappingTip()
{
    // Sixty repeats of one character between a prefix and a suffix make the state far wider than
    // its cell.
    const QString remark =
        QStringLiteral("处长不同意：") + QString(60, QChar(0x65F6)) + QStringLiteral("，请改期");
    Json::Value refused = app(63, "王小二", 4, "", "培训", "办公室", kJan2);
    // The remark goes in as UTF-8 through toStdString.
    refused["appstateName"] = remark.toStdString();
    m_replies->set("empFindAll", reply({refused}));
    auto page = open(ListMode::Applications);
    QTableView *view = child<QTableView>(page.get(), "IDC_LSTCTRL_MLM_LIST");
    // Column 1 holds the state text.
    const QRect cell = view->visualRect(view->model()->index(0, 1));
    // A tooltip event at the cell's centre, with its global position, is delivered at once to the
    // viewport.
    QHelpEvent event(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(view->viewport(), &event);
    QVERIFY(QToolTip::isVisible());
    // Wrapping the text in a pre-wrap paragraph makes the tip rich text that can wrap.
    QCOMPARE(QToolTip::text(),
        QStringLiteral("<p style='white-space:pre-wrap'>") + remark + QStringLiteral("</p>"));
    // The whole remark, on several lines rather than one across the screen.
    const QLabel *tip = nullptr;
    // Qt's tooltip label is a top-level widget named "qtooltip_label".
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            tip = qobject_cast<QLabel *>(w);
    QVERIFY(tip);
    QVERIFY(tip->wordWrap());
    // Narrower than one line of the remark, and at least two lines tall.
    QVERIFY(tip->width() < tip->fontMetrics().horizontalAdvance(remark));
    QVERIFY(tip->height() >= 2 * tip->fontMetrics().height());
    // Hides the tip so it does not stay open for later tests.
    QToolTip::hideText();
}

QTEST_MAIN(TestListViews)
#include "tst_listviews.moc"
