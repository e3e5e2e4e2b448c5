// The road of one application over real HTTP: the client's own windows
// against the reference server process with the demo organisation.
#include "ModalDriver.h"
#include "RoadSupport.h"
#include "workflow/ApplicationListModel.h"
#include "workflow/CMyListMenuWnd.h"
#include "workflow/WorkCheck.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <functional>

namespace {
// The real server may take its time to fill a form.
constexpr int kFormGuardMs = 15000;
} // namespace

// Each slot signs in as demo users one after another. Every helper signs in anew, opens its own
// CMyListMenuWnd and drives its modal forms through ModalDriver, so no window state passes from
// one user to the next.
class TestRoad : public RoadTest {
    Q_OBJECT

public:
    // Each suite passes RoadTest its own file name: road.db here, and platform.db, rules.db and
    // tls.db in the other suites.
    TestRoad() : RoadTest(QStringLiteral("road.db")) { }

private slots:
    // Runs the whole road: submit, two approvals and the dispatch. It then checks the applicant's
    // state and the text of the dispatcher's printed sheet.
    void applyApproveDispatch();
    // A refusal at the first step must show to the applicant and remove the application from the
    // second approver's list.
    void refusedAtFirstStep();
    // WorkCheck notices travel both ways: new work reaches the approver, and the refusal goes back
    // to the applicant.
    void notificationsBetweenApplicantAndApprover();

private:
    // Returns the applicant's row count once the new row shows. Returns -1 if the form never
    // finished or the row never appeared.
    int submitApplication(const QString &cause);
    // For a user last in the flow it fills the dispatch form (first car, fixed driver and phone)
    // and ignores decision. For any other user it fills the approval form, choosing decision by
    // its text and giving remark as the opinion.
    void decide(const QString &approver, const QString &password, const QString &cause,
        const QString &decision, const QString &remark = QString());
    // Opens the dispatched application in the dispatcher's list and saves its sheet.
    QString saveDispatchSheet(const QString &cause);
    // Returns column 1 of the first row whose column 3 equals cause, searched in the page's own
    // model. Returns an empty string when no row matches, so each test uses its own cause.
    QString stateOf(CMyListMenuWnd &page, const QString &cause);
    // True once stateOf finds the row within 10 seconds.
    bool waitForRow(CMyListMenuWnd &page, const QString &cause);
    // Double-clicks the application's row, as a real mouse does it.
    static void openRow(CMyListMenuWnd &page, const QString &cause);
};

bool TestRoad::waitForRow(CMyListMenuWnd &page, const QString &cause)
{
    // qWaitFor processes events between polls, so the page's reply from the server can land while
    // it waits.
    return QTest::qWaitFor([&] { return !stateOf(page, cause).isEmpty(); }, 10000);
}

QString TestRoad::stateOf(CMyListMenuWnd &page, const QString &cause)
{
    const ApplicationListModel *model = page.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 3).data().toString() == cause)
            return model->index(row, 1).data().toString();
    }
    return {};
}

