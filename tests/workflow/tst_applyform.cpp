// The application form as the applicant and the server see it.
#include "FormTestSupport.h"
#include "Makers.h"
#include "ModalDriver.h"
#include "PageTest.h"
#include "workflow/CApplyTableWnd.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// Lets data columns hold raw reply text as std::string.
Q_DECLARE_METATYPE(std::string)

namespace {

// 2015-03-01 09:00 and 17:30 in UTC+8.
constexpr int kStart = 1425171600;
constexpr int kEnd = 1425202200;

// A new application with the first entries of each list.
const std::string kNewBody = R"({
   "appAccomUser" : "李四",
   "appCause" : "去市里开会",
   "appDate" : "@CLOCK@",
   "appUser" : "张三",
   "appcarTypeName" : "轿车",
   "appdestinationName" : "市政府",
   "appdisMentName" : "办公室",
   "appendDate" : 1425202200,
   "appotherDesc" : "带材料\n两箱",
   "appstartDate" : 1425171600,
   "appstartMileage" : "",
   "gpsid" : 12,
   "mpoid" : 17,
   "power" : 3
}
)";

} // namespace

// Runs the application form against the canned server set up by PageTest; each test sets m_record
// and sometimes its replies before open(), since the form reads the record when it is built.
class TestApplyForm : public PageTest {
    Q_OBJECT

private slots:
    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void approvalFlowCheck_data();
    void approvalFlowCheck();
    void newApplicationBody();
    void modifySendsTheApplicationUnchanged();
    void validationOrder_data();
    void validationOrder();
    void datesPast2038AreNotSent_data();
    void datesPast2038AreNotSent();
    void listFailures_data();
    void listFailures();
    void movedOnApplicationIsOnlyShown();
    void dispatchedApplicationShowsItsDispatch();
    void withdrawalOffered_data();
    void withdrawalOffered();
    void withdraw_data();
    void withdraw();

private:
    // Runs before each test: canned replies for the flow check, the lists, submit and update, a
    // fresh user and a new, unset record; withdraw sets its own reply.
    void prepare() override;
    // Builds and shows a form on m_record, so m_record has to be set before this is called.
    std::unique_ptr<CApplyTableWnd> open(ApplyFormMode mode);
    // Returns false if the department list is still empty when qWaitFor times out, so callers can
    // fail instead of checking a form that has not loaded.
    static bool listsArrived(CApplyTableWnd *form);
    void fillNew(CApplyTableWnd *form);

    // The record passed to each form; prepare() sets it back to a new record.
    ApplicationRecord m_record;
};

void TestApplyForm::prepare()
{
    // The default lists reply is kLists; tests that need other lists or failures replace a single
    // entry.
    m_replies->set({{"isempflows", kAccepted}, {"findPublic", kLists}, {"empSubmit", kAccepted},
        {"updateEmpploy", kAccepted}});
    m_user = MakeUser(m_server);
    m_record = ApplicationRecord();
}

std::unique_ptr<CApplyTableWnd> TestApplyForm::open(ApplyFormMode mode)
{
    // The form takes the record, the mode and the logged-in user; the user's login reply supplies
    // the applicant name and the gpsid and mpoid in the bodies.
    auto form = std::make_unique<CApplyTableWnd>(m_record, mode, m_user);
    form->show();
    return form;
}

bool TestApplyForm::listsArrived(CApplyTableWnd *form)
{
    // The department list fills only after the findPublic reply has been handled, so a non-empty
    // list means the reply arrived.
    return QTest::qWaitFor([form] { return child<QComboBox>(form, "IDC_CMB_AYT_DISMENT")->count() > 0; });
}

void TestApplyForm::fillNew(CApplyTableWnd *form)
{
    // Gives every field the value kNewBody expects, including a two-line remark, to check that
    // line breaks are sent as they were typed.
    child<QLineEdit>(form, "IDC_EDT_AYT_CAUSE")->setText(QStringLiteral("去市里开会"));
    child<QLineEdit>(form, "IDC_EDT_AYT_ACCOMMEMBER")->setText(QStringLiteral("李四"));
    child<QPlainTextEdit>(form, "IDC_EDT_AYT_REMATK")->setPlainText(QStringLiteral("带材料\n两箱"));
    child<QDateTimeEdit>(form, "IDC_DATETIME_AYT_BEGDATA")
        ->setDateTime(QDateTime::fromSecsSinceEpoch(kStart));
    child<QDateTimeEdit>(form, "IDC_DATETIME_AYT_ENDDATA")->setDateTime(QDateTime::fromSecsSinceEpoch(kEnd));
}

