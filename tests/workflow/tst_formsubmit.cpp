// What the three forms share as they send: run as a dialog, they confirm
// only a stored submit; a failed or refused submit keeps the form and what
// was typed, and a retry sends it again; a second press while one is out
// sends nothing; a reply after the form is gone shows nothing. Each case
// runs on each form.
#include "FormTestSupport.h"
#include "Makers.h"
#include "ModalDriver.h"
#include "PageTest.h"
#include "workflow/CApplyTableWnd.h"
#include "workflow/CApproTableWnd.h"
#include "workflow/CDispatchTableWnd.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <functional>

// Lets the data tables hold std::string columns.
Q_DECLARE_METATYPE(std::string)

namespace {

// Car list for the dispatch form's "backNumber" request, with the plate Dispatch's type() selects.
const std::string kCars = R"({"backState":true,"emp":[{"busid":4,"busNumber":"京B00001"}]})";

// A form as these tests drive it.
struct Form {
    // Object name of the dialog that ModalDriver waits for when the form is run modally.
    const char *window;
    // Object names of the submit and close buttons, passed to clickButton.
    const char *submit;
    const char *close;
    std::string action; // what the submit sends
    std::string load; // what the form asks for when it opens, if anything
    ApplicationRecord record; // what the form opens on
    QStringList opening; // the actions sent before the form takes input
    // Builds the form on the record without showing it; TestFormSubmit::open shows it and waits
    // for ready.
    std::function<std::unique_ptr<QDialog>(ApplicationRecord &, const CurrentUser &)> open;
    std::function<bool(ApplicationRecord &, const CurrentUser &)> run; // as a modal dialog
    std::function<bool(QDialog *)> ready; // filled and ready for input
    // Enters input's values in the form's fields.
    std::function<void(QDialog *)> type;
    std::function<QStringList(QDialog *)> typed; // read back
    QStringList input; // what type() enters, as typed() reads it
    QString cause; // the record's cause once the form took the input
    std::string body; // what the submit sends, with "@CLOCK@" for the clock
    // Name of the body member that carries the clock, handed to SubmitAndCheck with body.
    const char *clock;
};

// A new application opens on an empty record and sends "isempflows" and then "findPublic". Its
// body is empty, and the tests that compare bodies use only the other three forms.
Form NewApplication()
{
    return {"IDW_APPLYTABLE", "IDC_BTN_AYT_SUBMIT", "IDC_BTN_AYT_CLOSE", "empSubmit", "findPublic",
        ApplicationRecord(), {"isempflows", "findPublic"},
        [](ApplicationRecord &r, const CurrentUser &user) {
            return std::make_unique<CApplyTableWnd>(r, ApplyFormMode::New, user);
        },
        [](ApplicationRecord &r, const CurrentUser &user) {
            return CApplyTableWnd::Run(r, ApplyFormMode::New, user, nullptr);
        },
        [](QDialog *f) { return child<QComboBox>(f, "IDC_CMB_AYT_DISMENT")->count() > 0; },
        [](QDialog *f) { child<QLineEdit>(f, "IDC_EDT_AYT_CAUSE")->setText(QStringLiteral("去市里开会")); },
        [](QDialog *f) { return QStringList {child<QLineEdit>(f, "IDC_EDT_AYT_CAUSE")->text()}; },
        {QStringLiteral("去市里开会")}, QStringLiteral("去市里开会"), std::string(), "appDate"};
}

// Modify mode on MakeRecord's record. It counts as ready only once the department combo shows the
// record's 财务科, which means the record's values have been applied and not only the lists filled.
// typed() reads the department back too, so a failed submit must not reset it.
Form ChangedApplication()
{
    return {"IDW_APPLYTABLE", "IDC_BTN_AYT_SUBMIT", "IDC_BTN_AYT_CLOSE", "updateEmpploy", "findPublic",
        MakeRecord(), {"isempflows", "findPublic"},
        [](ApplicationRecord &r, const CurrentUser &user) {
            return std::make_unique<CApplyTableWnd>(r, ApplyFormMode::Modify, user);
        },
        [](ApplicationRecord &r, const CurrentUser &user) {
            return CApplyTableWnd::Run(r, ApplyFormMode::Modify, user, nullptr);
        },
        [](QDialog *f) {
            return child<QComboBox>(f, "IDC_CMB_AYT_DISMENT")->currentText() == QStringLiteral("财务科");
        },
        [](QDialog *f) { child<QLineEdit>(f, "IDC_EDT_AYT_CAUSE")->setText(QStringLiteral("改为培训")); },
        [](QDialog *f) {
            return QStringList {child<QLineEdit>(f, "IDC_EDT_AYT_CAUSE")->text(),
                child<QComboBox>(f, "IDC_CMB_AYT_DISMENT")->currentText()};
        },
        {QStringLiteral("改为培训"), QStringLiteral("财务科")}, QStringLiteral("改为培训"),
        Filled(kModifyBody, {{"\"开会\"", QStringLiteral("\"改为培训\"")}}), "appDate"};
}

// A decision sends no request on opening, so load is empty and opening is empty. The record's
// cause stays "开会", as the decision does not touch it.
Form Decision()
{
    return {"IDW_APPROTABLE", "IDC_BTN_AOT_SUBMIT", "IDC_BTN_AOT_CLOSE", "empReadOver", std::string(),
        MakeRecord(), {},
        [](ApplicationRecord &r, const CurrentUser &user) {
            return std::make_unique<CApproTableWnd>(r, user);
        },
        [](ApplicationRecord &r, const CurrentUser &user) { return CApproTableWnd::Run(r, user, nullptr); },
        [](QDialog *f) { return child<QComboBox>(f, "IDC_CMB_AOT_APPROVE")->count() > 0; },
        [](QDialog *f) {
            auto *decision = child<QComboBox>(f, "IDC_CMB_AOT_APPROVE");
            // The decision is chosen by text so the combo's order does not matter.
            decision->setCurrentIndex(decision->findText(QStringLiteral("不同意")));
            child<QLineEdit>(f, "IDC_EDT_AOT_OPINION")->setText(QStringLiteral("时间冲突"));
        },
        [](QDialog *f) {
            return QStringList {child<QComboBox>(f, "IDC_CMB_AOT_APPROVE")->currentText(),
                child<QLineEdit>(f, "IDC_EDT_AOT_OPINION")->text()};
        },
        {QStringLiteral("不同意"), QStringLiteral("时间冲突")}, QStringLiteral("开会"),
        ReadOverBody(QStringLiteral("不同意"), QStringLiteral("时间冲突")), "readOverDate"};
}

// The dispatch form sends "backNumber" and then "findDrivers" on opening; load names the first,
// whose reply fills the form.
Form Dispatch()
{
    return {"IDW_DISPATCHTABLE", "IDC_BTN_DT_SUBMIT", "IDC_BTN_DT_CLOSE", "savedispatchinfo", "backNumber",
        MakeRecord(), {"backNumber", "findDrivers"},
        [](ApplicationRecord &r, const CurrentUser &user) {
            return std::make_unique<CDispatchTableWnd>(r, user);
        },
        [](ApplicationRecord &r, const CurrentUser &user) {
            return CDispatchTableWnd::Run(r, user, nullptr);
        },
        [](QDialog *f) { return child<QComboBox>(f, "IDC_CMB_DT_DISMENT")->count() > 0; },
        [](QDialog *f) {
            auto *car = child<QComboBox>(f, "IDC_CMB_DT_CARNUM");
            car->setCurrentIndex(car->findText(QStringLiteral("京B00001")));
            child<QLineEdit>(f, "IDC_EDT_DT_DRIVER")->setText(QStringLiteral("赵六"));
            child<QLineEdit>(f, "IDC_EDT_DT_DRIVERTEL")->setText(QStringLiteral("13800000000"));
            child<QPlainTextEdit>(f, "IDC_EDT_DT_REMATKS")->setPlainText(QStringLiteral("走高速"));
        },
        [](QDialog *f) {
            return QStringList {child<QComboBox>(f, "IDC_CMB_DT_CARNUM")->currentText(),
                child<QLineEdit>(f, "IDC_EDT_DT_DRIVER")->text(),
                child<QLineEdit>(f, "IDC_EDT_DT_DRIVERTEL")->text(),
                child<QPlainTextEdit>(f, "IDC_EDT_DT_REMATKS")->toPlainText()};
        },
        {QStringLiteral("京B00001"), QStringLiteral("赵六"), QStringLiteral("13800000000"),
            QStringLiteral("走高速")},
        QStringLiteral("开会"),
        DispatchBody(QStringLiteral("赵六"), QStringLiteral("13800000000"), QStringLiteral("走高速")),
        "disDate"};
}

// Any name other than the first three, "dispatch" included, gives the dispatch form.
Form FormNamed(const QString &name)
{
    if (name == QLatin1String("new application"))
        return NewApplication();
    if (name == QLatin1String("changed application"))
        return ChangedApplication();
    if (name == QLatin1String("decision"))
        return Decision();
    return Dispatch();
}

} // namespace

