// A new organisation's whole road over real HTTP, from a database holding
// only the administrator: the fleet on the platform's administration page
// in the client's own web view, people and the chain on the settings pages,
// a driving rule bound to the new car; then an application goes through
// the chain to the dispatcher, who picks the new car and driver, and the
// car's tracker reports to the feed: the map shows it, and leaving its
// fence raises an alarm.
#include "ModalDriver.h"
#include "PageScript.h"
#include "RoadSupport.h"
#include "admin/CMainSetWnd.h"
#include "admin/CMsPage.h"
#include "app/TaskWndMgr.h"
#include "rules/CMsRBindWnd.h"
#include "rules/CMsRDetailWnd.h"
#include "rules/CMsRuleListWnd.h"
#include "shell/CMainWnd.h"
#include "web/CHtmlDlgWnd.h"
#include "workflow/CMyListMenuWnd.h"
#include "workflow/CScheduleWnd.h"
#include "workflow/ScheduleChart.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

const QString kAdminPassword = QStringLiteral("first-admin-secret");
const QString kPlate = QStringLiteral("京N00001");
const QString kDevice = QStringLiteral("trk-n00001");
const QString kFence = QStringLiteral("新区范围");
const QString kLot = QStringLiteral("新区停车场");
const QString kDriver = QStringLiteral("孙师傅");
// The fence's centre; 0.1 degree north is some 11 km away, well outside.
constexpr double kLat = 39.90, kLon = 116.40;

using Fields = std::vector<std::pair<QString, QString>>;

