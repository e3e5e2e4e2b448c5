// What the notifications, the export and the dispatch sheet decide without a
// widget: what is new, what was told, the CSV fields and the sheet's text.
#include "workflow/CsvExport.h"
#include "workflow/DispatchSheet.h"
#include "workflow/NotifySettings.h"
#include "workflow/ToldRecord.h"

#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest/QTest>

namespace {

// Sets only id, state text, cause and user, converting the UTF-8 literals. appstate and dispatch
// keep whatever defaults ApplicationRecord gives them, and the cause and user defaults are what
// the notice texts show when a case passes none.
ApplicationRecord app(int id, const char *state, const char *cause = "开会", const char *user = "王五")
{
    ApplicationRecord r;
    r.appid = id;
    r.appstateName = QString::fromUtf8(state);
    r.appCause = QString::fromUtf8(cause);
    r.appUser = QString::fromUtf8(user);
    return r;
}

// A record in state 3 with car, driver and departure time. The text expected for it in
// movedOnBeforeAnyCheckSawItIsToldOnce_data is built from exactly these three fields.
ApplicationRecord dispatched(int id)
{
    ApplicationRecord r = app(id, "已派车");
    r.appstate = 3;
    // The details are held through a shared_ptr, so copies of the returned record point at the
    // same DispatchDetails.
    auto d = std::make_shared<DispatchDetails>();
    d->carNumber = QStringLiteral("京A12345");
    d->driver = QStringLiteral("陈师傅");
    d->date = 1420074000; // 2015-01-01 09:00:00 here
    r.dispatch = d;
    return r;
}

// An application in state code with its state text.
ApplicationRecord inState(int id, int code, const char *state, const char *cause = "开会")
{
    ApplicationRecord r = app(id, state, cause);
    r.appstate = code;
    return r;
}

} // namespace

class TestNotifyCore : public QObject {
    Q_OBJECT

private slots:
    void csvField_data();
    void csvField();
    void newWorkIsToldOnce();
    void stateChangesAreToldOnce();
    void movedOnBeforeAnyCheckSawItIsToldOnce_data();
    void movedOnBeforeAnyCheckSawItIsToldOnce();
    void toldSurvivesARestart();
    void toldFileIsPerUserAndServerAndStaysInItsFolder();
    void unreadableToldFileMeansNothingWasTold();
    void intervalSetting_data();
    void intervalSetting();
    void sheetTextIsPlain();
};

// Each row pairs a raw value with the exact CSV field expected. A value holding a comma, double
// quote, line feed or carriage return is wrapped in double quotes, and one starting with =, +, -
// or @ gets a leading apostrophe.
void TestNotifyCore::csvField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "京A12345"
                           << "京A12345";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    // Each inner quote is doubled and the whole is wrapped: 说"好" becomes 说""好"" and then "说""好""".
    QTest::newRow("quote") << "说\"好\""
                           << "\"说\"\"好\"\"\"";
    QTest::newRow("line feed") << "a\nb"
                               << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    QTest::newRow("formula") << "=1+2"
                             << "'=1+2";
    QTest::newRow("plus") << "+86 139"
                          << "'+86 139";
    QTest::newRow("minus") << "-5"
                           << "'-5";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    // Both rules apply, the apostrophe first: =A1,B1 becomes '=A1,B1, which still holds a comma
    // and so is quoted as "'=A1,B1".
    QTest::newRow("formula with comma") << "=A1,B1"
                                        << "\"'=A1,B1\"";
    // Only the first character counts for the apostrophe, so the minus signs inside a date leave
    // the value as it is.
    QTest::newRow("minus inside") << "2015-01-01 08:00:00"
                                  << "2015-01-01 08:00:00";
}

void TestNotifyCore::csvField()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(csv::Field(text), field);
}

// takeNewWork reports only ids not reported before, and gives an empty result when there are none.
// count is the number of new ones and first is the first of them in list order.
void TestNotifyCore::newWorkIsToldOnce()
{
    ToldRecord told;
    auto first = told.takeNewWork({app(3, "待科长审批", "接人", "张三"), app(5, "待科长审批")});
    QVERIFY(first);
    QCOMPARE(first->count, 2);
    QCOMPARE(first->first.appUser, QStringLiteral("张三"));
    // The text gives the count, then the user and cause of that first new application.
    QCOMPARE(notices::WorkText(*first), QStringLiteral("2个用车申请等待您处理\n张三：接人"));
    // The same ids come back with other state text and still yield nothing, so newness goes by
    // appid alone.
    QVERIFY(!told.takeNewWork({app(3, "待科长审批"), app(5, "待科长审批")}));

    // Only the new one counts; a dispatched one is no work.
    auto second = told.takeNewWork({app(3, "x"), dispatched(4), app(8, "x", "培训", "李四")});
    QVERIFY(second);
    // Id 3 was told already and the dispatched id 4 is skipped, so only id 8 is counted.
    QCOMPARE(second->count, 1);
    QCOMPARE(second->first.appid, 8);
    // WaitingCount ignores what was told: ids 3 and 8 wait and the dispatched 4 does not, giving
    // 2.
    QCOMPARE(WaitingCount({app(3, "x"), dispatched(4), app(8, "x")}), 2);
    // An empty list gives no result rather than a count of zero.
    QVERIFY(!told.takeNewWork({}));
}