class TestFormSubmit : public PageTest {
    Q_OBJECT

private slots:
    void runConfirmsOnlyAStoredSubmit_data();
    void runConfirmsOnlyAStoredSubmit();
    void submitFailures_data();
    void submitFailures();
    void submitThatNeverArrivedOffersRetry_data();
    void submitThatNeverArrivedOffersRetry();
    void secondSubmitWhileInFlightDoesNothing_data();
    void secondSubmitWhileInFlightDoesNothing();
    void replyAfterFormIsGone_data();
    void replyAfterFormIsGone();

private:
    void prepare() override;
    // The form shown on its record, ready for input.
    std::unique_ptr<QDialog> open(const Form &form);

    ApplicationRecord m_record;
};

void TestFormSubmit::prepare()
{
    // Every action the four forms send has an accepting or list answer; each test replaces the one
    // action it studies.
    m_replies->set(
        {{"isempflows", kAccepted}, {"findPublic", kLists}, {"backNumber", kCars}, {"empSubmit", kAccepted},
            {"updateEmpploy", kAccepted}, {"empReadOver", kAccepted}, {"savedispatchinfo", kAccepted}});
    m_user = MakeUser(m_server);
}

std::unique_ptr<QDialog> TestFormSubmit::open(const Form &form)
{
    // The form takes the record by reference and may write into it, so it works on m_record, which
    // the tests read afterwards.
    m_record = form.record;
    auto dialog = form.open(m_record, m_user);
    dialog->show();
    // A timeout only warns, leaving the later comparisons to fail.
    if (!QTest::qWaitFor([&] { return form.ready(dialog.get()); }))
        qWarning("the form did not get ready");
    return dialog;
}