void TestApplyForm::controlsAndCaptions_data()
{
    // Each row is a caption label, its text and, where given, the input it belongs to; the last
    // three rows have no input.
    AddCaptionRows({{"IDC_STA_AYT_USER", "申请人", "IDC_EDT_AYT_USER"},
        {"IDC_STA_AYT_DISMENT", "用车部门", "IDC_CMB_AYT_DISMENT"},
        {"IDC_STA_AYT_CARTYPE", "申请车型", "IDC_CMB_AYT_CARTYPE"},
        {"IDC_STA_AYT_ADDRESS", "目的地", "IDC_CMB_AYT_ADDRESS"},
        {"IDC_STA_AYL_AT_BEGDATA", "申请用车时间", "IDC_DATETIME_AYT_BEGDATA"},
        {"IDC_STA_AYT_ENDDATA", "预计还车时间", "IDC_DATETIME_AYT_ENDDATA"},
        {"IDC_STA_AYT_CAUSE", "用车事由", "IDC_EDT_AYT_CAUSE"},
        {"IDC_STA_AYT_ACCOMMEMBER", "随行人员", "IDC_EDT_AYT_ACCOMMEMBER"},
        {"IDC_STA_AYT_REMATK", "其他说明", "IDC_EDT_AYT_REMATK"},
        {"IDC_STA_AYT_STATE", "当前状态", "IDC_EDT_AYT_STATE"},
        {"IDC_STA_AYT_FLOWCHARTS", "审批流程", "IDC_STA_AYT_FLOWCHART"}, {"IDC_STA_AYT", "添加申请信息"},
        {"IDC_BTN_AYT_SUBMIT", "提交"}, {"IDC_BTN_AYT_CLOSE", "关闭"}});
}

void TestApplyForm::controlsAndCaptions()
{
    auto form = open(ApplyFormMode::New);
    // Captions are checked only after the lists have loaded, so the check sees the form in its
    // settled state.
    QVERIFY(listsArrived(form.get()));
    QCOMPARE(form->objectName(), QStringLiteral("IDW_APPLYTABLE"));
    CheckCaptionRow(form.get());

    auto *user = child<QLineEdit>(form.get(), "IDC_EDT_AYT_USER");
    QCOMPARE(user->text(), QStringLiteral("张三"));
    // The applicant comes from the login and cannot be edited.
    QVERIFY(!user->isEnabled());
    QVERIFY(child<QLineEdit>(form.get(), "IDC_EDT_AYT_STATE")->isReadOnly());
    for (const char *list : {"IDC_CMB_AYT_DISMENT", "IDC_CMB_AYT_CARTYPE", "IDC_CMB_AYT_ADDRESS"})
        QVERIFY(!child<QComboBox>(form.get(), list)->isEditable());
    for (const char *picker : {"IDC_DATETIME_AYT_BEGDATA", "IDC_DATETIME_AYT_ENDDATA"}) {
        auto *p = child<QDateTimeEdit>(form.get(), picker);
        QVERIFY(p->calendarPopup());
        QCOMPARE(p->timeSpec(), Qt::LocalTime);
        // A new form's pickers start at the current time; 120 s allows for a slow run.
        QVERIFY(qAbs(p->dateTime().secsTo(QDateTime::currentDateTime())) < 120);
    }

    CheckFlowChart(form.get(), "IDC_STA_AYT_FLOWCHART");
}

