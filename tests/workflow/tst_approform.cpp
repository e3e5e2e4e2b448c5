// The approval form as the approver and the server see it.
#include "FakeServer.h"
#include "FormTestSupport.h"
#include "TestSupport.h"
#include "net/HttpPost.h"
#include "net/RequestWorker.h"
#include "workflow/CApproTableWnd.h"
#include "workflow/Timestamps.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace formtest;

namespace {

const std::string kAccepted = R"({"backState":true,"result":"ok"})";

// The decision on MakeRecord(): the application's own members, the approver
// as "readOverUserId", the applicant as "mpoid".
const std::string kReadOverBody = R"({
   "appAccomUser" : "李四",
   "appCause" : "开会",
   "appDate" : "2015-01-01 09:30:00",
   "appUser" : "王五",
   "appcarTypeName" : "商务车",
   "appdestinationName" : "机场",
   "appdisMentName" : "财务科",
   "appendDate" : 1420084800,
   "appid" : 41,
   "appotherDesc" : "带材料",
   "appstartDate" : 1420070400,
   "gpsid" : 12,
   "mpoid" : 9,
   "power" : 3,
   "readOverDate" : @CLOCK@,
   "readOverDesc" : "@REMARK@",
   "readOverResult" : "@RESULT@",
   "readOverUserId" : 17
}
)";

std::string Expected(const QString &result, const QString &remark)
{
    std::string body = kReadOverBody;
    body.replace(body.find("@REMARK@"), 8, remark.toStdString());
    body.replace(body.find("@RESULT@"), 8, result.toStdString());
    return body;
}

void Settle()
{
    net::RequestPool()->waitForDone();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestApproForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void emptyUntilFilled();
    void filledWithApplicationAndApprover();
    void decisionBody_data();
    void decisionBody();
    void runClosesConfirmed();
    void submitFailures_data();
    void submitFailures();
    void secondSubmitWhileInFlightDoesNothing();
    void replyAfterFormIsGone();

private:
    std::unique_ptr<CApproTableWnd> open();
    static bool filled(CApproTableWnd *form);
    static void decide(CApproTableWnd *form, const QString &result, const QString &remark);

    FakeServer m_server;
    std::unique_ptr<ActionReplies> m_replies;
    std::unique_ptr<MessageRecorder> m_boxes;
    CurrentUser m_user;
    ApplicationRecord m_record;
};

void TestApproForm::initTestCase()
{
    net::InitTransport();
    QVERIFY(m_server.start());
}

void TestApproForm::init()
{
    m_server.reset();
    m_replies = std::make_unique<ActionReplies>(m_server);
    m_replies->set("empReadOver", kAccepted);
    m_boxes = std::make_unique<MessageRecorder>();
    m_user = MakeUser(m_server);
    m_record = MakeRecord();
}

void TestApproForm::cleanup()
{
    Settle();
    m_boxes.reset();
}

std::unique_ptr<CApproTableWnd> TestApproForm::open()
{
    auto form = std::make_unique<CApproTableWnd>(m_record, m_user);
    form->show();
    return form;
}

bool TestApproForm::filled(CApproTableWnd *form)
{
    return QTest::qWaitFor([form] { return child<QComboBox>(form, "IDC_CMB_AOT_APPROVE")->count() > 0; });
}

void TestApproForm::decide(CApproTableWnd *form, const QString &result, const QString &remark)
{
    auto *decision = child<QComboBox>(form, "IDC_CMB_AOT_APPROVE");
    decision->setCurrentIndex(decision->findText(result));
    child<QLineEdit>(form, "IDC_EDT_AOT_OPINION")->setText(remark);
}