void TestNotifyCore::stateChangesAreToldOnce()
{
    ToldRecord told;
    // The first list is where we start from, not a change.
    QVERIFY(told.takeStateChanges({app(3, "待科长审批"), app(4, "待科长审批")}).isEmpty());
    // A new application is no change either.
    QVERIFY(
        told.takeStateChanges({app(3, "待科长审批"), app(4, "待科长审批"), app(9, "待科长审批")}).isEmpty());
    // Only id 3's state text differs from the last list, so it alone is returned.
    const ApplicationList changed = told.takeStateChanges(
        {app(3, "科长不同意：时间冲突", "接人"), app(4, "待科长审批"), app(9, "待科长审批")});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0].appid, 3);
    // Each change reads as the cause in curly quotes, a full-width colon, then the new state text.
    QCOMPARE(notices::StateText(changed), QStringLiteral("“接人”：科长不同意：时间冲突"));
    // Once returned, the new state becomes the baseline and is not reported again.
    QVERIFY(
        told.takeStateChanges({app(3, "科长不同意：时间冲突"), app(4, "待科长审批"), app(9, "待科长审批")})
            .isEmpty());
}

// Application 9 appears only in the later list, so these rows decide what an application never
// seen by an earlier check reports. One already past waiting, or dispatched, is told; one still
// waiting or withdrawn is not.
void TestNotifyCore::movedOnBeforeAnyCheckSawItIsToldOnce_data()
{
    QTest::addColumn<ApplicationList>("later");
    QTest::addColumn<QString>("told"); // empty: nothing

    // Each starts from a first list that holds application 3, still waiting.
    const ApplicationRecord waiting = inState(3, 0, "待科长审批");
    QTest::newRow("decided before the first check after submitting")
        << ApplicationList {waiting, inState(9, 1, "审批中，待处长审批", "接人")}
        << QStringLiteral("“接人”：审批中，待处长审批");
    QTest::newRow("refused while the client was closed")
        << ApplicationList {waiting, inState(9, 4, "科长不同意：时间冲突", "接人")}
        << QStringLiteral("“接人”：科长不同意：时间冲突");
    QTest::newRow("dispatched before any check saw it")
        << ApplicationList {waiting, dispatched(9)}
        << QStringLiteral("“开会”：已派车，京A12345，司机陈师傅，2015-01-01 09:00:00出车");
    QTest::newRow("new and still waiting")
        << ApplicationList {waiting, inState(9, 0, "待处长审批")} << QString();
    // Here the known application 3 itself moves to the withdrawn state, and still nothing is told.
    QTest::newRow("withdrawn by the user") << ApplicationList {inState(3, 5, "已由申请人撤回")} << QString();
    QTest::newRow("new and withdrawn by the user")
        << ApplicationList {waiting, inState(9, 5, "已由申请人撤回")} << QString();
}

void TestNotifyCore::movedOnBeforeAnyCheckSawItIsToldOnce()
{
    QFETCH(ApplicationList, later);
    QFETCH(QString, told);
    // The directory and the told file in it are deleted when dir goes out of scope at the end of
    // each row.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("told.json"));
    {
        ToldRecord first;
        QVERIFY(first.takeStateChanges({inState(3, 0, "待科长审批")}).isEmpty());
        QVERIFY(first.save(path));
    }
    // Also across a restart: what the first check saw is all that is taken
    // silently.
    ToldRecord record;
    record.load(path);
    const ApplicationList changed = record.takeStateChanges(later);
    // StateText is called only on a non-empty list, so a row expecting nothing compares against a
    // null QString.
    QCOMPARE(changed.isEmpty() ? QString() : notices::StateText(changed), told);
    // Running the same list again must report nothing, whatever the first run reported.
    QVERIFY(record.takeStateChanges(later).isEmpty());
}