void TestFormSubmit::runConfirmsOnlyAStoredSubmit_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("submit"); // else closed
    // Two rows per form, submitted and closed, eight rows in all.
    for (const char *form : {"new application", "changed application", "decision", "dispatch"}) {
        QTest::addRow("%s: submitted", form) << QString::fromLatin1(form) << true;
        QTest::addRow("%s: closed", form) << QString::fromLatin1(form) << false;
    }
}

void TestFormSubmit::runConfirmsOnlyAStoredSubmit()
{
    QFETCH(QString, form);
    QFETCH(bool, submit);
    const Form f = FormNamed(form);
    // In the close case the form is closed without waiting for it to load. In the submit case
    // type() runs only once ready() holds.
    ModalDriver user(f.window, [&f, submit](QDialog *dialog) {
        if (!submit) {
            clickButton(dialog, f.close);
            return true;
        }
        if (!f.ready(dialog))
            return false;
        f.type(dialog);
        clickButton(dialog, f.submit);
        return true;
    });
    m_record = f.record;
    // Run is expected to return true only when the submit was stored.
    QCOMPARE(f.run(m_record, m_user), submit);
    QVERIFY(user.done());
    // Settling lets requests still under way reach the server before they are listed.
    Settle();
    const QStringList sent = Actions(m_server);
    if (submit) {
        // A stored submit means exactly the opening requests followed by the submit action.
        QCOMPARE(sent, f.opening + QStringList {QString::fromStdString(f.action)});
    } else {
        // Closed at once: the form may go before its later opening requests are due.
        QVERIFY2(
            sent.size() >= std::min<qsizetype>(1, f.opening.size()) && f.opening.mid(0, sent.size()) == sent,
            qPrintable(sent.join(' ')));
    }
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestFormSubmit::submitFailures_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("boxes");
    // Only the forms on an existing record; the new application is not among these rows.
    for (const char *form : {"changed application", "decision", "dispatch"}) {
        // Returning the QTestData lets each caller chain status, reply and boxes after the form
        // column.
        const auto row = [form](const char *failure) -> QTestData & {
            return QTest::addRow("%s: %s", form, failure) << QString::fromLatin1(form);
        };
        const QStringList fetchFailed {QStringLiteral("获取数据失败!")};
        // An empty body is expected to produce the data failure box.
        row("empty reply") << 200 << QByteArray() << fetchFailed;
        // A 500 fails even though the body says backState true; the box text comes from
        // RefusedText for that status.
        row("server error") << 500 << QByteArray(R"({"backState":true})")
                            << QStringList {RefusedText(m_server, 500)};
        row("not json") << 200 << QByteArray("<html>busy</html>")
                        << QStringList {QStringLiteral("接受服务器数据格式错误!")};
        // An object with no members is not stored, yet it is expected to show no box.
        row("no members") << 200 << QByteArray("{}") << QStringList();
        row("refused") << 200 << QByteArray(R"({"backState":false,"result":"该申请已被处理"})")
                       << QStringList {QStringLiteral("该申请已被处理")};
        // A refusal without "result" is expected to show one box with empty text.
        row("refused without text") << 200 << QByteArray(R"({"backState":false})") << QStringList {QString()};
    }
}