void TestApproForm::controlsAndCaptions_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("input");

    const auto row = [](const char *label, const char *caption, const char *input) {
        QTest::newRow(label) << QString::fromLatin1(label) << QString::fromUtf8(caption)
                             << QString::fromLatin1(input);
    };
    row("IDC_STA_AOT_USER", "申请人", "IDC_EDT_AOT_USER");
    row("IDC_STA_AOT_DATA", "申请日期", "IDC_DATETIME_AOT_DATA");
    row("IDC_STA_AOT_DISMENT", "用车部门", "IDC_CMB_AOT_DISMENT");
    row("IDC_STA_AOT_CARTYPE", "申请车型", "IDC_CMB_AOT_CARTYPE");
    row("IDC_STA_AOT_ADDRESS", "目的地", "IDC_CMB_AOT_ADDRESS");
    row("IDC_STA_AOT_CAUSE", "用车事由", "IDC_EDT_AOT_CAUSE");
    row("IDC_STA_AOT_BEGMILEAGE", "起始里程", "IDC_EDT_AOT_BEGMILEAGE");
    row("IDC_STA_AOT_ENDMILEAGE", "结束里程", "IDC_EDT_AOT_ENDMILEAGE");
    row("IDC_STA_AOT_BEGDATA", "申请用车时间", "IDC_DATETIME_AOT_BEGDATA");
    row("IDC_STA_AOT_ENDDATA", "预计还车时间", "IDC_DATETIME_AOT_ENDDATA");
    row("IDC_STA_AOT_ACCOMMEMBER", "随行人员", "IDC_EDT_AOT_ACCOMMEMBER");
    row("IDC_STA_AOT_REMATK", "其他说明", "IDC_EDT_AOT_REMATK");
    row("IDC_STA_AOT_STATE", "当前状态", "IDC_EDT_AOT_STATE");
    row("IDC_STA_AOT_APPROVE", "审批", "IDC_CMB_AOT_APPROVE");
    row("IDC_STA_AOT_APPROUSER", "审批人", "IDC_EDT_AOT_APPROUSER");
    row("IDC_STA_AOT_APPRODATA", "审批时间", "IDC_DATETIME_AOT_APPRODATA");
    row("IDC_STA_AOT_APPROPOST", "审批人职位", "IDC_EDT_AOT_APPROPOST");
    row("IDC_STA_AOT_OPINION", "备注", "IDC_EDT_AOT_OPINION");
    row("IDC_STA_AOT_FLOWCHARTS", "审批流程", "IDC_STA_AOT_FLOWCHART");
}

void TestApproForm::controlsAndCaptions()
{
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(QString, input);

    auto form = open();
    QCOMPARE(form->objectName(), QStringLiteral("IDW_APPROTABLE"));
    QCOMPARE(child<QLabel>(form.get(), qPrintable(label))->text(), caption);
    QCOMPARE(child<QWidget>(form.get(), qPrintable(input))->accessibleName(), caption);
    QCOMPARE(child<QLabel>(form.get(), "IDC_STA_AOT")->text(), QStringLiteral("审批信息"));
    QCOMPARE(child<QPushButton>(form.get(), "IDC_BTN_AOT_SUBMIT")->text(), QStringLiteral("提交"));
    QCOMPARE(child<QPushButton>(form.get(), "IDC_BTN_AOT_CLOSE")->text(), QStringLiteral("关闭"));
    for (const char *list :
        {"IDC_CMB_AOT_DISMENT", "IDC_CMB_AOT_CARTYPE", "IDC_CMB_AOT_ADDRESS", "IDC_CMB_AOT_APPROVE"})
        QVERIFY(!child<QComboBox>(form.get(), list)->isEditable());
    for (const char *shown :
        {"IDC_EDT_AOT_USER", "IDC_EDT_AOT_CAUSE", "IDC_EDT_AOT_BEGMILEAGE", "IDC_EDT_AOT_ENDMILEAGE",
            "IDC_EDT_AOT_ACCOMMEMBER", "IDC_EDT_AOT_STATE", "IDC_EDT_AOT_APPROUSER", "IDC_EDT_AOT_APPROPOST"})
        QVERIFY2(child<QLineEdit>(form.get(), shown)->isReadOnly(), shown);
    QVERIFY(child<QPlainTextEdit>(form.get(), "IDC_EDT_AOT_REMATK")->isReadOnly());
    QVERIFY(!child<QLineEdit>(form.get(), "IDC_EDT_AOT_OPINION")->isReadOnly());
    for (const char *picker : {"IDC_DATETIME_AOT_DATA", "IDC_DATETIME_AOT_BEGDATA",
             "IDC_DATETIME_AOT_ENDDATA", "IDC_DATETIME_AOT_APPRODATA"})
        QVERIFY(child<QDateTimeEdit>(form.get(), picker)->calendarPopup());
}

