// The dispatcher's schedule: what it asks for, the lanes and bars it draws
// from the reply, the week it moves to, the form a bar opens, and a server
// without the schedule.
#include "Makers.h"
#include "PageTest.h"
#include "net/JsonRead.h"
#include "workflow/CScheduleWnd.h"
#include "workflow/ScheduleChart.h"

#include <json/reader.h>
#include <json/value.h>

#include <QDateTime>
#include <QLabel>
#include <QSignalSpy>

namespace {

// Monday 2026-12-14 and the week from it, at 00:00 here.
const QDate kMonday(2026, 12, 14);
// Local time on the given day of kMonday's week; At(7, 0) is the following Monday's midnight.
qint64 At(int day, int hour)
{
    return QDateTime(kMonday.addDays(day), QTime(hour, 0)).toSecsSinceEpoch();
}

// A waiting application as the reply carries it, with times as decimal strings of milliseconds
// since the epoch.
Json::Value Application(int appid, const char *user, const char *cause, qint64 start, qint64 end)
{
    Json::Value a(Json::objectValue);
    a["appid"] = appid;
    a["mpoid"] = 9;
    a["appUser"] = user;
    a["appstate"] = 2;
    a["appstateName"] = "待派车";
    a["appCause"] = cause;
    a["appstartDate"] = std::to_string(start * 1000);
    a["appendDate"] = std::to_string(end * 1000);
    return a;
}

// Two cars, two dispatches of the second car and one waiting application. The first dispatch runs
// day 1 from 9 to 12; the second runs day 2 from 9 to 18 and came back at 17.
std::string ScheduleReply()
{
    Json::Value r(Json::objectValue);
    r["backState"] = true;
    r["result"] = "查询成功";
    for (const char *plate : {"京A10001", "京A10002"}) {
        Json::Value car(Json::objectValue);
        car["busid"] = plate[6] - '0';
        car["busNumber"] = plate;
        car["busType"] = "轿车";
        r["cars"].append(car);
    }
    Json::Value out = Application(7, "王五", "市政府开会", At(1, 9), At(1, 12));
    out["appstate"] = 3;
    out["disNumber"] = "京A10002";
    out["disDirver"] = "陈师傅";
    out["disTel"] = "13800000001";
    out["disDate"] = std::to_string(At(0, 8) * 1000);
    // Copying out keeps car, driver and dispatch time, so only id, cause and times differ.
    Json::Value back = out;
    back["appid"] = 8;
    back["appCause"] = "机场接人";
    back["appstartDate"] = std::to_string(At(2, 9) * 1000);
    back["appendDate"] = std::to_string(At(2, 18) * 1000);
    back["returnDate"] = std::to_string(At(2, 17) * 1000);
    r["emp"].append(out);
    r["emp"].append(back);
    r["wait"].append(Application(9, "李四", "下乡调研", At(3, 8), At(4, 18)));
    return r.toStyledString();
}

} // namespace

// m_server, m_replies, m_boxes and clickButton come from PageTest. prepare and release build the
// page for each test and drop it again.
class TestScheduleWnd : public PageTest {
    Q_OBJECT

private slots:
    void asksForTheWeekAndDrawsItsLanes();
    void movesByWeek();
    void aBarOpensItsApplication();
    void aServerWithoutTheScheduleSaysNothing();

private:
    void prepare() override;
    void release() override { m_page.reset(); }
    // Shows the page on the fixed week and waits for its load.
    bool show();

    std::unique_ptr<CScheduleWnd> m_page;
};

void TestScheduleWnd::prepare()
{
    m_user = MakeUser(m_server);
    m_page = std::make_unique<CScheduleWnd>(m_user);
    m_page->resize(1000, 500);
}

bool TestScheduleWnd::show()
{
    // The spy is set before showing, so a load that ends during show or showWeekOf is still
    // counted.
    QSignalSpy loaded(m_page.get(), &CScheduleWnd::loadFinished);
    m_page->show();
    // A Thursday is asked for, and the tests expect the page to settle on that week's Monday.
    m_page->showWeekOf(kMonday.addDays(3));
    return loaded.wait(10000);
}

