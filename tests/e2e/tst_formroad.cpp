// The forms' outcomes over real HTTP, as each person meets them: the
// dispatcher chooses a car with sight of the fleet and the time it goes, the
// applicant sees car, driver and time; nobody decides their own application;
// a withdrawn one leaves every work list.
#include "ModalDriver.h"
#include "RoadSupport.h"
#include "workflow/ApplicationListModel.h"
#include "workflow/CMyListMenuWnd.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include <deque>
#include <functional>

namespace {

// Login name and password of one demo user.
struct Person {
    const char *name;
    const char *password;
};
const Person kApplicant {"zhangsan", "zhangsan123"};
const Person kChief {"lisi", "lisi123"}; // the only 科长
const Person kDirector {"wangwu", "wangwu123"};
const Person kDispatcher {"zhaoliu", "zhaoliu123"};

// The row of the view that shows cause in any column; -1 if none.
int rowOf(const QTableView *view, const QString &cause)
{
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->index(row, column).data().toString() == cause)
                return row;
    return -1;
}

} // namespace

class TestFormRoad : public RoadTest {
    Q_OBJECT

public:
    TestFormRoad() : RoadTest(QStringLiteral("formroad.db")) { }

private slots:
    void dispatcherChoosesWithSightAndTheApplicantSeesTheOutcome();
    void nobodyDecidesTheirOwnApplication();
    void withdrawnApplicationLeavesEveryWorkList();

private:
    // Signs in through the login window; the user lives as long as the test
    // object, as pages keep a reference to theirs.
    const CurrentUser &signIn(const Person &who);
    // The person's list page in the mode their work calls for (own: their
    // own applications), loaded.
    std::unique_ptr<CMyListMenuWnd> listOf(const Person &who, bool own);
    // Uses a fresh login and page, so the answer reflects the server's current state.
    bool lists(const Person &who, bool own, const QString &cause);
    // Opens the application on the person's list and runs step on its form.
    void openOn(const Person &who, bool own, const QString &cause, const char *form, ModalDriver::Step step);
    void submit(const Person &who, const QString &cause);
    void approve(const Person &who, const QString &cause);
    ApplicationRecord ownRecord(const Person &who, const QString &cause);

    // A deque keeps the references returned by signIn valid as more users are added, which pages
    // rely on.
    std::deque<CurrentUser> m_signedIn;
};

const CurrentUser &TestFormRoad::signIn(const Person &who)
{
    // Each call logs in again and keeps a new user, even for the same person.
    return m_signedIn.emplace_back(login(QString::fromUtf8(who.name), QString::fromUtf8(who.password)));
}

std::unique_ptr<CMyListMenuWnd> TestFormRoad::listOf(const Person &who, bool own)
{
    const CurrentUser &user = signIn(who);
    auto page = std::make_unique<CMyListMenuWnd>(user);
    page->show();
    // The spy is attached before the mode is set, so a loadFinished emitted during SetListMode is
    // still caught. Outside their own list, the last person in the flow gets the dispatch list and
    // everyone else the approval list.
    QSignalSpy done(page.get(), &CMyListMenuWnd::loadFinished);
    page->SetListMode(
        own ? ListMode::Applications : (user.IsLastInFlow() ? ListMode::Dispatches : ListMode::Approvals));
    // Only warns; a list that never loaded then fails later on the missing row.
    if (!done.wait(10000))
        qWarning("the list did not load");
    return page;
}

bool TestFormRoad::lists(const Person &who, bool own, const QString &cause)
{
    auto page = listOf(who, own);
    return rowOf(child<QTableView>(page.get(), "IDC_LSTCTRL_MLM_LIST"), cause) >= 0;
}

void TestFormRoad::openOn(
    const Person &who, bool own, const QString &cause, const char *form, ModalDriver::Step step)
{
    // The page lives until openOn returns, so it outlives the form it opens.
    auto page = listOf(who, own);
    auto *view = child<QTableView>(page.get(), "IDC_LSTCTRL_MLM_LIST");
    const int row = rowOf(view, cause);
    QVERIFY2(
        row >= 0, qPrintable(cause + QStringLiteral(" is not listed for ") + QString::fromUtf8(who.name)));
    // The driver is created before the row is opened, so it is already waiting for the modal form.
    ModalDriver driver(form, std::move(step), road::kFormGuardMs);
    road::OpenRow(*page, cause);
    QVERIFY2(driver.done(), form);
}