void TestApproForm::emptyUntilFilled()
{
    auto form = open();
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_AOT_USER")->text(), QString());
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_AOT_APPROVE")->count(), 0);

    // Before the fill there is no decision to send.
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请选择审批状态")});
    QVERIFY(filled(form.get()));

    // After it, still none until the approver picks one.
    m_boxes->clear();
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    QCOMPARE(m_boxes->texts(), QStringList {QStringLiteral("请选择审批状态")});
    Settle();
    QVERIFY(m_server.requestsFor("empReadOver").empty());
    QVERIFY(form->isVisible());
}

void TestApproForm::filledWithApplicationAndApprover()
{
    auto form = open();
    QVERIFY(filled(form.get()));
    CApproTableWnd *f = form.get();

    auto *decision = child<QComboBox>(f, "IDC_CMB_AOT_APPROVE");
    QCOMPARE(decision->count(), 2);
    QCOMPARE(decision->itemText(0), QStringLiteral("同意"));
    QCOMPARE(decision->itemText(1), QStringLiteral("不同意"));
    QCOMPARE(decision->currentIndex(), -1);

    const auto only = [f](const char *name, const QString &text) {
        auto *list = child<QComboBox>(f, name);
        return list->count() == 1 && list->currentText() == text;
    };
    QVERIFY(only("IDC_CMB_AOT_DISMENT", QStringLiteral("财务科")));
    QVERIFY(only("IDC_CMB_AOT_CARTYPE", QStringLiteral("商务车")));
    QVERIFY(only("IDC_CMB_AOT_ADDRESS", QStringLiteral("机场")));

    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_USER")->text(), QStringLiteral("王五"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_CAUSE")->text(), QStringLiteral("开会"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_ACCOMMEMBER")->text(), QStringLiteral("李四"));
    QCOMPARE(child<QPlainTextEdit>(f, "IDC_EDT_AOT_REMATK")->toPlainText(), QStringLiteral("带材料"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_STATE")->text(), QStringLiteral("待审批"));
    QCOMPARE(child<QDateTimeEdit>(f, "IDC_DATETIME_AOT_BEGDATA")->dateTime(),
        QDateTime::fromSecsSinceEpoch(1420070400));
    QCOMPARE(child<QDateTimeEdit>(f, "IDC_DATETIME_AOT_ENDDATA")->dateTime(),
        QDateTime::fromSecsSinceEpoch(1420084800));
    // The approver, not the applicant.
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_APPROUSER")->text(), QStringLiteral("张三"));
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_APPROPOST")->text(), QStringLiteral("调度员"));
    // Mileage stays empty and the application date shows today, whatever the record holds.
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_BEGMILEAGE")->text(), QString());
    QCOMPARE(child<QLineEdit>(f, "IDC_EDT_AOT_ENDMILEAGE")->text(), QString());
    QCOMPARE(child<QDateTimeEdit>(f, "IDC_DATETIME_AOT_DATA")->date(), QDate::currentDate());

    auto *flow = child<QLabel>(f, "IDC_STA_AOT_FLOWCHART");
    QCOMPARE(flow->text(), QStringLiteral("科长_处长_调度员"));
    flow->ensurePolished();
    QCOMPARE(flow->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(flow->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(255, 0, 0));
}

void TestApproForm::decisionBody_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("remark");
    QTest::newRow("agree") << QStringLiteral("同意") << QStringLiteral("注意安全");
    QTest::newRow("disagree, no remark") << QStringLiteral("不同意") << QString();
}

void TestApproForm::decisionBody()
{
    QFETCH(QString, result);
    QFETCH(QString, remark);

    auto form = open();
    QVERIFY(filled(form.get()));
    decide(form.get(), result, remark);
    const int before = timestamps::Now();
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    QTRY_COMPARE(form->result(), int(QDialog::Accepted));
    const int after = timestamps::Now();

    const auto sent = m_server.requestsFor("empReadOver");
    QCOMPARE(sent.size(), size_t(1));
    bool clocked = false;
    QCOMPARE(QString::fromStdString(sent[0].body),
        QString::fromStdString(
            WithClock(Expected(result, remark), sent[0].body, "readOverDate", before, after, &clocked)));
    QVERIFY(clocked);
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestApproForm::runClosesConfirmed()
{
    ModalDriver approver("IDW_APPROTABLE", [](QDialog *form) {
        auto *decision = child<QComboBox>(form, "IDC_CMB_AOT_APPROVE");
        if (decision->count() == 0)
            return false;
        decision->setCurrentIndex(0);
        clickButton(form, "IDC_BTN_AOT_SUBMIT");
        return true;
    });
    QVERIFY(CApproTableWnd::Run(m_record, m_user, nullptr));
    QVERIFY(!approver.timedOut());
    QCOMPARE(m_server.requestsFor("empReadOver").size(), size_t(1));

    ModalDriver closer("IDW_APPROTABLE", [](QDialog *form) {
        clickButton(form, "IDC_BTN_AOT_CLOSE");
        return true;
    });
    QVERIFY(!CApproTableWnd::Run(m_record, m_user, nullptr));
    QVERIFY(closer.sawDialog());
    QCOMPARE(m_server.requestsFor("empReadOver").size(), size_t(1));
}

void TestApproForm::submitFailures_data()
{
    AddSubmitFailureRows();
}

void TestApproForm::submitFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, boxShown);
    QFETCH(QString, box);

    m_replies->set("empReadOver", ReplyFromRow(status, reply));
    auto form = open();
    QVERIFY(filled(form.get()));
    decide(form.get(), QStringLiteral("不同意"), QStringLiteral("时间冲突"));
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    QTRY_COMPARE(m_server.requestsFor("empReadOver").size(), size_t(1));
    Settle();
    QCOMPARE(m_boxes->texts(), boxShown ? QStringList {box} : QStringList());
    QVERIFY(form->isVisible());
    QCOMPARE(child<QComboBox>(form.get(), "IDC_CMB_AOT_APPROVE")->currentText(), QStringLiteral("不同意"));
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_AOT_OPINION")->text(), QStringLiteral("时间冲突"));

    // A retry decides on the same application.
    m_replies->set("empReadOver", kAccepted);
    const int before = timestamps::Now();
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    QTRY_COMPARE(form->result(), int(QDialog::Accepted));
    const int after = timestamps::Now();
    const auto sent = m_server.requestsFor("empReadOver");
    QCOMPARE(sent.size(), size_t(2));
    bool clocked = false;
    QCOMPARE(QString::fromStdString(sent[1].body),
        QString::fromStdString(WithClock(Expected(QStringLiteral("不同意"), QStringLiteral("时间冲突")),
            sent[1].body, "readOverDate", before, after, &clocked)));
    QVERIFY(clocked);
}

void TestApproForm::secondSubmitWhileInFlightDoesNothing()
{
    m_replies->set("empReadOver", kAccepted, 300);
    auto form = open();
    QVERIFY(filled(form.get()));
    decide(form.get(), QStringLiteral("同意"), QString());
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    QTRY_COMPARE(form->result(), int(QDialog::Accepted));
    Settle();
    QCOMPARE(m_server.requestsFor("empReadOver").size(), size_t(1));
}

void TestApproForm::replyAfterFormIsGone()
{
    m_replies->set("empReadOver", R"({"backState":false,"result":"迟到"})", 200);
    auto form = open();
    QVERIFY(filled(form.get()));
    decide(form.get(), QStringLiteral("同意"), QString());
    clickButton(form.get(), "IDC_BTN_AOT_SUBMIT");
    QTRY_COMPARE(m_server.requestsFor("empReadOver").size(), size_t(1));
    clickButton(form.get(), "IDC_BTN_AOT_CLOSE");
    QCOMPARE(form->result(), int(QDialog::Rejected));
    form.reset();

    Settle();
    QVERIFY(m_boxes->texts().isEmpty());
    QCOMPARE(m_record.appid, 41);
}

QTEST_MAIN(TestApproForm)
#include "tst_approform.moc"