// Callers reach this only after waitForRow has found the row. The loop below has no other end than
// finding the cause.
void TestRoad::openRow(CMyListMenuWnd &page, const QString &cause)
{
    // The view may show the rows sorted and filtered: its own model is searched.
    auto *view = child<QTableView>(&page, "IDC_LSTCTRL_MLM_LIST");
    const QAbstractItemModel *shown = view->model();
    int row = 0;
    while (shown->index(row, ApplicationListModel::Cause).data().toString() != cause)
        ++row;
    const QPoint at = view->visualRect(shown->index(row, ApplicationListModel::Cause)).center();
    // The leading press and release select the row. The double click then opens the form, and the
    // closing release ends the sequence as a mouse would.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

int TestRoad::submitApplication(const QString &cause)
{
    const CurrentUser applicant = login(QStringLiteral("zhangsan"), QStringLiteral("zhangsan123"));
    CMyListMenuWnd page(applicant);
    page.show();
    // The step returns false while the car-type list is still empty. It leaves the form untouched
    // until the server's lists have arrived.
    ModalDriver form(
        "IDW_APPLYTABLE",
        [cause](QDialog *form) {
            if (child<QComboBox>(form, "IDC_CMB_AYT_CARTYPE")->count() == 0)
                return false; // lists not in yet
            child<QLineEdit>(form, "IDC_EDT_AYT_CAUSE")->setText(cause);
            child<QLineEdit>(form, "IDC_EDT_AYT_ACCOMMEMBER")->setText(QStringLiteral("李工"));
            auto *end = child<QDateTimeEdit>(form, "IDC_DATETIME_AYT_ENDDATA");
            // Moves the end time three hours past whatever the form shows, e.g. 10:00 becomes
            // 13:00.
            end->setDateTime(end->dateTime().addSecs(3 * 3600));
            clickButton(form, "IDC_BTN_AYT_SUBMIT");
            return true;
        },
        kFormGuardMs);
    // Clicking this button opens the form that ModalDriver is already waiting for. The driver must
    // therefore exist before the click.
    clickButton(&page, "IDC_RAD_MLM1");
    // Accepted: the page reloads and shows the new application.
    if (!form.done() || !waitForRow(page, cause))
        return -1;
    // This is a count, not a row index; callers only check that it is above zero.
    return page.model()->rowCount();
}

void TestRoad::decide(const QString &approver, const QString &password, const QString &cause,
    const QString &decision, const QString &remark)
{
    const CurrentUser user = login(approver, password);
    // Only users in the flow can decide. IsLastInFlow then chooses between dispatching and
    // approving.
    QVERIFY(user.IsInFlow());
    CMyListMenuWnd page(user);
    page.show();
    // The last user in the flow finds the application among dispatches, the others among
    // approvals.
    page.SetListMode(user.IsLastInFlow() ? ListMode::Dispatches : ListMode::Approvals);
    QVERIFY2(waitForRow(page, cause), qPrintable(approver + QStringLiteral(" does not see the application")));

    const auto dispatch = [](QDialog *form) {
        auto *cars = child<QComboBox>(form, "IDC_CMB_DT_CARNUM");
        // The car list fills from the server; until it does, nothing is typed.
        if (cars->count() == 0)
            return false;
        cars->setCurrentIndex(0);
        child<QLineEdit>(form, "IDC_EDT_DT_DRIVER")->setText(QStringLiteral("陈师傅"));
        child<QLineEdit>(form, "IDC_EDT_DT_DRIVERTEL")->setText(QStringLiteral("13800000000"));
        clickButton(form, "IDC_BTN_DT_SUBMIT");
        return true;
    };
    const auto approve = [decision, remark](QDialog *form) {
        // The approval form counts as ready once its cause field has been filled from the server.
        if (child<QLineEdit>(form, "IDC_EDT_AOT_CAUSE")->text().isEmpty())
            return false; // not filled yet
        auto *choice = child<QComboBox>(form, "IDC_CMB_AOT_APPROVE");
        // findText returns -1 for text that is not an item, which leaves the combo with no current
        // choice.
        choice->setCurrentIndex(choice->findText(decision));
        child<QLineEdit>(form, "IDC_EDT_AOT_OPINION")->setText(remark);
        clickButton(form, "IDC_BTN_AOT_SUBMIT");
        return true;
    };
    const char *form = user.IsLastInFlow() ? "IDW_DISPATCHTABLE" : "IDW_APPROTABLE";
    // Wrapping dispatch in Step gives both branches of the conditional one type. The same flag
    // also picks the window name above.
    ModalDriver driver(form, user.IsLastInFlow() ? ModalDriver::Step(dispatch) : approve, kFormGuardMs);
    openRow(page, cause);
    QVERIFY2(driver.done(), form);
}

void TestRoad::applyApproveDispatch()
{
    // Records message boxes while it lives. The whole road must pass without one, and the check
    // prints any that appeared.
    MessageRecorder boxes;
    const QString cause = QStringLiteral("赴市政府汇报工作");
    QVERIFY(submitApplication(cause) > 0);
    decide(QStringLiteral("lisi"), QStringLiteral("lisi123"), cause, QStringLiteral("同意"));
    decide(QStringLiteral("wangwu"), QStringLiteral("wangwu123"), cause, QStringLiteral("同意"));
    // zhaoliu is expected last in the flow, so decide dispatches and the empty decision goes
    // unused.
    decide(QStringLiteral("zhaoliu"), QStringLiteral("zhaoliu123"), cause, QString());
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));

    const CurrentUser applicant = login(QStringLiteral("zhangsan"), QStringLiteral("zhangsan123"));
    CMyListMenuWnd page(applicant);
    QVERIFY(waitForRow(page, cause));
    QCOMPARE(stateOf(page, cause), QStringLiteral("已派车"));

    // The dispatcher still finds it, and its sheet names the car and driver.
    const QString sheet = saveDispatchSheet(cause);
    // The sheet text must hold the driver name set in decide, the plate prefix of the chosen car,
    // the organisation and the first approver.
    QVERIFY2(sheet.contains(QStringLiteral("陈师傅")) && sheet.contains(QStringLiteral("京A")) &&
            sheet.contains(QStringLiteral("示范市机关事务管理局")) && sheet.contains(QStringLiteral("lisi")),
        qPrintable(sheet));
}