void TestApplyForm::approvalFlowCheck_data()
{
    // Each row sets the status and body of the flow check, whether the form should open, and which
    // boxes should appear.
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("boxes");

    // Only status 200 with backState true opens the form.
    QTest::newRow("flow in place") << 200 << std::string(R"({"backState":true})") << true << QStringList();
    QTest::newRow("refused") << 200 << std::string(R"({"backState":false,"result":"请先设置审批流程"})")
                             << false << QStringList {QStringLiteral("请先设置审批流程")};
    // A refusal shows a box even without result text, an empty one, while an empty or unparsable
    // reply or a 500 shows nothing.
    QTest::newRow("refused without text")
        << 200 << std::string(R"({"backState":false})") << false << QStringList {QString()};
    QTest::newRow("no backState") << 200 << std::string(R"({"result":"无审批流程"})") << false
                                  << QStringList {QStringLiteral("无审批流程")};
    QTest::newRow("empty object") << 200 << std::string("{}") << false << QStringList {QString()};
    QTest::newRow("empty reply") << 200 << std::string() << false << QStringList();
    QTest::newRow("not json") << 200 << std::string("<html>") << false << QStringList();
    QTest::newRow("server error") << 500 << std::string(R"({"backState":true})") << false << QStringList();
}

void TestApplyForm::approvalFlowCheck()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(bool, opens);
    QFETCH(QStringList, boxes);

    // Only the flow check reply is replaced; the lists reply stays kLists.
    m_replies->set("isempflows", WithStatus(status, reply));

    // If the form opens, the driver closes it at once, so Run returns false in every row and only
    // sawDialog tells whether it opened.
    ModalDriver closer("IDW_APPLYTABLE", [](QDialog *form) {
        clickButton(form, "IDC_BTN_AYT_CLOSE");
        return true;
    });
    QVERIFY(!CApplyTableWnd::Run(m_record, ApplyFormMode::New, m_user, nullptr));
    QCOMPARE(closer.sawDialog(), opens);
    QCOMPARE(m_boxes->texts(), boxes);

    const auto checks = m_server.requestsFor("isempflows");
    // The check is made once, before any form exists, and its body holds only gpsid.
    QCOMPARE(checks.size(), size_t(1));
    // Raw bodies are compared, so any change in members, key order or indentation fails here.
    QCOMPARE(checks[0].body, std::string("{\n   \"gpsid\" : 12\n}\n"));
    // The lists are asked for only by a form that opened.
    QTRY_COMPARE(m_server.requestsFor("findPublic").size(), size_t(opens ? 1 : 0));
    if (opens)
        QCOMPARE(m_server.requestsFor("findPublic")[0].body,
            std::string("{\n   \"findContent\" : \"mentType_carType_destination\",\n   \"gpsid\" : 12\n}\n"));
}

