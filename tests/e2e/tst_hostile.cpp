// A hostile server answering every action with deep nesting, huge bodies,
// wrong types, invalid UTF-8 and markup, against the real pages: they show
// their usual messages, as plain text, and the client keeps running.
#include "Makers.h"
#include "PageTest.h"
#include "app/PasswordStore.h"
#include "net/ActionClient.h"
#include "shell/CLoginWnd.h"
#include "workflow/ApplicationListModel.h"
#include "workflow/CApplyTableWnd.h"
#include "workflow/CApproTableWnd.h"
#include "workflow/CDispatchTableWnd.h"
#include "workflow/CMyListMenuWnd.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

// Lets ListMode be held in a QVariant.
Q_DECLARE_METATYPE(ListMode)

namespace {

// Concatenates piece the given number of times, reserving the full size first; a count of zero or
// less gives an empty array.
QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The boxes the pages may show on their own, whatever the server sends.
const QStringList kUsualMessages = {net::msg::ConnectFailed, net::msg::BadFormat, net::msg::FetchFailed,
    net::msg::FetchFailedFull, net::msg::NetworkError, net::msg::NetworkErrorFull,
    QStringLiteral("请添加申请部门"), QStringLiteral("请添加申请车类型"), QStringLiteral("请添加目的地"),
    QStringLiteral("用车事由不能为空！"), QStringLiteral("请选择审批状态"), QStringLiteral("请选择车辆")};

// Markup with an image and a link. Shown as plain text, it must come back character for character.
const QByteArray kMarkup = R"(<b>粗</b><img src="http://127.0.0.1/x.png"><a href="http://x">链接</a>)";

} // namespace

class TestHostile : public PageTest {
    Q_OBJECT

private slots:
    void pagesKeepRunning_data();
    void pagesKeepRunning();
    void serverTextIsPlainText();

private:
    // Each test function gets a fresh temporary work directory, dropped again in release.
    void prepare() override { m_dir = std::make_unique<TempWorkDir>(); }
    void release() override { m_dir.reset(); }
    // Every request after this call is answered with the given body.
    void answerAll(const QByteArray &body) { m_replies->setOther(body.toStdString()); }
    void runPages(CurrentUser &user);
    // Signs in as zhao through the real login window.
    void typeLogin(CLoginWnd &login) const;

    std::unique_ptr<TempWorkDir> m_dir;
    MemoryPasswordStore m_store;
};

void TestHostile::typeLogin(CLoginWnd &login) const
{
    login.show();
    TypeLogin(&login, QString::fromStdString(m_server.host()), QStringLiteral("zhao"), QStringLiteral("pw"));
}

void TestHostile::pagesKeepRunning_data()
{
    QTest::addColumn<QByteArray>("reply");
    // What a refusal's "result" reads as, when the reply carries one.
    QTest::addColumn<QString>("refusal");
    // Two hundred thousand unclosed opening brackets.
    QTest::newRow("deep arrays") << QByteArray(200000, '[') << QString();
    QTest::newRow("deep objects in an envelope")
        << R"({"backState":true,"emp":)" + repeated(R"({"a":[)", 5000) << QString();
    QTest::newRow("deep but closed") << repeated("[", 3000) + repeated("]", 3000) << QString();
    // 4 << 20 is 4194304 characters. The refusal box must show all of them, as the second column
    // expects.
    QTest::newRow("huge refusal text") << R"({"backState":false,"result":")" + QByteArray(4 << 20, 'x') +
            R"("})" << QString(4 << 20, QLatin1Char('x'));
    QTest::newRow("huge list of nothing")
        << R"({"backState":true,"emp":[)" + repeated("{},1,\"x\",", 20000) + "null]}" << QString();
    QTest::newRow("wrong types")
        << QByteArray(R"({"backState":"yes","result":{"a":1},"emp":{"appid":"x"},"name":[1],"count":"9",)"
                      R"("power":1e300,"flows":{"x":[]},"superUser":7,"gpsid":-1.5,"mpoid":true})")
        << QString();
    QTest::newRow("wrong element types")
        << QByteArray(R"([1,"a",null,true,{"type":5,"name":[1]},{"appid":{"x":1},"appstartDate":[],)"
                      R"("appstateName":9,"busNumber":{"a":"b"}}])")
        << QString();
    QTest::newRow("invalid UTF-8")
        << QByteArray("{\"backState\":false,\"result\":\"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xFF\"}")
        << QString::fromUtf8("\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xFF");
    QByteArray markup = kMarkup;
    // Quotes are escaped for the JSON string, so the refusal reads back as kMarkup itself.
    markup.replace('"', "\\\"");
    QTest::newRow("markup") << R"({"backState":false,"result":")" + markup + R"("})"
                            << QString::fromUtf8(kMarkup);
    // The explicit length keeps the leading NUL from ending the data at zero bytes.
    QTest::newRow("not JSON at all") << QByteArray("\x00\xFF<html><script>alert(1)</script>", 34)
                                     << QString();
}