QString TestRoad::saveDispatchSheet(const QString &cause)
{
    MessageRecorder boxes;
    // The directory and the PDF inside it are removed when this function returns, after the text
    // has been read.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    // The file dialog raised by the PDF button is answered with this path.
    boxes.answerFile(pdf);
    const CurrentUser user = login(QStringLiteral("zhaoliu"), QStringLiteral("zhaoliu123"));
    CMyListMenuWnd page(user);
    page.show();
    page.SetListMode(ListMode::Dispatches);
    // Returns a message instead of sheet text. The caller's contains checks then fail and print
    // it.
    if (!waitForRow(page, cause))
        return QStringLiteral("not on the dispatcher's list");
    ModalDriver dispatcher(
        "IDW_DISPATCHTABLE",
        [](QDialog *form) {
            if (!child<QPushButton>(form, "IDC_BTN_DT_PDF")->isEnabled())
                return false; // not filled yet
            clickButton(form, "IDC_BTN_DT_PDF");
            clickButton(form, "IDC_BTN_DT_CLOSE");
            return true;
        },
        kFormGuardMs);
    openRow(page, cause);
    if (!dispatcher.done())
        return QStringLiteral("the dispatch form never became ready");
    QProcess text;
    // Given "-" as output, pdftotext writes the PDF's text to standard output.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    // Recorded box texts are appended, so a failed save still shows why.
    return QString::fromUtf8(text.readAllStandardOutput()) + boxes.texts().join(QLatin1Char('\n'));
}