// Saving keeps both the work already told and the states seen. After loading, id 3 is not new
// work, and id 7, whose first state was only recorded, has its change reported.
void TestNotifyCore::toldSurvivesARestart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("told.json"));
    {
        ToldRecord told;
        told.takeNewWork({app(3, "待科长审批")});
        told.takeStateChanges({app(7, "待科长审批")});
        QVERIFY(told.save(path));
    }
    ToldRecord again;
    again.load(path);
    QVERIFY(!again.takeNewWork({app(3, "待科长审批")}));
    // The state was known before the restart, so its change is told.
    QCOMPARE(again.takeStateChanges({app(7, "审批中，待处长审批")}).size(), 1);
}

void TestNotifyCore::toldFileIsPerUserAndServerAndStaysInItsFolder()
{
    const QString dir = QStringLiteral("/cfg/autopool");
    const QString a = ToldRecord::FilePath(dir, QStringLiteral("127.0.0.1"), 3, QStringLiteral("lisi"));
    QCOMPARE(a, ToldRecord::FilePath(dir, QStringLiteral("127.0.0.1"), 3, QStringLiteral("lisi")));
    // Changing the server or the user id gives another file, so records for different users or
    // servers do not mix.
    QVERIFY(a != ToldRecord::FilePath(dir, QStringLiteral("10.0.0.1"), 3, QStringLiteral("lisi")));
    QVERIFY(a != ToldRecord::FilePath(dir, QStringLiteral("127.0.0.1"), 4, QStringLiteral("lisi")));
    // A server and user name carrying ../ parts, slashes and a NUL character must still yield one
    // plain name directly inside dir.
    const QString odd = ToldRecord::FilePath(dir, QStringLiteral("../../etc"), 1, QStringLiteral("../x/\0y"));
    QVERIFY(odd.startsWith(dir + QLatin1Char('/')));
    QVERIFY(!odd.mid(dir.size() + 1).contains(QLatin1Char('/')));
}

void TestNotifyCore::unreadableToldFileMeansNothingWasTold()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("told.json"));
    // The junk cases are: JSON cut off mid-object, an array where an object is expected, a work
    // entry of the wrong type, and 100000 unclosed brackets.
    for (const QByteArray &junk : {QByteArray("{\"work\":[3],"), QByteArray("[1,2]"),
             QByteArray("{\"work\":\"x\",\"own\":[1]}"), QByteArray(100000, '[')}) {
        // Opening WriteOnly truncates the file, and close() writes it out before load reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(junk);
        f.close();
        ToldRecord told;
        told.load(path);
        // A fresh ToldRecord reporting id 3 as new work shows the load kept nothing, not even the
        // 3 in the cut-off first case. The failure message names the case by its first 20 bytes.
        QVERIFY2(told.takeNewWork({app(3, "x")}), junk.left(20).constData());
    }
}

// The interval defaults to 60 seconds and is raised to at least 15. Both 1 and -60 come out as 15,
// while text that is not a number falls back to 60 instead.
void TestNotifyCore::intervalSetting_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("closeToTray");
    QTest::newRow("no file: one minute, closing ends") << QByteArray() << 60 << false;
    QTest::newRow("chosen") << QByteArray("[Check]\nIntervalSeconds=300\n[Tray]\nCloseToTray=true\n") << 300
                            << true;
    QTest::newRow("too often") << QByteArray("[Check]\nIntervalSeconds=1\n") << 15 << false;
    QTest::newRow("negative") << QByteArray("[Check]\nIntervalSeconds=-60\n") << 15 << false;
    QTest::newRow("not a number") << QByteArray("[Check]\nIntervalSeconds=often\n") << 60 << false;
}

void TestNotifyCore::intervalSetting()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, seconds);
    QFETCH(bool, closeToTray);
    QTemporaryDir dir;
    // With no ini bytes no file is written, so Load sees a folder without notifications.ini.
    if (!ini.isEmpty()) {
        QFile f(dir.filePath(QStringLiteral("notifications.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    // The QFile above has gone out of scope, so the file is closed and complete before Load reads
    // the folder.
    const NotifySettings s = NotifySettings::Load(dir.path());
    QCOMPARE(s.intervalSeconds, seconds);
    QCOMPARE(s.closeToTray, closeToTray);
}

// Markup, an ampersand and a %2 in the cause must come through as literal text once the HTML is
// rendered, along with the car number and the name passed in.
void TestNotifyCore::sheetTextIsPlain()
{
    ApplicationRecord r = dispatched(41);
    r.appCause = QStringLiteral("<img src=x>开会 & %2");
    QTextDocument doc;
    doc.setHtml(dispatchsheet::Html(r, QStringLiteral("赵六")));
    const QString text = doc.toPlainText();
    QVERIFY2(text.contains(QStringLiteral("<img src=x>开会 & %2")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("京A12345")));
    QVERIFY(text.contains(QStringLiteral("赵六")));
}

QTEST_MAIN(TestNotifyCore)
#include "tst_notifycore.moc"