void TestFormSubmit::submitFailures()
{
    QFETCH(QString, form);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, boxes);

    const Form f = FormNamed(form);
    // Only the submit action is answered with the row's failure; the opening requests keep their
    // good answers.
    m_replies->set(f.action, WithStatus(status, reply.toStdString()));
    auto dialog = open(f);
    f.type(dialog.get());
    clickButton(dialog.get(), f.submit);
    // Waits until the server has exactly one submit, then settles so its reply has been handled
    // before the boxes are read.
    QTRY_COMPARE(m_server.requestsFor(f.action).size(), size_t(1));
    Settle();
    QCOMPARE(m_boxes->texts(), boxes);

    // The form stays open with the input, and the record keeps its application.
    QVERIFY(dialog->isVisible());
    QCOMPARE(f.typed(dialog.get()), f.input);
    // MakeRecord's application id 41 stays on the record after the failure.
    QCOMPARE(m_record.appid, 41);
    QCOMPARE(m_record.appCause, f.cause);

    // A retry sends the same.
    m_replies->set(f.action, kAccepted);
    // The final 2 means the retry is the second request for the action, compared against the same
    // body.
    SubmitAndCheck(m_server, dialog.get(), f.submit, f.action, f.body, f.clock, 2);
}

void TestFormSubmit::submitThatNeverArrivedOffersRetry_data()
{
    QTest::addColumn<QString>("form");
    for (const char *form : {"changed application", "decision", "dispatch"})
        QTest::newRow(form) << QString::fromLatin1(form);
}