void TestHostile::runPages(CurrentUser &user)
{
    // The list page in each of its modes.
    {
        CMyListMenuWnd page(user);
        page.show();
        QSignalSpy finished(&page, &CMyListMenuWnd::loadFinished);
        for (const ListMode mode : {ListMode::Approvals, ListMode::Dispatches, ListMode::Applications}) {
            // Counting finished signals before each switch waits for that mode's own load, not an
            // earlier one.
            const qsizetype before = finished.size();
            page.SetListMode(mode);
            QTRY_VERIFY_WITH_TIMEOUT(finished.size() > before, 20000);
        }
    }
    // The three forms, each as far as the replies let it go.
    ApplicationRecord record = MakeRecord();
    (void)CApplyTableWnd::CheckApprovalFlow(user, nullptr);
    {
        // Waits for a findPublic request before filling the cause, so submitting does not stop at
        // the empty-cause message.
        CApplyTableWnd form(record, ApplyFormMode::New, user);
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestsFor("findPublic").empty(), 20000);
        Settle();
        child<QLineEdit>(&form, "IDC_EDT_AYT_CAUSE")->setText(QStringLiteral("开会"));
        clickButton(&form, "IDC_BTN_AYT_SUBMIT");
        Settle();
    }
    {
        CApproTableWnd form(record, user);
        form.show();
        Settle();
        clickButton(&form, "IDC_BTN_AOT_SUBMIT");
        Settle();
    }
    {
        CDispatchTableWnd form(record, user);
        form.show();
        // The dispatch form is submitted only after its backNumber request has reached the server.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestsFor("backNumber").empty(), 20000);
        Settle();
        clickButton(&form, "IDC_BTN_DT_SUBMIT");
        Settle();
    }
}

void TestHostile::pagesKeepRunning()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, refusal);
    answerAll(reply);

    CurrentUser user;
    {
        CLoginWnd login(user, m_store);
        typeLogin(login);
        auto *button = child<QPushButton>(&login, "IDC_BTN_LG_LOGIN");
        button->click();
        // Either outcome ends the wait: the login was accepted, or it failed and the button came
        // back.
        QTRY_VERIFY_WITH_TIMEOUT(login.result() == QDialog::Accepted || button->isEnabled(), 20000);
    }
    // Whatever the login made of it, the pages talk to the same server.
    user.SetServer(QString::fromStdString(m_server.host()));
    runPages(user);

    for (const QString &box : m_boxes->texts()) {
        // Failure messages show only the first 200 characters, since a box can hold megabytes.
        if (!kUsualMessages.contains(box) && box != refusal && !box.isEmpty())
            QFAIL(qPrintable(QStringLiteral("unexpected box: ") + box.left(200)));
    }

    // Still running: an honest reply is read as usual.
    answerAll(R"({"backState":true,"emp":[{"appid":1,"appstateName":"待审批","appCause":"培训"}]})");
    CMyListMenuWnd page(user);
    QSignalSpy finished(&page, &CMyListMenuWnd::loadFinished);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
    QCOMPARE(page.model()->rowCount(), 1);
    QCOMPARE(page.model()->index(0, ApplicationListModel::Cause).data().toString(), QStringLiteral("培训"));
}

void TestHostile::serverTextIsPlainText()
{
    QByteArray markup = kMarkup;
    markup.replace('"', "\\\"");
    answerAll(R"({"backState":false,"result":")" + markup + R"("})");
    // Resetting the recorder lets the real message box appear, so its text format can be checked.
    m_boxes.reset(); // the real box this time

    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer closer;
    closer.setInterval(10);
    // Every 10 ms, looks for the client's own modal box by object name, notes its format and text,
    // and accepts it so the login can go on.
    connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String("AutopoolMessageBox"))
            return;
        format = box->textFormat();
        shown = box->text();
        box->accept();
    });
    closer.start();

    CurrentUser user;
    CLoginWnd login(user, m_store);
    typeLogin(login);
    child<QPushButton>(&login, "IDC_BTN_LG_LOGIN")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown, QString::fromUtf8(kMarkup), 20000);
    QCOMPARE(format, Qt::PlainText);

    // The approval chain the login reply gave is shown as it is, too.
    m_boxes = std::make_unique<MessageRecorder>();
    answerAll(R"({"backState":true,"emp":[]})");
    Json::Value reply(Json::objectValue);
    // The chain arrives as the flows field of a login reply, filled straight into the user.
    reply["flows"] = kMarkup.toStdString();
    user.FillFromLogin(reply);
    user.SetServer(QString::fromStdString(m_server.host()));
    ApplicationRecord record = MakeRecord();
    CApplyTableWnd apply(record, ApplyFormMode::New, user);
    CApproTableWnd approve(record, user);
    CDispatchTableWnd dispatch(record, user);
    for (const QLabel *chain :
        {child<QLabel>(&apply, "IDC_STA_AYT_FLOWCHART"), child<QLabel>(&approve, "IDC_STA_AOT_FLOWCHART"),
            child<QLabel>(&dispatch, "IDC_STA_DT_FLOWCHART")}) {
        // Each form's chain label must show the markup as its literal text, with plain-text
        // format.
        QTRY_COMPARE(chain->text(), QString::fromUtf8(kMarkup));
        QCOMPARE(chain->textFormat(), Qt::PlainText);
    }
    Settle();
}

AUTOPOOL_GUI_TEST_MAIN(TestHostile)
#include "tst_hostile.moc"