void TestApplyForm::newApplicationBody()
{
    auto form = open(ApplyFormMode::New);
    // kLists repeats names and has a name that begins an earlier one, so the counts below check
    // that each is offered once.
    QVERIFY(listsArrived(form.get()));
    // Repeated names and a name that begins an earlier one are offered once.
    auto *dept = child<QComboBox>(form.get(), "IDC_CMB_AYT_DISMENT");
    // The first entry is selected by default, and that is the department kNewBody expects.
    QCOMPARE(dept->count(), 2);
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_AYT_CARTYPE")->count(), 2);
    QCOMPARE(dept->currentText(), QStringLiteral("办公室"));

    fillNew(form.get());
    // appDate is passed as the member to treat as the clock value, matching the marker in
    // kNewBody.
    SubmitAndCheck(m_server, form.get(), "IDC_BTN_AYT_SUBMIT", "empSubmit", kNewBody, "appDate");
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestApplyForm::modifySendsTheApplicationUnchanged()
{
    // MakeRecord is in state 0 (待审批), so the form stays editable.
    m_record = MakeRecord();
    auto form = open(ApplyFormMode::Modify);
    QVERIFY(listsArrived(form.get()));
    QCOMPARE(child<QLabel>(form.get(), "IDC_STA_AYT")->text(), QStringLiteral("修改申请信息"));
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_AYT_USER")->text(), QStringLiteral("张三"));
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_AYT_STATE")->text(), QStringLiteral("待审批"));
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_AYT_CAUSE")->text(), QStringLiteral("开会"));
    QCOMPARE(child<QDateTimeEdit>(form.get(), "IDC_DATETIME_AYT_BEGDATA")->dateTime(),
        QDateTime::fromSecsSinceEpoch(1420070400));
    // The application's own choices, not the lists' first entries.
    QTRY_COMPARE(
        child<QComboBox>(form.get(), "IDC_CMB_AYT_DISMENT")->currentText(), QStringLiteral("财务科"));
    // These selections can only be made after the lists load, which is why the department check
    // above waits.
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_AYT_CARTYPE")->currentText(), QStringLiteral("商务车"));
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_AYT_ADDRESS")->currentText(), QStringLiteral("机场"));

    // The record goes out unchanged through update, not through submit.
    SubmitAndCheck(m_server, form.get(), "IDC_BTN_AYT_SUBMIT", "updateEmpploy", kModifyBody, "appDate");
    QCOMPARE(m_server.requestsFor("empSubmit").size(), size_t(0));
}

void TestApplyForm::validationOrder_data()
{
    // Each row sets the lists reply, the applicant from the login, the cause and how far the end
    // is after the start, plus the box expected from submitting.
    QTest::addColumn<std::string>("lists");
    QTest::addColumn<QString>("applicant");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("endAfterStart"); // seconds
    QTest::addColumn<QString>("box"); // empty: accepted and posted

    const std::string ment = R"({"type":"mentType","name":"办公室"})";
    const std::string car = R"({"type":"carType","name":"轿车"})";
    const std::string dest = R"({"type":"destination","name":"机场"})";
    const std::string all = "[" + ment + "," + car + "," + dest + "]";
    const QString name = QStringLiteral("张三"), cause = QStringLiteral("开会");

    // The rows run in check order: each keeps the earlier checks failing or passes them and breaks
    // only the next, so the first failing check decides the box.
    QTest::newRow("everything empty")
        << std::string("[]") << QString() << QString() << -60 << QStringLiteral("请添加申请部门");
    QTest::newRow("no car types") << "[" + ment + "," + dest + "]" << QString() << QString() << -60
                                  << QStringLiteral("请添加申请车类型");
    QTest::newRow("no destinations") << "[" + ment + "," + car + "]" << QString() << QString() << -60
                                     << QStringLiteral("请添加目的地");
    QTest::newRow("no applicant") << all << QString() << QString() << -60
                                  << QStringLiteral("申请人不能为空！");
    QTest::newRow("no cause") << all << name << QString() << -60 << QStringLiteral("用车事由不能为空！");
    // One second short of the start is refused.
    QTest::newRow("back before out") << all << name << cause << -1
                                     << QStringLiteral("还车时间不能小于出车时间！");
    // An end equal to the start is accepted.
    QTest::newRow("back when out") << all << name << cause << 0 << QString();
    QTest::newRow("back after out") << all << name << cause << 3600 << QString();
}

void TestApplyForm::validationOrder()
{
    QFETCH(std::string, lists);
    QFETCH(QString, applicant);
    QFETCH(QString, cause);
    QFETCH(int, endAfterStart);
    QFETCH(QString, box);

    m_replies->set("findPublic", lists);
    // The applicant name comes from the login reply, so an empty name leaves the applicant field
    // empty.
    m_user = MakeUser(m_server, LoginReply(applicant.toStdString()));
    auto form = open(ApplyFormMode::New);
    // With no departments the list never fills, so the wait below runs only when the reply holds
    // one.
    Settle();
    if (lists.find("mentType") != std::string::npos)
        QTRY_VERIFY(child<QComboBox>(form.get(), "IDC_CMB_AYT_DISMENT")->count() > 0);

    child<QLineEdit>(form.get(), "IDC_EDT_AYT_CAUSE")->setText(cause);
    child<QDateTimeEdit>(form.get(), "IDC_DATETIME_AYT_BEGDATA")
        ->setDateTime(QDateTime::fromSecsSinceEpoch(kStart));
    child<QDateTimeEdit>(form.get(), "IDC_DATETIME_AYT_ENDDATA")
        ->setDateTime(QDateTime::fromSecsSinceEpoch(kStart + endAfterStart));
    clickButton(form.get(), "IDC_BTN_AYT_SUBMIT");

    if (box.isEmpty()) {
        QTRY_COMPARE(form->result(), int(QDialog::Accepted));
        QVERIFY(m_boxes->texts().isEmpty());
        QCOMPARE(m_server.requestsFor("empSubmit").size(), size_t(1));
        return;
    }
    // Exactly one box: the first failed check stops the others.
    QCOMPARE(m_boxes->texts(), QStringList {box});
    Settle();
    QVERIFY(m_server.requestsFor("empSubmit").empty());
    // A refused submit leaves the form open and posts nothing.
    QVERIFY(form->isVisible());
}

void TestApplyForm::datesPast2038AreNotSent_data()
{
    // Each row names the picker to break and whether focus leaves it before submitting.
    QTest::addColumn<QByteArray>("picker");
    QTest::addColumn<bool>("leaveFirst"); // click into another field before submitting
    QTest::newRow("start, still typing") << QByteArray("IDC_DATETIME_AYT_BEGDATA") << false;
    QTest::newRow("start, left") << QByteArray("IDC_DATETIME_AYT_BEGDATA") << true;
    QTest::newRow("end, still typing") << QByteArray("IDC_DATETIME_AYT_ENDDATA") << false;
    QTest::newRow("end, left") << QByteArray("IDC_DATETIME_AYT_ENDDATA") << true;
}

void TestApplyForm::datesPast2038AreNotSent()
{
    QFETCH(QByteArray, picker);
    QFETCH(bool, leaveFirst);
    auto form = open(ApplyFormMode::New);
    QVERIFY(listsArrived(form.get()));
    fillNew(form.get());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto *edit = child<QDateTimeEdit>(form.get(), picker.constData());
    // The pickers are limited to the seconds a 32-bit int can hold, 0 to INT32_MAX.
    QCOMPARE(edit->maximumDateTime().toSecsSinceEpoch(), qint64(INT32_MAX));
    QCOMPARE(edit->minimumDateTime().toSecsSinceEpoch(), qint64(0));
    QCOMPARE(edit->toolTip(), QStringLiteral("日期只能在1970-01-01至2038-01-19之间！"));

    // Typing into the year section of a picker that has focus puts 2040 into the editor, past its
    // maximum.
    edit->setFocus();
    edit->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(edit, "2040");
    if (leaveFirst) {
        auto *cause = child<QLineEdit>(form.get(), "IDC_EDT_AYT_CAUSE");
        QTest::mouseClick(cause, Qt::LeftButton);
        QTRY_VERIFY(cause->hasFocus());
        QVERIFY(edit->hasAcceptableInput()); // put back to its last good time
    }
    clickButton(form.get(), "IDC_BTN_AYT_SUBMIT");
    // The range box appears whether or not the picker still has focus.
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("日期只能在1970-01-01至2038-01-19之间！")});
    Settle();
    QVERIFY(m_server.requestsFor("empSubmit").empty());

    // Told once: the picker holds its last good time, and that is what goes.
    clickButton(form.get(), "IDC_BTN_AYT_SUBMIT");
    // The second submit posts, and the bad year was never kept, so the sent times are those set by
    // fillNew.
    QTRY_COMPARE(m_server.requestsFor("empSubmit").size(), size_t(1));
    Json::Value sent;
    QVERIFY(net::json::Parse(m_server.requestsFor("empSubmit")[0].body, sent));
    QCOMPARE(net::json::Int(sent, "appstartDate"), kStart);
    QCOMPARE(net::json::Int(sent, "appendDate"), kEnd);
}