// The server stops while the form is open: the submit never reaches it, so
// the box names the server and offers "重试", which sends the same once the
// server is back.
void TestFormSubmit::submitThatNeverArrivedOffersRetry()
{
    QFETCH(QString, form);
    const Form f = FormNamed(form);
    auto dialog = open(f);
    f.type(dialog.get());
    // The server stops after the form is ready, so only the submit fails to connect.
    m_server.stop();
    MessageRecorder boxes;
    boxes.answer(MessageBox::Answer::Retry);
    // The server comes back from inside the box callback, so the Retry answer sends the request to
    // a running server.
    boxes.onEachBox([this](int) { m_server.start(); });
    SubmitAndCheck(m_server, dialog.get(), f.submit, f.action, f.body, f.clock);
    QCOMPARE(boxes.texts(), QStringList {UnreachableText(m_server)});
    // One box, offering Retry and Cancel.
    QCOMPARE(boxes.buttons(), QList {MessageBox::Buttons::RetryCancel});
}

void TestFormSubmit::secondSubmitWhileInFlightDoesNothing_data()
{
    QTest::addColumn<QString>("form");
    for (const char *form : {"new application", "decision", "dispatch"})
        QTest::newRow(form) << QString::fromLatin1(form);
}

void TestFormSubmit::secondSubmitWhileInFlightDoesNothing()
{
    QFETCH(QString, form);
    const Form f = FormNamed(form);
    // The accepting reply is held back for 300, so the first submit is still out when the second
    // press comes.
    m_replies->set(f.action, kAccepted, 300);
    auto dialog = open(f);
    f.type(dialog.get());
    clickButton(dialog.get(), f.submit);
    // The second press follows the first at once, before any reply.
    clickButton(dialog.get(), f.submit);
    QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
    Settle();
    // The second press produced no request.
    QCOMPARE(m_server.requestsFor(f.action).size(), size_t(1));
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestFormSubmit::replyAfterFormIsGone_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("whileSubmitting"); // else while the form loads
    QTest::addColumn<std::string>("reply");
    const std::string late = R"({"backState":false,"result":"迟到"})";
    // An empty reply to the lists would show the data failure box if the form were still there;
    // the other rows use a refusal for the same reason.
    QTest::newRow("new application: lists") << QStringLiteral("new application") << false << std::string();
    QTest::newRow("new application: submit") << QStringLiteral("new application") << true << late;
    QTest::newRow("decision: submit") << QStringLiteral("decision") << true << late;
    QTest::newRow("dispatch: car list") << QStringLiteral("dispatch") << false << late;
    QTest::newRow("dispatch: submit") << QStringLiteral("dispatch") << true << late;
}

void TestFormSubmit::replyAfterFormIsGone()
{
    QFETCH(QString, form);
    QFETCH(bool, whileSubmitting);
    QFETCH(std::string, reply); // one that would show a box, were the form still there

    const Form f = FormNamed(form);
    // The late reply goes either to the submit or to the request the form makes when it opens.
    const std::string action = whileSubmitting ? f.action : f.load;
    // The reply is held back for 200, so it arrives after the dialog is closed and destroyed.
    m_replies->set(action, reply, 200);
    m_record = f.record;
    auto dialog = f.open(m_record, m_user);
    dialog->show();
    if (whileSubmitting) {
        // The submit rows wait for the form to load before typing; the load rows close while the
        // load is still out.
        QVERIFY(QTest::qWaitFor([&] { return f.ready(dialog.get()); }));
        f.type(dialog.get());
        clickButton(dialog.get(), f.submit);
    }
    // The request has reached the server, so its reply is pending when the form closes.
    QTRY_COMPARE(m_server.requestsFor(action).size(), size_t(1));
    clickButton(dialog.get(), f.close);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // Destroying the dialog before the reply comes is the case under test.
    dialog.reset();

    // Settling lets the held-back reply arrive and be handled while no form exists.
    Settle();
    QVERIFY(m_boxes->texts().isEmpty());
    QCOMPARE(m_record.appid, f.record.appid);
    // In the submit rows the record already holds the typed cause; in the load rows it is as it
    // was.
    QCOMPARE(m_record.appCause, whileSubmitting ? f.cause : f.record.appCause);
}

AUTOPOOL_GUI_TEST_MAIN(TestFormSubmit)
#include "tst_formsubmit.moc"
