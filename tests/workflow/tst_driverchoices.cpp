// The dispatch form's driver field offers the organisation's drivers, against
// a server that knows "findDrivers" and against one that does not.
#include "FormTestSupport.h"
#include "Makers.h"
#include "PageTest.h"
#include "workflow/CDispatchTableWnd.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QInputMethodEvent>
#include <QLineEdit>

Q_DECLARE_METATYPE(std::string)

namespace {

// Car list answer for "backNumber": one car, busid 4, plate 京B00001, the plate the free-text case
// picks before submitting.
const std::string kCars = R"({"backState":true,"emp":[{"busid":4,"busNumber":"京B00001"}]})";

// Two drivers of one name, one with markup in the name, one without a name.
const std::string kDrivers = R"({"backState":true,"result":[
 {"name":"陈师傅","phone":"13800000001"},{"name":"<b>王</b>师傅","phone":""},
 {"name":"","phone":"13000000000"},{"name":"陈师傅","phone":"13900000002"}]})";

// Reads column 0 of each row of the field's completer model, in model order, so the result is the
// list as offered. A field with no completer gives an empty list.
QStringList Offered(const QLineEdit *driver)
{
    QStringList shown;
    if (QCompleter *c = driver->completer())
        for (int i = 0; i < c->model()->rowCount(); ++i)
            shown << c->model()->index(i, 0).data().toString();
    return shown;
}

// Chinese comes from an input method, committed into the field.
void Type(QLineEdit *field, const QString &text)
{
    // A default input method event with only a commit string inserts that text at the cursor with
    // no preedit, as a committed input method entry would.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // sendEvent delivers at once, so the text is in the field when Type returns.
    QApplication::sendEvent(field, &commit);
}

} // namespace

class TestDriverChoices : public PageTest {
    Q_OBJECT

private slots:
    void driversOffered_data();
    void driversOffered();
    void choosingADriverFillsTheTelephone();
    void dispatchedApplicationAsksNoDrivers();

private:
    // Answers the three actions a dispatch form sends; driversOffered then replaces the
    // "findDrivers" answer for each row.
    void prepare() override;
    std::unique_ptr<CDispatchTableWnd> open();

    // The record each form opens on. prepare resets it, and dispatchedApplicationAsksNoDrivers
    // replaces it with a dispatched one.
    ApplicationRecord m_record;
};

void TestDriverChoices::prepare()
{
    m_replies->set({{"backNumber", kCars}, {"findDrivers", kDrivers}, {"savedispatchinfo", kAccepted}});
    m_user = MakeUser(m_server);
    m_record = MakeRecord();
}

std::unique_ptr<CDispatchTableWnd> TestDriverChoices::open()
{
    auto form = std::make_unique<CDispatchTableWnd>(m_record, m_user);
    form->show();
    // The department combo gaining items shows the opening replies were applied. A timeout only
    // warns, which leaves the comparisons that follow to fail.
    if (!QTest::qWaitFor([&] { return child<QComboBox>(form.get(), "IDC_CMB_DT_DISMENT")->count() > 0; }))
        qWarning("the form was not filled");
    return form;
}

void TestDriverChoices::driversOffered_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QStringList>("offered");

    // Expected from kDrivers: a name with a phone is shown as name, two spaces, phone; an empty
    // phone leaves the name alone, markup kept as plain text; the nameless driver is dropped; both
    // 陈师傅 stay, in reply order.
    QTest::newRow("server with drivers")
        << 200 << kDrivers
        << QStringList {QStringLiteral("陈师傅  13800000001"), QStringLiteral("<b>王</b>师傅"),
               QStringLiteral("陈师傅  13900000002")};
    // An older server answers the action as unknown; the form is as it always was.
    QTest::newRow("unknown action") << 404 << std::string(R"({"backState":false,"result":"未知的操作"})")
                                    << QStringList();
    // An empty list, a refusal, a body that is not JSON and an empty body each offer nothing, as
    // the unknown action does.
    QTest::newRow("no drivers") << 200 << std::string(R"({"backState":true,"result":[]})") << QStringList();
    QTest::newRow("refused") << 200 << std::string(R"({"backState":false,"result":"只有调度员才能派车"})")
                             << QStringList();
    QTest::newRow("not json") << 200 << std::string("<html>") << QStringList();
    QTest::newRow("empty reply") << 200 << std::string() << QStringList();
}