void TestScheduleWnd::asksForTheWeekAndDrawsItsLanes()
{
    m_replies->set("carSchedule", ScheduleReply());
    QVERIFY(show());
    QCOMPARE(m_page->weekStart(), kMonday);

    // The week from Monday 00:00 to the last second of Sunday, as the dispatcher.
    const std::vector<std::string> bodies = Bodies(m_server, "carSchedule");
    QVERIFY(!bodies.empty());
    Json::Value sent;
    // bodies.back() is the request of the latest load.
    QVERIFY(Json::Reader().parse(bodies.back(), sent));
    QCOMPARE(sent["fromDate"].asInt64(), At(0, 0));
    // At(7, 0) - 1 is 23:59:59 on Sunday, so the range covers the week to its last second.
    QCOMPARE(sent["toDate"].asInt64(), At(7, 0) - 1);
    QCOMPARE(sent["mpoid"].asInt(), 17);
    QCOMPARE(sent["power"].asInt(), 3);

    // The waiting lane first, then each car; the returned dispatch ends at its return.
    const QList<schedule::Lane> &lanes = m_page->chart()->lanes();
    // There is one waiting lane and one per car. The second car's bars come in order of start, so
    // bars[1] is the returned trip.
    QCOMPARE(lanes.size(), 3);
    QVERIFY(lanes[0].waiting);
    QCOMPARE(lanes[0].bars.size(), 1);
    QCOMPARE(lanes[1].title, QStringLiteral("京A10001"));
    QVERIFY(lanes[1].bars.isEmpty());
    QCOMPARE(lanes[2].title, QStringLiteral("京A10002"));
    QCOMPARE(lanes[2].bars.size(), 2);
    // It ends at the 17:00 return, not at the expected 18:00.
    QCOMPARE(lanes[2].bars[1].to, At(2, 17));
    QVERIFY(lanes[2].bars[1].returned);
    QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("IDC_STA_SCH_SPAN"))->text(),
        QStringLiteral("2026年12月14日 — 12月20日"));
    // No message box appears on a good load.
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestScheduleWnd::movesByWeek()
{
    m_replies->set("carSchedule", ScheduleReply());
    QVERIFY(show());
    // Each step waits for its load, then checks the page's Monday and the fromDate sent. The steps
    // go forward one week, back to the start, then one week before it.
    const struct {
        const char *button;
        QDate monday;
    } steps[] = {{"IDC_BTN_SCH_NEXT", kMonday.addDays(7)}, {"IDC_BTN_SCH_PREV", kMonday},
        {"IDC_BTN_SCH_PREV", kMonday.addDays(-7)}};
    for (const auto &step : steps) {
        QSignalSpy loaded(m_page.get(), &CScheduleWnd::loadFinished);
        clickButton(m_page.get(), step.button);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(m_page->weekStart(), step.monday);
        Json::Value sent;
        QVERIFY(Json::Reader().parse(Bodies(m_server, "carSchedule").back(), sent));
        QCOMPARE(sent["fromDate"].asInt64(), QDateTime(step.monday, QTime(0, 0)).toSecsSinceEpoch());
    }
}

void TestScheduleWnd::aBarOpensItsApplication()
{
    m_replies->set("carSchedule", ScheduleReply());
    QVERIFY(show());
    QList<int> opened;
    // Replaces the dispatch form with one that records the id and reports a change by returning
    // true.
    m_page->setDispatchForm([&opened](ApplicationRecord &record, const CurrentUser &, QWidget *) {
        opened << record.appid;
        return true;
    });
    QSignalSpy changed(m_page.get(), &CScheduleWnd::workChanged);
    QSignalSpy loaded(m_page.get(), &CScheduleWnd::loadFinished);
    // chart() hands out a const pointer, while sending mouse events needs a non-const widget.
    auto *chart = const_cast<ScheduleChart *>(m_page->chart());
    // The waiting application, then the returned dispatch.
    for (const auto &[lane, bar] : {std::pair {0, 0}, std::pair {2, 1}})
        QTest::mouseDClick(chart, Qt::LeftButton, {}, chart->barRect(lane, bar).center());
    QCOMPARE(opened, (QList<int> {9, 8}));
    // Each form returning true emits workChanged once, and a reload follows, hence the wait for at
    // least one load.
    QCOMPARE(changed.count(), 2);
    QTRY_VERIFY(loaded.count() >= 1);
    // Between the bars nothing opens.
    QTest::mouseDClick(chart, Qt::LeftButton, {}, QPoint(ScheduleChart::kLabelWidth + 2, 5));
    QCOMPARE(opened.size(), 2);
}

void TestScheduleWnd::aServerWithoutTheScheduleSaysNothing()
{
    // No reply table entry: the fake server answers with an empty body.
    QVERIFY(show());
    // Nothing is drawn, not even car lanes, and no error box is raised.
    QVERIFY(m_page->chart()->lanes().isEmpty());
    QVERIFY(m_boxes->texts().isEmpty());
}

AUTOPOOL_GUI_TEST_MAIN(TestScheduleWnd)
#include "tst_schedulewnd.moc"