void TestFormRoad::submit(const Person &who, const QString &cause)
{
    // Tomorrow 09:00 to 11:00, the same window for every application here.
    QVERIFY(road::SubmitApplication(
        signIn(who), cause, QDateTime(QDate::currentDate().addDays(1), QTime(9, 0)), 2));
}

void TestFormRoad::approve(const Person &who, const QString &cause)
{
    // The step reports not ready until the approval choices arrive.
    openOn(who, false, cause, "IDW_APPROTABLE", [](QDialog *form) {
        auto *choice = child<QComboBox>(form, "IDC_CMB_AOT_APPROVE");
        if (choice->count() == 0)
            return false; // not filled yet
        choice->setCurrentIndex(choice->findText(QStringLiteral("同意")));
        clickButton(form, "IDC_BTN_AOT_SUBMIT");
        return true;
    });
}

ApplicationRecord TestFormRoad::ownRecord(const Person &who, const QString &cause)
{
    auto page = listOf(who, true);
    // Reads the model's records directly rather than the view, and returns an empty record when
    // the cause is absent.
    for (const ApplicationRecord &r : page->model()->records())
        if (r.appCause == cause)
            return r;
    return {};
}

void TestFormRoad::dispatcherChoosesWithSightAndTheApplicantSeesTheOutcome()
{
    MessageRecorder boxes;
    const QString first = QStringLiteral("接外宾"), second = QStringLiteral("同一时段送材料");
    // Both applications cover tomorrow 09:00 to 11:00 and pass both approvers, so both reach the
    // dispatcher for the same time window.
    for (const QString &cause : {first, second}) {
        submit(kApplicant, cause);
        approve(kChief, cause);
        approve(kDirector, cause);
    }
    const int firstId = ownRecord(kApplicant, first).appid;
    // 08:40 is the dispatch time, twenty minutes before the trip window starts.
    const QDateTime chosen = QDateTime(QDate::currentDate().addDays(1), QTime(8, 40));

    // Every car with its type; the first goes out with 京B34567 at 08:40.
    QString free;
    openOn(kDispatcher, false, first, "IDW_DISPATCHTABLE", [chosen, &free](QDialog *form) {
        auto *cars = child<QComboBox>(form, "IDC_CMB_DT_CARNUM");
        if (cars->count() == 0)
            return false;
        // The car is found by its plate stored as item data, while the item text also carries the
        // car type and its status.
        const int at = cars->findData(QStringLiteral("京B34567"));
        free = cars->itemText(at);
        cars->setCurrentIndex(at);
        child<QLineEdit>(form, "IDC_EDT_DT_DRIVER")->setText(QStringLiteral("刘师傅"));
        child<QLineEdit>(form, "IDC_EDT_DT_DRIVERTEL")->setText(QStringLiteral("13800000002"));
        child<QDateTimeEdit>(form, "IDC_DATETIME_DT_DISPATCHDATA")->setDateTime(chosen);
        clickButton(form, "IDC_BTN_DT_SUBMIT");
        return true;
    });
    QCOMPARE(free, QStringLiteral("京B34567（商务车） — 空闲"));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));

    // For the second, that car is marked with the first and refused before sending.
    QString marked;
    openOn(kDispatcher, false, second, "IDW_DISPATCHTABLE", [&marked](QDialog *form) {
        auto *cars = child<QComboBox>(form, "IDC_CMB_DT_CARNUM");
        if (cars->count() == 0)
            return false;
        const int at = cars->findData(QStringLiteral("京B34567"));
        marked = cars->itemText(at);
        if (qobject_cast<QStandardItemModel *>(cars->model())->item(at)->isEnabled())
            marked += QStringLiteral(" (can be chosen)");
        cars->setCurrentIndex(at);
        child<QLineEdit>(form, "IDC_EDT_DT_DRIVER")->setText(QStringLiteral("陈师傅"));
        // Submit is refused by the client before anything is sent and a message box is recorded;
        // Close then ends the form.
        clickButton(form, "IDC_BTN_DT_SUBMIT");
        clickButton(form, "IDC_BTN_DT_CLOSE");
        return true;
    });
    QVERIFY2(marked.startsWith(QStringLiteral("京B34567（商务车） — 已派给申请%1（zhangsan，").arg(firstId)),
        qPrintable(marked));
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts()[0].startsWith(QStringLiteral("车辆“京B34567”在该时段已派给申请%1").arg(firstId)),
        qPrintable(boxes.texts()[0]));
    QCOMPARE(ownRecord(kApplicant, second).appstate, 2);

    // The applicant sees car, driver and the time chosen.
    QStringList shown;
    openOn(kApplicant, true, first, "IDW_APPLYTABLE", [&shown](QDialog *form) {
        // The dispatch group only becomes visible once the form has the dispatch from the server,
        // so the step waits for it.
        if (!child<QWidget>(form, "IDC_GRP_AYT_DISPATCH")->isVisible())
            return false;
        for (const char *name :
            {"IDC_EDT_AYT_CARNUM", "IDC_EDT_AYT_DRIVER", "IDC_EDT_AYT_DRIVERTEL", "IDC_EDT_AYT_DISPATCHDATA"})
            shown << child<QLineEdit>(form, name)->text();
        clickButton(form, "IDC_BTN_AYT_CLOSE");
        return true;
    });
    // The dispatch time is shown as yyyy-MM-dd HH:mm:ss, so 08:40 tomorrow appears with :00
    // seconds.
    QCOMPARE(shown,
        (QStringList {QStringLiteral("京B34567"), QStringLiteral("刘师傅"), QStringLiteral("13800000002"),
            chosen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}));
}