void TestApplyForm::listFailures_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QStringList>("boxes");

    const QStringList badFormat {QStringLiteral("接受服务器数据格式错误!")};
    // An empty or malformed reply shows the format error, while an empty array shows no box and
    // leaves the lists empty.
    QTest::newRow("empty reply") << std::string() << badFormat;
    QTest::newRow("not json") << std::string("[{") << badFormat;
    QTest::newRow("no lists") << std::string("[]") << QStringList();
}

void TestApplyForm::listFailures()
{
    QFETCH(std::string, reply);
    QFETCH(QStringList, boxes);

    m_replies->set("findPublic", reply);
    auto form = open(ApplyFormMode::New);
    Settle();
    QTRY_COMPARE(m_boxes->texts(), boxes);
    // No list is filled in any row.
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_AYT_DISMENT")->count(), 0);

    m_boxes->clear();
    clickButton(form.get(), "IDC_BTN_AYT_SUBMIT");
    // The first check still guards submit when the lists never came.
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请添加申请部门")});
}

void TestApplyForm::movedOnApplicationIsOnlyShown()
{
    m_record = MakeRecord();
    // State 1 means the application has moved on, so the form only shows it.
    m_record.appstate = 1;
    m_record.appstateName = QStringLiteral("审批中");
    auto form = open(ApplyFormMode::Modify);
    QVERIFY(listsArrived(form.get()));

    // Every field the applicant could change, and submit, must be disabled.
    for (const char *name : {"IDC_CMB_AYT_DISMENT", "IDC_CMB_AYT_CARTYPE", "IDC_CMB_AYT_ADDRESS",
             "IDC_EDT_AYT_CAUSE", "IDC_DATETIME_AYT_BEGDATA", "IDC_DATETIME_AYT_ENDDATA",
             "IDC_EDT_AYT_ACCOMMEMBER", "IDC_EDT_AYT_REMATK", "IDC_BTN_AYT_SUBMIT"})
        QVERIFY2(!child<QWidget>(form.get(), name)->isEnabled(), name);
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_AYT_STATE")->text(), QStringLiteral("审批中"));
    QCOMPARE(
        child<QPlainTextEdit>(form.get(), "IDC_EDT_AYT_REMATK")->toPlainText(), QStringLiteral("带材料"));

    clickButton(form.get(), "IDC_BTN_AYT_CLOSE");
    // Close rejects the form, and nothing is sent.
    QCOMPARE(form->result(), int(QDialog::Rejected));
    QVERIFY(!form->isVisible());
    QVERIFY(m_server.requestsFor("updateEmpploy").empty());
}

