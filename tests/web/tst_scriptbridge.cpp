// Calling a loaded page's script functions through the bridge.
#include "WebTestMain.h"
#include "web/ScriptBridge.h"

#include <QSignalSpy>
#include <QWebEnginePage>

#include <memory>

namespace {

// Bound, in milliseconds, for each QTRY wait in this file.
constexpr int kTimeoutMs = 20000;

// The page has two script elements, a commented-out function that must be neither callable nor
// listed, a plain variable, a function that throws and one that returns nothing. The base URL set
// with it gives the document an http origin.
const char kPage[] = R"(<html><head><script>
function join4(a, b, c, d) { return [a, b, c, d].join('|'); }
function count() { return arguments.length; }
function echo(s) { return s; }
function nothing() { }
function boom() { throw new Error('broken'); }
/* function retired(x) { return x; } */
var notAFunction = 5;
</script><script>
function answer() { return 42; }
</script></head><body>bridge</body></html>)";

// Filled by the Done callback: arrived tells the waits that the asynchronous reply came, and ok
// and value hold what it carried.
struct Outcome {
    bool arrived = false;
    bool ok = false;
    QVariant value;
};

// Captures out by reference, so out must stay alive until the reply arrives; each test keeps its
// Outcome until after its wait.
ScriptBridge::Done recordInto(Outcome &out)
{
    return [&out](bool ok, const QVariant &value) {
        out.arrived = true;
        out.ok = ok;
        out.value = value;
    };
}

} // namespace

class TestScriptBridge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void callsBeforeDocumentFail();
    void setDocumentRejectsNone();
    void callsWithTextArguments_data();
    void callsWithTextArguments();
    void returnsTheFunctionsValue();
    void failedCalls_data();
    void failedCalls();
    void listsFunctionsOfScriptElements();
    void pageGoneBeforeCall();

private:
    std::unique_ptr<QWebEnginePage> m_page;
};

void TestScriptBridge::initTestCase()
{
    // One page is loaded once and shared by every test; each test builds its own bridge on top of
    // it.
    m_page = std::make_unique<QWebEnginePage>();
    QSignalSpy loaded(m_page.get(), &QWebEnginePage::loadFinished);
    m_page->setHtml(QString::fromUtf8(kPage), QUrl(QStringLiteral("http://bridge.test/")));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, kTimeoutMs);
    // A loadFinished of true confirms the scripts ran before any call is made.
    QVERIFY(loaded.at(0).at(0).toBool());
}

void TestScriptBridge::cleanupTestCase()
{
    m_page.reset();
}

void TestScriptBridge::callsBeforeDocumentFail()
{
    // A bridge with no document fails its calls at once, with lastError set, and the callback
    // never runs.
    ScriptBridge bridge;
    QCOMPARE(bridge.lastError(), QString());
    QCOMPARE(bridge.GetScript(), nullptr);
    Outcome out;
    QVERIFY(!bridge.CallScript(QStringLiteral("answer"), recordInto(out)));
    // Each failed call replaces lastError with a message naming the step that failed.
    QCOMPARE(bridge.lastError(), QStringLiteral("JSCall Error:\nCannot GetScript"));
    QVERIFY(!bridge.GetScriptElements([](const QStringList &) {}));
    QCOMPARE(bridge.lastError(), QStringLiteral("JSCall Error:\nNULL pointer"));
    QVERIFY(!out.arrived);
}

void TestScriptBridge::setDocumentRejectsNone()
{
    ScriptBridge bridge;
    // The page stays owned by m_page; the bridge only refers to it, and GetScript returns that
    // same pointer.
    QVERIFY(bridge.SetDocument(m_page.get()));
    QCOMPARE(bridge.GetScript(), m_page.get());
    // A null document is rejected and also replaces the page set before, so the next call fails.
    QVERIFY(!bridge.SetDocument(nullptr));
    QCOMPARE(bridge.lastError(), QStringLiteral("JSCall Error:\nFailed to get HTML document COM object"));
    QVERIFY(!bridge.CallScript(QStringLiteral("answer")));
}

void TestScriptBridge::callsWithTextArguments_data()
{
    // received is count's arguments.length, a script number read back as a double.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("received");
    QTest::newRow("none") << QStringList() << 0.0;
    QTest::newRow("one") << QStringList {"a"} << 1.0;
    QTest::newRow("four") << QStringList {"a", "b", "c", "d"} << 4.0;
    QTest::newRow("array of six") << QStringList {"1", "2", "3", "4", "5", "6"} << 6.0;
}

void TestScriptBridge::callsWithTextArguments()
{
    QFETCH(QStringList, args);
    QFETCH(double, received);
    ScriptBridge bridge;
    QVERIFY(bridge.SetDocument(m_page.get()));
    Outcome out;
    const QString name = QStringLiteral("count");
    bool started = false;
    // The row size picks the overload: none, one string, four strings, or a whole list. Six
    // arguments go through the list form.
    switch (args.size()) {
    case 0: started = bridge.CallScript(name, recordInto(out)); break;
    case 1: started = bridge.CallScript(name, args[0], recordInto(out)); break;
    case 4: started = bridge.CallScript(name, args[0], args[1], args[2], args[3], recordInto(out)); break;
    default: started = bridge.CallScript(name, args, recordInto(out)); break;
    }
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(out.arrived, kTimeoutMs);
    QVERIFY(out.ok);
    // count returns arguments.length, so the value shows each string arrived as a separate
    // argument.
    QCOMPARE(out.value.toDouble(), received);
}