void TestFormRoad::nobodyDecidesTheirOwnApplication()
{
    MessageRecorder boxes;
    const QString cause = QStringLiteral("科长自己去开会");
    submit(kChief, cause);
    // The only 科长 is not offered it; the 处长 sees why the step was passed.
    QVERIFY(!lists(kChief, false, cause));
    QStringList trail;
    openOn(kDirector, false, cause, "IDW_APPROTABLE", [&trail](QDialog *form) {
        auto *table = child<QTableView>(form, "IDC_LST_AOT_TRAIL");
        if (!table->isVisible())
            return false;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            trail << table->model()->index(0, c).data().toString();
        clickButton(form, "IDC_BTN_AOT_CLOSE");
        return true;
    });
    // Compares the first four columns: position, person, outcome and reason.
    QCOMPARE(trail.mid(0, 4),
        (QStringList {QStringLiteral("科长"), QStringLiteral("lisi"), QStringLiteral("自动跳过"),
            QStringLiteral("申请人是科长的唯一人选，不能审批本人的申请，转下一环节")}));
    // The skip moves the application straight to the director's step.
    QCOMPARE(ownRecord(kChief, cause).appstateName, QStringLiteral("待处长审批"));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
}

void TestFormRoad::withdrawnApplicationLeavesEveryWorkList()
{
    MessageRecorder boxes;
    const QString cause = QStringLiteral("临时取消的出行");
    submit(kApplicant, cause);
    approve(kChief, cause);
    // Confirms the director had it before the withdrawal, so its later absence comes from the
    // withdrawal.
    QVERIFY(lists(kDirector, false, cause));

    openOn(kApplicant, true, cause, "IDW_APPLYTABLE", [](QDialog *form) {
        auto *withdraw = child<QPushButton>(form, "IDC_BTN_AYT_WITHDRAW");
        // The button is only enabled once the form has loaded the application.
        if (!withdraw->isEnabled())
            return false;
        clickButton(form, "IDC_BTN_AYT_WITHDRAW"); // the question is answered Ok
        return true;
    });
    // Polls, and each try signs the applicant in again to read a fresh list.
    QTRY_COMPARE_WITH_TIMEOUT(
        ownRecord(kApplicant, cause).appstateName, QStringLiteral("已由申请人撤回"), 10000);
    // The chief, the director and the dispatcher are each checked in their work-list mode.
    for (const Person &who : {kChief, kDirector, kDispatcher})
        QVERIFY2(!lists(who, false, cause), who.name);
    // The only box recorded is the confirmation question, so no error was shown along the way.
    QCOMPARE(
        boxes.texts(), QStringList {QStringLiteral("撤回后该申请不再审批或派车，且不能恢复。确定撤回吗？")});
}

AUTOPOOL_GUI_TEST_MAIN(TestFormRoad)
#include "tst_formroad.moc"
