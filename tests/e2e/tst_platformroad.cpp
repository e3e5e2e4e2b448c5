// The fleet over real HTTP: the administrator keeps it in the fourth tab,
// the reference server's page in the client's own web view, and the
// dispatcher is offered the drivers it holds.
#include "PageScript.h"
#include "RoadSupport.h"
#include "app/TaskWndMgr.h"
#include "net/ActionClient.h"
#include "shell/CMainWnd.h"
#include "web/CHtmlDlgWnd.h"
#include "workflow/CDispatchTableWnd.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QRadioButton>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

} // namespace

class TestPlatformRoad : public RoadTest {
    Q_OBJECT

public:
    TestPlatformRoad() : RoadTest(QStringLiteral("platform.db")) { }

private slots:
    void administratorKeepsTheFleetInTheFourthTab();
    void dispatcherIsOfferedTheDriversOnDuty();
};

void TestPlatformRoad::administratorKeepsTheFleetInTheFourthTab()
{
    CurrentUser admin = login(QStringLiteral("admin"), QStringLiteral("admin123"));
    CMainWnd main(admin);
    CHtmlDlgWnd *page = road::OpenPlatformTab(main);
    QVERIFY(page);

    // Signed in by the address, which then leaves the password behind.
    const QString rows = QStringLiteral("document.querySelectorAll('#list-vehicles tbody tr').length");
    QTRY_COMPARE_WITH_TIMEOUT(road::Evaluate(page->view()->page(), rows).toInt(), 5, road::kPageTimeoutMs);
    QCOMPARE(page->view()->url().path(), QStringLiteral("/dozuvozedu/trackweb/jsp/PlatformAdmin.jsp"));
    QVERIFY(!page->view()->url().hasQuery());

    // A car type added on the page is offered at the application form's next fetch.
    road::Evaluate(page->view()->page(),
        QStringLiteral("document.getElementById('tab-carTypes').click();"
                       "document.getElementById('carTypes-name').value = '电动车';"
                       "document.getElementById('save-carTypes').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(
        road::Evaluate(page->view()->page(), QStringLiteral("document.getElementById('status').textContent"))
            .toString(),
        QStringLiteral("车型“电动车”已添加"), road::kPageTimeoutMs);
    Json::Value members(Json::objectValue);
    members["findContent"] = "carType";
    const net::ActionReply lists =
        admin.actions().call("findPublic", members, net::ActionTexts {}, net::ReplyForm::BareArray);
    QVERIFY(lists.ok());
    QCOMPARE(QString::fromStdString(lists.root[0]["name"].asString()),
        QStringLiteral("轿车_商务车_越野车_电动车"));
}

void TestPlatformRoad::dispatcherIsOfferedTheDriversOnDuty()
{
    CurrentUser dispatcher = login(QStringLiteral("zhaoliu"), QStringLiteral("zhaoliu123"));
    ApplicationRecord record;
    CDispatchTableWnd form(record, dispatcher);
    form.show();
    auto *driver = child<QLineEdit>(&form, "IDC_EDT_DT_DRIVER");
    QTRY_VERIFY_WITH_TIMEOUT(child<QComboBox>(&form, "IDC_CMB_DT_CARNUM")->count() > 0, road::kPageTimeoutMs);
    QVERIFY(driver->completer());
    QStringList offered;
    const QAbstractItemModel *model = driver->completer()->model();
    for (int i = 0; i < model->rowCount(); ++i)
        offered << model->index(i, 0).data().toString();
    // The demo's fourth driver is not on duty.
    QCOMPARE(offered,
        (QStringList {QStringLiteral("刘师傅  13800000002"), QStringLiteral("周师傅  13800000003"),
            QStringLiteral("陈师傅  13800000001")}));
}

AUTOPOOL_GUI_TEST_MAIN(TestPlatformRoad)
#include "tst_platformroad.moc"