void TestApplyForm::dispatchedApplicationShowsItsDispatch()
{
    // Not dispatched: nothing about a dispatch is shown.
    m_record = MakeRecord();
    // MakeRecord has no dispatch, so the dispatch group stays hidden.
    auto waiting = open(ApplyFormMode::Modify);
    QVERIFY(!child<QWidget>(waiting.get(), "IDC_GRP_AYT_DISPATCH")->isVisible());

    m_record = MakeDispatchedRecord();
    auto form = open(ApplyFormMode::Modify);
    QVERIFY(child<QWidget>(form.get(), "IDC_GRP_AYT_DISPATCH")->isVisible());
    // Dispatch fields are found through their captions; each shows the record's value and is
    // read-only.
    for (const auto &[caption, text] : {std::pair {"车牌号", "京B00001"}, std::pair {"司机", "陈师傅"},
             std::pair {"司机电话", "13900000000"}, std::pair {"派车时间", "2015-01-01 09:00:00"}}) {
        auto *shown = Input<QLineEdit>(form.get(), QString::fromUtf8(caption));
        QCOMPARE(shown->text(), QString::fromUtf8(text));
        QVERIFY(shown->isReadOnly());
    }
    auto *remark = Input<QPlainTextEdit>(form.get(), QStringLiteral("调度备注"));
    // The remark is shown as plain text, so the markup characters appear as they were sent.
    QCOMPARE(remark->toPlainText(), QStringLiteral("走东门<b>"));
    QVERIFY(remark->isReadOnly());
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_AYT_STATE")->text(), QStringLiteral("已派车"));
    // A dispatched application cannot be resubmitted.
    QVERIFY(!child<QPushButton>(form.get(), "IDC_BTN_AYT_SUBMIT")->isEnabled());
}

void TestApplyForm::withdrawalOffered_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("withdrawal");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("tooltip");

    const int modify = int(ApplyFormMode::Modify);
    // Each row gives mode, withdrawal, state, whether the button is shown, whether it is enabled
    // and its tooltip.
    QTest::newRow("new application") << int(ApplyFormMode::New) << int(Withdrawal::NotOffered) << 0 << false
                                     << false << QString();
    QTest::newRow("waiting") << modify << int(Withdrawal::Allowed) << 0 << true << true
                             << QStringLiteral("撤回后该申请不再审批或派车");
    QTest::newRow("in approval") << modify << int(Withdrawal::Allowed) << 1 << true << true
                                 << QStringLiteral("撤回后该申请不再审批或派车");
    // State 3 with NotAllowed shows the button disabled, with a tooltip that gives the reason.
    QTest::newRow("dispatched") << modify << int(Withdrawal::NotAllowed) << 3 << true << false
                                << QStringLiteral("已派车或已结束的申请不能撤回");
    // A server that did not send canWithdraw still shows the button in Modify mode, disabled, with
    // its own tooltip.
    QTest::newRow("server without withdrawal") << modify << int(Withdrawal::NotOffered) << 0 << true << false
                                               << QStringLiteral("服务器不支持撤回申请");
}