// A text as a script's string literal.
QString Literal(const QString &text)
{
    // Wraps the text in a one-element JSON array, serialises it compactly and cuts off the
    // brackets, which leaves a quoted and escaped string that a page script can read: a"b becomes
    // ["a\"b"], then "a\"b".
    return QString::fromUtf8(
        QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

// The status stays 0 when the transfer itself fails, so a comparison with 200 or 404 also fails in
// that case.
struct HttpReply {
    long status = 0;
    std::string body;
};

// A plain GET or POST, as a tracker or a browser sends it.
HttpReply Fetch(const QString &url, bool post = false)
{
    HttpReply reply;
    // Each call uses its own easy handle and cleans it up before returning, so no connection state
    // carries from one fetch to the next.
    CURL *curl = curl_easy_init();
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    if (post)
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // The unary plus turns the capture-less lambda into a plain function pointer, which the
    // variadic curl_easy_setopt needs for a write callback.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char *data, size_t size, size_t count, void *out) {
            static_cast<std::string *>(out)->append(data, size * count);
            // Returning the full byte count tells curl every byte was taken; any other count would
            // make it abort the transfer.
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace

// QtTest runs the private slots in their declared order, and each slot relies on what the earlier
// ones stored in the same database: car, driver, fence and lot, then people and chain, then the
// rule, then the dispatch.
class TestFreshRoad : public RoadTest {
    Q_OBJECT

public:
    TestFreshRoad() : RoadTest(QStringLiteral("fresh.db")) { }

private slots:
    void fleetOnThePlatformPage();
    void peopleAndTheChain();
    void ruleBoundToTheNewCar();
    void applicationReachesTheNewCarAndDriver();
    void trackerMovesTheCarAndLeavingTheFenceRaisesAnAlarm();

protected:
    // Writes the administrator's password to a work file and passes its path, with the address and
    // port of the tracker feed, as server options.
    QStringList serverOptions() override;

private:
    // Fills the list's form on the page as typed and saves it; the page's word on it.
    static QString save(CHtmlDlgWnd *page, const QString &list, const Fields &fields);
    // Picks a settings page by its radio button's object name and waits up to 10 s for it to
    // finish reloading; on failure the whole run stops.
    static CMsPage *visit(CMainSetWnd &settings, const char *radio);
    // Fetches the map page's JSON as the given user; a body that is not a JSON object yields an
    // empty object, so later lookups find nothing.
    QJsonObject mapData(const CurrentUser &user) const;
    // Sends one fix for the device, with latitude and longitude at five decimals and a fixed speed
    // of 40, to the feed port given in serverOptions.
    HttpReply report(double lat, double lon, std::int64_t at) const;

    // The cause of the single application, which is also how its row is found in every list.
    QString m_cause = QStringLiteral("新区现场办公");
};

QStringList TestFreshRoad::serverOptions()
{
    const QString file = workFile(QStringLiteral("admin-password"));
    QFile out(file);
    // qFatal ends the run, since the server cannot start without this file.
    if (!out.open(QIODevice::WriteOnly) || out.write((kAdminPassword + '\n').toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(file));
    // No seed: the organisation starts empty. Fixes come close together here.
    return {QStringLiteral("--admin-password-file"), file, QStringLiteral("--feed-listen"), m_host,
        QStringLiteral("--feed-port"), QStringLiteral("5055"), QStringLiteral("--min-fix-interval"),
        QStringLiteral("0")};
}

QString TestFreshRoad::save(CHtmlDlgWnd *page, const QString &list, const Fields &fields)
{
    // Opens the list's tab and its blank form. The helper picks a select's option by its visible
    // text, so callers pass names rather than ids. It fires a bubbling input event so the page's
    // own listeners see the new value.
    QString script = QStringLiteral("document.getElementById('tab-%1').click();"
                                    "document.getElementById('new-%1').click();"
                                    "var set = function (id, text) {"
                                    "  var e = document.getElementById(id);"
                                    "  if (e.tagName === 'SELECT')"
                                    "    for (var o of e.options) { if (o.text === text) e.value = o.value; }"
                                    "  else e.value = text;"
                                    "  e.dispatchEvent(new Event('input', { bubbles: true }));"
                                    "};")
                         .arg(list);
    // Each field id is the list name, a dash and the field name, e.g. vehicles-plate.
    for (const auto &[field, value] : fields)
        script += QStringLiteral("set('%1-%2', %3);").arg(list, field, Literal(value));
    // Clearing the status first means the wait below sees this save's message, not the one left by
    // the previous save.
    script += QStringLiteral("document.getElementById('status').textContent = '';"
                             "document.getElementById('save-%1').click();")
                  .arg(list);
    road::Evaluate(page->view()->page(), script);
    const QString status = QStringLiteral("document.getElementById('status').textContent");
    // Both waits discard their result; if they time out, an empty word comes back and the caller's
    // comparison fails.
    QString word;
    (void)QTest::qWaitFor(
        [&] {
            word = road::Evaluate(page->view()->page(), status).toString();
            return !word.isEmpty();
        },
        road::kPageTimeoutMs);
    // The list is drawn anew with the saved row before the next form is filled.
    const QString shown = QStringLiteral("Array.from(document.querySelectorAll('#list-%1 tbody td'))"
                                         ".some(function (td) { return td.textContent === %2; })")
                              .arg(list, Literal(fields.front().second));
    (void)QTest::qWaitFor(
        [&] { return road::Evaluate(page->view()->page(), shown).toBool(); }, road::kPageTimeoutMs);
    // Waits until a cell of the list equals the first field's value. For a vehicle this is the
    // plate.
    return word;
}

CMsPage *TestFreshRoad::visit(CMainSetWnd &settings, const char *radio)
{
    clickButton(&settings, radio);
    // The settings window's stack now shows the page for the clicked radio button; anything other
    // than a CMsPage counts as a failure.
    auto *page = qobject_cast<CMsPage *>(settings.pages()->currentWidget());
    if (!page || !QTest::qWaitFor([page] { return !page->isReloading(); }, 10000))
        qFatal("page of %s did not load", radio);
    return page;
}

QJsonObject TestFreshRoad::mapData(const CurrentUser &user) const
{
    // The account the client's map page signs in with.
    const QStringList account = user.superUser().split(QLatin1Char('_'));
    QUrl url(QStringLiteral("http://%1:89/dozuvozedu/trackweb/jsp/MapData.jsp").arg(m_host));
    url.setQuery(QStringLiteral("uName=%1&uPass=%2")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(account.value(0))),
                         QString::fromLatin1(QUrl::toPercentEncoding(account.value(1)))));
    // The reply's status is not checked here; an error body simply parses to an empty object.
    const HttpReply reply = Fetch(url.toString());
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
}

HttpReply TestFreshRoad::report(double lat, double lon, std::int64_t at) const
{
    // With the first arg filling %1 and %2, the next three fill %3, %4 and %5 in turn; for example
    // 39.901 goes out as 39.90100.
    return Fetch(QStringLiteral("http://%1:5055/?id=%2&lat=%3&lon=%4&speed=40&timestamp=%5")
                     .arg(m_host, kDevice)
                     .arg(lat, 0, 'f', 5)
                     .arg(lon, 0, 'f', 5)
                     .arg(at),
        true);
}

void TestFreshRoad::fleetOnThePlatformPage()
{
    CurrentUser admin = login(QStringLiteral("admin"), kAdminPassword);
    // The administrator's power reads as -1.
    QCOMPARE(admin.power(), -1);
    CMainWnd main(admin);
    CHtmlDlgWnd *page = road::OpenPlatformTab(main);
    QVERIFY(page);
    // Waits until the page's script has built the vehicle form, so the saves below have elements
    // to click.
    QTRY_VERIFY_WITH_TIMEOUT(road::Evaluate(page->view()->page(),
                                 QStringLiteral("document.getElementById('save-vehicles') !== null"))
                                 .toBool(),
        road::kPageTimeoutMs);

    // The car type is added first because the vehicle form's carType select picks its option by
    // this same text.
    QCOMPARE(save(page, QStringLiteral("carTypes"), {{QStringLiteral("name"), QStringLiteral("轿车")}}),
        QStringLiteral("车型“轿车”已添加"));
    QCOMPARE(
        save(page, QStringLiteral("destinations"), {{QStringLiteral("name"), QStringLiteral("新区管委会")}}),
        QStringLiteral("目的地“新区管委会”已添加"));
    QCOMPARE(save(page, QStringLiteral("vehicles"),
                 {{QStringLiteral("plate"), kPlate}, {QStringLiteral("carType"), QStringLiteral("轿车")},
                     {QStringLiteral("seats"), QStringLiteral("5")},
                     {QStringLiteral("purchaseDate"), QStringLiteral("2026-03-01")},
                     {QStringLiteral("device"), kDevice}}),
        QStringLiteral("车辆“%1”已添加").arg(kPlate));
    QCOMPARE(save(page, QStringLiteral("drivers"),
                 {{QStringLiteral("name"), kDriver}, {QStringLiteral("phone"), QStringLiteral("13900000009")},
                     {QStringLiteral("licence"), QStringLiteral("C1")}}),
        QStringLiteral("司机“%1”已添加").arg(kDriver));
    // Fence and lot share one centre, formatted to two decimals as 39.90 and 116.40.
    const QString lat = QString::number(kLat, 'f', 2), lon = QString::number(kLon, 'f', 2);
    // A radius of 3000 keeps a fix 0.001 degree away inside, while a fix 0.1 degree (some 11 km)
    // north is outside.
    QCOMPARE(save(page, QStringLiteral("fences"),
                 {{QStringLiteral("name"), kFence}, {QStringLiteral("lat"), lat},
                     {QStringLiteral("lon"), lon}, {QStringLiteral("radius"), QStringLiteral("3000")}}),
        QStringLiteral("行驶范围“%1”已添加").arg(kFence));
    QCOMPARE(save(page, QStringLiteral("parkingLots"),
                 {{QStringLiteral("name"), kLot}, {QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon},
                     {QStringLiteral("radius"), QStringLiteral("80")}}),
        QStringLiteral("停车场“%1”已添加").arg(kLot));

    // The new car is on the map, not yet placed.
    const QJsonArray vehicles = mapData(admin).value(QStringLiteral("vehicles")).toArray();
    // Exactly one car, since this is the only one the organisation has.
    QCOMPARE(vehicles.size(), 1);
    QCOMPARE(vehicles[0].toObject().value(QStringLiteral("plate")).toString(), kPlate);
}

void TestFreshRoad::peopleAndTheChain()
{
    // Records the message boxes instead of showing them. Each success is matched and then cleared,
    // so every step sees only its own boxes.
    MessageRecorder boxes;
    CurrentUser admin = login(QStringLiteral("admin"), kAdminPassword);
    CMainSetWnd settings(admin);
    settings.show();

    // Positions come first, because the user form below picks each person's position from them.
    CMsPage *positions = visit(settings, "IDC_RAD_MS_ADDZW");
    for (const QString &position :
        {QStringLiteral("科员"), QStringLiteral("科长"), QStringLiteral("调度员")}) {
        Input<QLineEdit>(positions, QStringLiteral("职位名称"))->setText(position);
        road::Press(positions, QStringLiteral("添加"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {"添加成功"}, 10000);
        boxes.clear();
    }
    // Waits until the last position is listed in the page's first column.
    QTRY_VERIFY_WITH_TIMEOUT(road::Column0(positions).contains(QStringLiteral("调度员")), 10000);

    CMsPage *users = visit(settings, "IDC_RAD_MS_ADDUSER");
    const std::pair<QString, QString> people[] = {{QStringLiteral("zhangsan"), QStringLiteral("科员")},
        {QStringLiteral("lisi"), QStringLiteral("科长")},
        {QStringLiteral("zhaoliu"), QStringLiteral("调度员")}};
    for (const auto &[name, position] : people) {
        Input<QLineEdit>(users, QStringLiteral("用 户 名"))->setText(name);
        // The password is the name plus 123, and later slots sign in with exactly that.
        Input<QLineEdit>(users, QStringLiteral("密    码"))->setText(name + QStringLiteral("123"));
        Input<QLineEdit>(users, QStringLiteral("确认密码"))->setText(name + QStringLiteral("123"));
        road::Choose(Input<QComboBox>(users, QStringLiteral("部    门")), QStringLiteral("办公室"));
        road::Choose(Input<QComboBox>(users, QStringLiteral("职    务")), position);
        road::Press(users, QStringLiteral("添加"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {"添加成功"}, 10000);
        boxes.clear();
        // Waits until the new user's row appears, before the form is reused for the next person.
        QTRY_VERIFY_WITH_TIMEOUT(road::Column0(users).contains(name), 10000);
    }

    CMsPage *flow = visit(settings, "IDC_RAD_MS_ADDSPLC");
    // Step 1 goes to one position and step 2 to the dispatcher position, so an application passes
    // the chief before it reaches dispatch.
    road::Choose(Input<QComboBox>(flow, QStringLiteral("第1步")), QStringLiteral("科长"));
    road::Choose(Input<QComboBox>(flow, QStringLiteral("第2步")), QStringLiteral("调度员"));
    road::Press(flow, QStringLiteral("修改"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), 1, 10000);
    // The chain reads back as the positions of its steps joined by an underscore.
    QCOMPARE(admin.flows(), QStringLiteral("科长_调度员"));
}

void TestFreshRoad::ruleBoundToTheNewCar()
{
    MessageRecorder boxes;
    CurrentUser admin = login(QStringLiteral("admin"), kAdminPassword);
    CMsRuleListWnd rules(admin);
    rules.resize(1100, 650);
    rules.show();
    CMsRDetailWnd *editor = rules.editor();
    // Both spies are made before RefreshRules, so no signal fired by the refresh is missed.
    QSignalSpy rebuilt(&rules, &CMsRuleListWnd::treeRebuilt);
    QSignalSpy lists(editor, &CMsRDetailWnd::listsChanged);
    rules.RefreshRules();
    QVERIFY(rebuilt.wait(10000));
    // Waits for two listsChanged signals before choosing from the editor's combos.
    QTRY_COMPARE_WITH_TIMEOUT(lists.count(), 2, 10000);

    // Every day, all day: only the fence can be broken.
    const QString name = QStringLiteral("新区全天");
    Input<QLineEdit>(editor, QStringLiteral("规则名称："))->setText(name);
    for (const QString &day : {QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
             QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
             QStringLiteral("星期日")})
        Input<QCheckBox>(editor, day)->setChecked(true);
    // Hours 0 to 24 together with all seven days leave no time outside the rule.
    Input<QSpinBox>(editor, QStringLiteral("行驶时间："))->setValue(0);
    Input<QSpinBox>(editor, QStringLiteral("结束时间"))->setValue(24);
    road::Choose(Input<QComboBox>(editor, QStringLiteral("行驶范围：")), kFence);
    road::Choose(Input<QComboBox>(editor, QStringLiteral("停 车 场：")), kLot);
    // Clearing the spy means the wait sees the rebuild caused by this save. On a timeout, the
    // recorded boxes become the failure message.
    rebuilt.clear();
    clickButton(editor, "IDC_BTN_1");
    QVERIFY2(rebuilt.wait(10000), qPrintable(boxes.texts().join('|')));

    // Bound to the new car.
    auto *tree = child<QTreeView>(&rules, "IDC_TREECTRL_MS_R_TREE");
    const QAbstractItemModel *model = tree->model();
    // Rules are looked for among the children of the tree's first top-level item; if names repeat,
    // the last match wins.
    const QModelIndex root = model->index(0, 0);
    QModelIndex item;
    for (int r = 0; r < model->rowCount(root); ++r)
        if (model->index(r, 0, root).data().toString() == name)
            item = model->index(r, 0, root);
    QVERIFY(item.isValid());
    tree->setCurrentIndex(item);
    child<QRadioButton>(&rules, "IDC_RAD_MS_R_BIND")->click();
    // Waits until the binding page exists and has finished loading.
    QTRY_VERIFY_WITH_TIMEOUT(rules.bindingPage() && !rules.bindingPage()->isBusy(), 10000);
    CMsRBindWnd *binding = rules.bindingPage();
    auto *vehicles = child<QTableView>(binding, "IDC_LSTCTRL_ML_LIST");
    // Only one vehicle is offered, and its plate is in column 1.
    QCOMPARE(vehicles->model()->rowCount(), 1);
    QCOMPARE(vehicles->model()->index(0, 1).data().toString(), kPlate);
    vehicles->setFocus();
    vehicles->setCurrentIndex(vehicles->model()->index(0, 0));
    // Row 0 is made current and then marked with Space from the keyboard, as a user would do.
    QTest::keyClick(vehicles, Qt::Key_Space);
    // Clearing here makes last() below the reply to the submit.
    boxes.clear();
    QSignalSpy submitted(binding, &CMsRBindWnd::submitFinished);
    clickButton(binding, "IDC_BTN_1");
    QVERIFY(submitted.wait(10000));
    QVERIFY2(boxes.last().startsWith(QStringLiteral("提交成功")), qPrintable(boxes.last()));
}

void TestFreshRoad::applicationReachesTheNewCarAndDriver()
{
    MessageRecorder boxes;
    // The applicant submits with the password set in peopleAndTheChain.
    QVERIFY(
        road::SubmitApplication(login(QStringLiteral("zhangsan"), QStringLiteral("zhangsan123")), m_cause));

    // The chief agrees.
    {
        const CurrentUser chief = login(QStringLiteral("lisi"), QStringLiteral("lisi123"));
        CMyListMenuWnd page(chief);
        page.show();
        page.SetListMode(ListMode::Approvals);
        QVERIFY(road::WaitForRow(page, m_cause));
        // The callback returns false while the form's cause is still empty, so the form is not
        // acted on before its record has loaded. Once it is filled, the callback approves and
        // submits.
        ModalDriver driver(
            "IDW_APPROTABLE",
            [](QDialog *form) {
                if (child<QLineEdit>(form, "IDC_EDT_AOT_CAUSE")->text().isEmpty())
                    return false;
                road::Choose(child<QComboBox>(form, "IDC_CMB_AOT_APPROVE"), QStringLiteral("同意"));
                clickButton(form, "IDC_BTN_AOT_SUBMIT");
                return true;
            },
            road::kFormGuardMs);
        road::OpenRow(page, m_cause);
        // done() confirms the form was handled within road::kFormGuardMs.
        QVERIFY(driver.done());
    }

    // The dispatcher is offered the new car and the new driver, whose telephone comes along.
    const CurrentUser dispatcher = login(QStringLiteral("zhaoliu"), QStringLiteral("zhaoliu123"));
    CMyListMenuWnd page(dispatcher);
    page.show();
    page.SetListMode(ListMode::Dispatches);
    QVERIFY(road::WaitForRow(page, m_cause));
    QString offeredCar, phone;
    ModalDriver driver(
        "IDW_DISPATCHTABLE",
        [&](QDialog *form) {
            auto *cars = child<QComboBox>(form, "IDC_CMB_DT_CARNUM");
            auto *name = child<QLineEdit>(form, "IDC_EDT_DT_DRIVER");
            // Declines until the car list has entries and the driver field's completer has rows,
            // which means the platform data has arrived.
            if (cars->count() == 0 || !name->completer() || name->completer()->model()->rowCount() == 0)
                return false;
            cars->setCurrentIndex(0);
            offeredCar = cars->currentText();
            // Chosen by keyboard from what typing offers.
            name->setFocus();
            // Typing the first character of the driver's name is what brings up the completer's
            // popup.
            CommitText(name, kDriver.left(1));
            QAbstractItemView *offered = name->completer()->popup();
            if (!QTest::qWaitFor([offered] { return offered->isVisible(); }, 5000))
                return false;
            // Down moves to the first offer and Return accepts it, which also fills the telephone
            // field read next.
            QTest::keyClick(offered, Qt::Key_Down);
            QTest::keyClick(offered, Qt::Key_Return);
            phone = child<QLineEdit>(form, "IDC_EDT_DT_DRIVERTEL")->text();
            clickButton(form, "IDC_BTN_DT_SUBMIT");
            return true;
        },
        road::kFormGuardMs);
    road::OpenRow(page, m_cause);
    QVERIFY(driver.done());
    QVERIFY2(offeredCar.contains(kPlate), qPrintable(offeredCar));
    // The number entered on the platform page in the first slot.
    QCOMPARE(phone, QStringLiteral("13900000009"));
    // The whole chain must run without any message box.
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));

    // The week's schedule shows the dispatch on the new car's lane.
    CScheduleWnd schedule(dispatcher);
    QSignalSpy loaded(&schedule, &CScheduleWnd::loadFinished);
    schedule.show();
    // The chart's lanes are read only after the schedule has finished loading.
    QVERIFY(loaded.wait(10000));
    const QList<schedule::Lane> &lanes = schedule.chart()->lanes();
    const auto lane =
        std::find_if(lanes.begin(), lanes.end(), [](const schedule::Lane &l) { return l.title == kPlate; });
    QVERIFY(lane != lanes.end());
    // The one dispatch shows as one bar on the lane titled with the plate.
    QCOMPARE(lane->bars.size(), 1);

    const CurrentUser applicant = login(QStringLiteral("zhangsan"), QStringLiteral("zhangsan123"));
    CMyListMenuWnd own(applicant);
    QVERIFY(road::WaitForRow(own, m_cause));
    // The applicant's own list now shows the dispatched state for the application.
    QCOMPARE(road::StateOf(own, m_cause), QStringLiteral("已派车"));
}

void TestFreshRoad::trackerMovesTheCarAndLeavingTheFenceRaisesAnAlarm()
{
    const CurrentUser admin = login(QStringLiteral("admin"), kAdminPassword);
    // Fetches the map afresh on each call and returns the car by its plate, or an empty object if
    // it is not on the map.
    const auto car = [&] {
        for (const auto &v : mapData(admin).value(QStringLiteral("vehicles")).toArray())
            if (v.toObject().value(QStringLiteral("plate")).toString() == kPlate)
                return v.toObject();
        return QJsonObject();
    };
    // Both fixes are dated just before now, the outside one 4 s later, so it is the newer fix.
    const std::int64_t now = std::time(nullptr);

    // Inside the fence: the car is where its tracker says, without an alarm.
    QCOMPARE(report(kLat + 0.001, kLon + 0.001, now - 5).status, 200L);
    // QCOMPARE compares doubles fuzzily, so the five-decimal value sent by report matches kLat +
    // 0.001.
    QCOMPARE(car().value(QStringLiteral("lat")).toDouble(), kLat + 0.001);
    QCOMPARE(car().value(QStringLiteral("lon")).toDouble(), kLon + 0.001);
    QCOMPARE(car().value(QStringLiteral("alarm")).toString(), QString());

    // Outside: the car moves and an alarm is open for it.
    QCOMPARE(report(kLat + 0.1, kLon, now - 1).status, 200L);
    QCOMPARE(car().value(QStringLiteral("lat")).toDouble(), kLat + 0.1);
    // An open alarm shows as a non-empty alarm text on the car.
    QVERIFY(!car().value(QStringLiteral("alarm")).toString().isEmpty());
    const QJsonArray alarms = mapData(admin).value(QStringLiteral("alarms")).toArray();
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarms[0].toObject().value(QStringLiteral("plate")).toString(), kPlate);
    // The alarm names the rule bound to the car in ruleBoundToTheNewCar.
    QCOMPARE(alarms[0].toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("新区全天"));

    // An id the server does not know is refused.
    QCOMPARE(
        Fetch(
            QStringLiteral("http://%1:5055/?id=nobody&lat=39.9&lon=116.4&timestamp=%2").arg(m_host).arg(now),
            true)
            .status,
        404L);
}

AUTOPOOL_GUI_TEST_MAIN(TestFreshRoad)
#include "tst_freshroad.moc"