void TestDriverChoices::driversOffered()
{
    QFETCH(int, status);
    QFETCH(std::string, reply);
    QFETCH(QStringList, offered);

    // Only "findDrivers" takes the row's status and body; the other actions keep prepare's
    // answers.
    m_replies->set("findDrivers", WithStatus(status, reply));
    auto form = open();
    auto *driver = child<QLineEdit>(form.get(), "IDC_EDT_DT_DRIVER");
    QCOMPARE(Offered(driver), offered);
    // A completer is attached exactly when there is something to offer.
    QCOMPARE(driver->completer() != nullptr, !offered.isEmpty());
    // One "findDrivers" request, carrying only gpsid 12, in the styled text the server received.
    QCOMPARE(Bodies(m_server, "findDrivers"), std::vector<std::string> {"{\n   \"gpsid\" : 12\n}\n"});
    // No row shows a box, so drivers that cannot be had are passed over silently.
    QVERIFY(m_boxes->texts().isEmpty());

    // Free text goes out as typed, on the wire as before.
    auto *car = child<QComboBox>(form.get(), "IDC_CMB_DT_CARNUM");
    // The car is chosen by its text, so the index does not depend on the list's order.
    car->setCurrentIndex(car->findText(QStringLiteral("京B00001")));
    // The driver goes in through Type because it is Chinese; the digits of the phone can go in as
    // key clicks.
    Type(driver, QStringLiteral("赵六"));
    QTest::keyClicks(child<QLineEdit>(form.get(), "IDC_EDT_DT_DRIVERTEL"), "13800000000");
    child<QPlainTextEdit>(form.get(), "IDC_EDT_DT_REMATKS")->setPlainText(QStringLiteral("走高速"));
    // "disDate" names the body member that carries the clock, so SubmitAndCheck can allow for it
    // when comparing with DispatchBody.
    SubmitAndCheck(m_server, form.get(), "IDC_BTN_DT_SUBMIT", "savedispatchinfo",
        DispatchBody(QStringLiteral("赵六"), QStringLiteral("13800000000"), QStringLiteral("走高速")),
        "disDate");
    // The two opening requests and the submit, in that order, with nothing more.
    QCOMPARE(Actions(m_server),
        (QStringList {QStringLiteral("backNumber"), QStringLiteral("findDrivers"),
            QStringLiteral("savedispatchinfo")}));
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestDriverChoices::choosingADriverFillsTheTelephone()
{
    auto form = open();
    auto *driver = child<QLineEdit>(form.get(), "IDC_EDT_DT_DRIVER");
    auto *tel = child<QLineEdit>(form.get(), "IDC_EDT_DT_DRIVERTEL");
    // The field gets focus first, as it would have when a user types into it.
    driver->setFocus();
    // "陈" matches the prefix of both 陈师傅 entries but not the one that begins with markup.
    Type(driver, QStringLiteral("陈"));
    QAbstractItemView *popup = driver->completer()->popup();
    // The popup opens after the event is handled, so this waits rather than checking at once.
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->model()->rowCount(), 2);
    // The second 陈师傅, by keyboard.
    QTest::keyClick(popup, Qt::Key_Down);
    // From no current row, the first Down lands on row 0 and this second one on row 1.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    // The offered text carries the phone, but the field keeps only the name and the phone goes to
    // the telephone field.
    QCOMPARE(driver->text(), QStringLiteral("陈师傅"));
    QCOMPARE(tel->text(), QStringLiteral("13900000002"));
}

void TestDriverChoices::dispatchedApplicationAsksNoDrivers()
{
    m_record = MakeRecord();
    auto d = std::make_shared<DispatchDetails>();
    d->carNumber = QStringLiteral("京B00001");
    d->driver = QStringLiteral("陈师傅");
    // Attaching dispatch details makes the record one that has already been dispatched.
    m_record.dispatch = d;
    auto form = open();
    // Settling lets any later opening request go out before the requests are counted.
    Settle();
    // Only the car list is asked for; a dispatched application asks no drivers.
    QCOMPARE(Actions(m_server), QStringList {QStringLiteral("backNumber")});
    QCOMPARE(child<QLineEdit>(form.get(), "IDC_EDT_DT_DRIVER")->completer(), nullptr);
}

QTEST_MAIN(TestDriverChoices)
#include "tst_driverchoices.moc"