void TestApplyForm::withdrawalOffered()
{
    QFETCH(int, mode);
    QFETCH(int, withdrawal);
    QFETCH(int, state);
    QFETCH(bool, shown);
    QFETCH(bool, enabled);
    QFETCH(QString, tooltip);

    if (mode == int(ApplyFormMode::Modify))
        m_record = MakeRecord();
    // Set after MakeRecord, so the withdrawal and state in the row override the made record.
    m_record.withdrawal = Withdrawal(withdrawal);
    m_record.appstate = state;
    auto form = open(ApplyFormMode(mode));
    auto *button = child<QPushButton>(form.get(), "IDC_BTN_AYT_WITHDRAW");
    // The button exists in both modes but is shown only in Modify mode.
    QCOMPARE(button->isVisible(), shown);
    if (!shown)
        return;
    QCOMPARE(button->text(), QStringLiteral("撤回申请"));
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(button->toolTip(), tooltip);
    // Opening the form must not raise any box.
    Settle();
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestApplyForm::withdraw_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QStringList>("boxes"); // after the question

    // Each row gives the answer to the question, the reply, whether the form closes and the boxes
    // after the question.
    QTest::newRow("withdrawn") << true << std::string(R"({"backState":true,"result":"申请已撤回"})") << true
                               << QStringList();
    QTest::newRow("refused") << true
                             << std::string(R"({"backState":false,"result":"该申请已派车，不能撤回"})")
                             << false << QStringList {QStringLiteral("该申请已派车，不能撤回")};
    // An empty reply shows the fetch-failed box and keeps the form open.
    QTest::newRow("no reply") << true << std::string() << false
                              << QStringList {QStringLiteral("获取数据失败!")};
    // Cancelling sends nothing, so this row's reply is never used.
    QTest::newRow("not confirmed") << false << std::string() << false << QStringList();
}

void TestApplyForm::withdraw()
{
    QFETCH(bool, confirm);
    QFETCH(std::string, reply);
    QFETCH(bool, closes);
    QFETCH(QStringList, boxes);

    m_replies->set("empWithdraw", reply);
    m_record = MakeRecord();
    m_record.withdrawal = Withdrawal::Allowed;
    auto form = open(ApplyFormMode::Modify);
    // The answer is set before the click, since the question box is asked as soon as the button is
    // clicked.
    m_boxes->answer(confirm ? MessageBox::Answer::Ok : MessageBox::Answer::Cancel);
    clickButton(form.get(), "IDC_BTN_AYT_WITHDRAW");
    // The question always comes first, whatever the answer.
    QCOMPARE(
        m_boxes->texts().value(0), QStringLiteral("撤回后该申请不再审批或派车，且不能恢复。确定撤回吗？"));
    if (closes)
        QTRY_COMPARE(form->result(), int(QDialog::Accepted));
    Settle();
    // Boxes after the first one hold the server's refusal text or the fetch failure.
    QCOMPARE(m_boxes->texts().mid(1), boxes);
    QCOMPARE(form->isVisible(), !closes);

    const auto sent = m_server.requestsFor("empWithdraw");
    QCOMPARE(sent.size(), size_t(confirm ? 1 : 0));
    // The withdraw body holds only appid, gpsid and mpoid, not the application block.
    if (confirm)
        QCOMPARE(
            sent[0].body, std::string("{\n   \"appid\" : 41,\n   \"gpsid\" : 12,\n   \"mpoid\" : 17\n}\n"));
    // Withdrawing never sends the application as an update.
    QVERIFY(m_server.requestsFor("updateEmpploy").empty());
}

QTEST_MAIN(TestApplyForm)
#include "tst_applyform.moc"