void TestRoad::notificationsBetweenApplicantAndApprover()
{
    // One run of the client is one sign-in, so each user's check runs while
    // that user is signed in; what was told carries over through the files,
    // as it does across restarts.
    MessageRecorder boxes;
    // Both files exist only for this test, so each user's first run starts with no stored file.
    QTemporaryDir told;
    const QString applicantTold = told.filePath(QStringLiteral("zhangsan.json"));
    const QString approverTold = told.filePath(QStringLiteral("lisi.json"));
    // Signs in and starts a WorkCheck with 100. It waits up to 10 seconds for two or more finished
    // checks plus the done condition, ignoring the timeout. It returns copies of every newWork and
    // statesChanged emission, and callers check these for emptiness.
    const auto runCheck = [this](const QString &name, const QString &password, const QString &toldPath,
                              const std::function<bool(QSignalSpy &, QSignalSpy &)> &done) {
        const CurrentUser user = login(name, password);
        WorkCheck check(user, toldPath);
        QSignalSpy newWork(&check, &WorkCheck::newWork);
        QSignalSpy changed(&check, &WorkCheck::statesChanged);
        QSignalSpy checked(&check, &WorkCheck::checked);
        check.start(100);
        (void)QTest::qWaitFor([&] { return checked.count() > 1 && done(newWork, changed); }, 10000);
        return std::make_pair(QList<QList<QVariant>>(newWork), QList<QList<QVariant>>(changed));
    };
    // firstLook stops after two checks, so later runs of the same user compare against what this
    // run was told.
    const auto firstLook = [](QSignalSpy &, QSignalSpy &) { return true; };
    const auto untilNewWork = [](QSignalSpy &newWork, QSignalSpy &) { return !newWork.isEmpty(); };
    const auto untilChanged = [](QSignalSpy &, QSignalSpy &changed) { return !changed.isEmpty(); };

    // lisi looks before the application exists, so the later run can report it as new work.
    runCheck(QStringLiteral("lisi"), QStringLiteral("lisi123"), approverTold, firstLook);
    const QString cause = QStringLiteral("去档案馆查资料");
    QVERIFY(submitApplication(cause) > 0);
    // zhangsan looks while the application still waits, so the refusal later shows as a change.
    runCheck(QStringLiteral("zhangsan"), QStringLiteral("zhangsan123"), applicantTold, firstLook);

    const auto newWork =
        runCheck(QStringLiteral("lisi"), QStringLiteral("lisi123"), approverTold, untilNewWork).first;
    QVERIFY(!newWork.isEmpty());
    // The first member of WorkNotice holds the application, whose cause must be this test's.
    QCOMPARE(newWork.last()[0].value<WorkNotice>().first.appCause, cause);

    decide(QStringLiteral("lisi"), QStringLiteral("lisi123"), cause, QStringLiteral("不同意"),
        QStringLiteral("本周车辆已满"));
    const auto changed =
        runCheck(QStringLiteral("zhangsan"), QStringLiteral("zhangsan123"), applicantTold, untilChanged)
            .second;
    QVERIFY(!changed.isEmpty());
    const ApplicationList states = changed.last()[0].value<ApplicationList>();
    QCOMPARE(states.size(), 1);
    QCOMPARE(states[0].appCause, cause);
    // The state text joins the refusal with the remark passed to decide.
    QCOMPARE(states[0].appstateName, QStringLiteral("科长不同意：本周车辆已满"));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
}

void TestRoad::refusedAtFirstStep()
{
    MessageRecorder boxes;
    const QString cause = QStringLiteral("周末私事");
    QVERIFY(submitApplication(cause) > 0);
    decide(QStringLiteral("lisi"), QStringLiteral("lisi123"), cause, QStringLiteral("不同意"));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));

    const CurrentUser applicant = login(QStringLiteral("zhangsan"), QStringLiteral("zhangsan123"));
    CMyListMenuWnd page(applicant);
    QVERIFY(waitForRow(page, cause));
    // Only the refusal word is checked, not the whole state text.
    QVERIFY2(stateOf(page, cause).contains(QStringLiteral("不同意")), qPrintable(stateOf(page, cause)));

    // The refused application no longer waits for the second approver.
    const CurrentUser second = login(QStringLiteral("wangwu"), QStringLiteral("wangwu123"));
    CMyListMenuWnd approvals(second);
    approvals.SetListMode(ListMode::Approvals);
    // Waits for one full load of the approvals list, so an empty lookup means the row is absent
    // rather than not yet loaded.
    QSignalSpy done(&approvals, &CMyListMenuWnd::loadFinished);
    QVERIFY(done.wait(10000));
    QVERIFY(stateOf(approvals, cause).isEmpty());
}

AUTOPOOL_GUI_TEST_MAIN(TestRoad)
#include "tst_road.moc"