void TestScriptBridge::returnsTheFunctionsValue()
{
    ScriptBridge bridge;
    QVERIFY(bridge.SetDocument(m_page.get()));

    // Four calls are issued before any wait. Waiting on the last reply and then finding the others
    // already in shows replies arrive in call order.
    Outcome ordered;
    QVERIFY(bridge.CallScript(QStringLiteral("join4"), QStringLiteral("一"), QStringLiteral("two"),
        QStringLiteral("3"), QStringLiteral("四"), recordInto(ordered)));
    // Text that would break out of a quoted literal comes back unchanged.
    const QString tricky = QStringLiteral("it's \"quoted\" \\ </script>\n张三");
    Outcome echoed;
    QVERIFY(bridge.CallScript(QStringLiteral("echo"), tricky, recordInto(echoed)));
    Outcome undefinedValue;
    QVERIFY(bridge.CallScript(QStringLiteral("nothing"), recordInto(undefinedValue)));
    Outcome second;
    QVERIFY(bridge.CallScript(QStringLiteral("answer"), recordInto(second)));

    QTRY_VERIFY_WITH_TIMEOUT(second.arrived, kTimeoutMs);
    QVERIFY(ordered.arrived && echoed.arrived && undefinedValue.arrived);
    QVERIFY(ordered.ok);
    QCOMPARE(ordered.value.toString(), QStringLiteral("一|two|3|四"));
    QVERIFY(echoed.ok);
    QCOMPARE(echoed.value.toString(), tricky);
    QVERIFY(undefinedValue.ok);
    // A function with no return value gives ok with an invalid QVariant, which is distinct from a
    // failed call.
    QVERIFY(!undefinedValue.value.isValid());
    QVERIFY(second.ok);
    QCOMPARE(second.value.toInt(), 42);
    // Successful calls leave lastError empty.
    QCOMPARE(bridge.lastError(), QString());
}

void TestScriptBridge::failedCalls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown function") << "missing"
                                      << "JSCall Error:\nUnknown name.";
    // The commented-out function, the variable and a name holding script text are all reported as
    // unknown names, like a missing function; only the throwing function gives an exception.
    QTest::newRow("commented-out function") << "retired"
                                            << "JSCall Error:\nUnknown name.";
    QTest::newRow("not a function") << "notAFunction"
                                    << "JSCall Error:\nUnknown name.";
    QTest::newRow("function throws") << "boom"
                                     << "JSCall Error:\nException occurred.";
    QTest::newRow("name is script text") << "answer(); boom"
                                         << "JSCall Error:\nUnknown name.";
}

void TestScriptBridge::failedCalls()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    ScriptBridge bridge;
    QVERIFY(bridge.SetDocument(m_page.get()));
    Outcome out;
    // CallScript returns true in every row: the failure is reported later through the callback and
    // lastError.
    QVERIFY(bridge.CallScript(name, QStringLiteral("x"), recordInto(out)));
    QTRY_VERIFY_WITH_TIMEOUT(out.arrived, kTimeoutMs);
    // A failed call gives ok false and an invalid value.
    QVERIFY(!out.ok);
    QVERIFY(!out.value.isValid());
    QCOMPARE(bridge.lastError(), error);
}

void TestScriptBridge::listsFunctionsOfScriptElements()
{
    ScriptBridge bridge;
    QVERIFY(bridge.SetDocument(m_page.get()));
    QStringList scripts;
    bool arrived = false;
    QVERIFY(bridge.GetScriptElements([&](const QStringList &texts) {
        scripts = texts;
        arrived = true;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(arrived, kTimeoutMs);
    // Two script elements, in document order.
    QCOMPARE(scripts.size(), 2);

    QStringList found;
    // text is a copy because ScanScriptFunction consumes what it scans; the inner loop stops on
    // the first empty name.
    for (QString text : scripts) {
        QStringList params;
        for (QString name = ScriptBridge::ScanScriptFunction(text, params); !name.isEmpty();
             name = ScriptBridge::ScanScriptFunction(text, params))
            found << name + '(' + params.join(',') + ')';
    }
    // retired is missing because it sits inside a comment, and notAFunction is not a function
    // declaration.
    QCOMPARE(
        found, (QStringList {"join4(a,b,c,d)", "count()", "echo(s)", "nothing()", "boom()", "answer()"}));
}

void TestScriptBridge::pageGoneBeforeCall()
{
    // The page is owned here so it can be destroyed while the bridge still refers to it.
    auto page = std::make_unique<QWebEnginePage>();
    ScriptBridge bridge;
    QVERIFY(bridge.SetDocument(page.get()));
    page.reset();
    // The bridge notices the page's deletion: GetScript gives null, and calls fail as if no
    // document had been set.
    QCOMPARE(bridge.GetScript(), nullptr);
    QVERIFY(!bridge.CallScript(QStringLiteral("answer")));
    QCOMPARE(bridge.lastError(), QStringLiteral("JSCall Error:\nCannot GetScript"));
}

AUTOPOOL_WEB_TEST_MAIN(TestScriptBridge)
#include "tst_scriptbridge.moc"
