// Request bodies: the styled layout, byte for byte, and the safe readers.
#include "net/JsonRead.h"
#include "net/StyledJson.h"

#include <json/writer.h>

#include <QRandomGenerator>
#include <QtTest/QTest>

#include <climits>

// Compares net::WriteStyled with jsoncpp's StyledWriter and checks the json readers and the
// depth-bounded parser.
class TestStyledJson : public QObject {
    Q_OBJECT

private slots:
    void matchesLibraryOnGeneratedValues();
    void layouts_data();
    void layouts();
    void chineseTextStaysRaw();
    void readersNeverThrow_data();
    void readersNeverThrow();
    void parseBoundsNesting_data();
    void parseBoundsNesting();
};

namespace {

// Makes 1 to 11 characters, since bounded's upper limit is exclusive; sizeof chars - 1 leaves out
// the terminating null. Repeated keys overwrite, so an object may get fewer members than drawn.
std::string randomKey(QRandomGenerator &rng)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_0123456789";
    std::string s;
    const int n = rng.bounded(1, 12);
    for (int i = 0; i < n; ++i)
        s += chars[rng.bounded(int(sizeof chars - 1))];
    return s;
}

// Makes up to 29 characters: about 5% control characters 1 to 31 and 5% quote, backslash or slash,
// the rest printable ASCII. There is never NUL or non-ASCII, so escaping is what gets exercised.
std::string randomText(QRandomGenerator &rng)
{
    std::string s;
    const int n = rng.bounded(0, 30);
    for (int i = 0; i < n; ++i) {
        const int pick = rng.bounded(100);
        if (pick < 5)
            s += char(rng.bounded(1, 32)); // control characters
        else if (pick < 10)
            s += "\"\\/"[rng.bounded(3)];
        else
            s += char(rng.bounded(32, 127));
    }
    return s;
}

// Below depth 4 all nine cases can be drawn. From depth 4 only the six scalar cases can, which
// ends the nesting. Arrays come twice as often as objects, and half of them may hold up to 39
// items.
Json::Value randomValue(QRandomGenerator &rng, int depth)
{
    switch (rng.bounded(depth > 3 ? 6 : 9)) {
    case 0: return Json::Value();
    case 1: return Json::Value(rng.bounded(2) == 1);
    case 2: return Json::Value(int(rng.generate()));
    case 3: return Json::Value(Json::UInt64(rng.generate64()));
    case 4: return Json::Value(rng.generateDouble() * 1e6 - 5e5);
    case 5: return Json::Value(randomText(rng));
    case 6:
    case 7: {
        Json::Value a(Json::arrayValue);
        const int n = rng.bounded(0, rng.bounded(2) ? 6 : 40);
        for (int i = 0; i < n; ++i)
            a.append(randomValue(rng, depth + 1));
        return a;
    }
    default: {
        Json::Value o(Json::objectValue);
        const int n = rng.bounded(0, 8);
        for (int i = 0; i < n; ++i)
            o[randomKey(rng)] = randomValue(rng, depth + 1);
        return o;
    }
    }
}

} // namespace

void TestStyledJson::matchesLibraryOnGeneratedValues()
{
    // A fixed seed gives the same 3000 values on every run, so a reported index reproduces the
    // failing value.
    QRandomGenerator rng(20151101);
    Json::StyledWriter library;
    for (int i = 0; i < 3000; ++i) {
        const Json::Value v = randomValue(rng, 0);
        const std::string ours = net::WriteStyled(v);
        const std::string theirs = library.write(v);
        if (ours != theirs)
            QFAIL(qPrintable(QStringLiteral("value %1 differs:\n%2\n---\n%3")
                                 .arg(i)
                                 .arg(QString::fromStdString(ours), QString::fromStdString(theirs))));
    }
}

// Short arrays of scalars stay on one line with spaces inside the brackets; an array holding an
// object, or with long items, gets one item per line. Quote, backslash, newline and control
// characters are escaped; the slash is not.
void TestStyledJson::layouts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("styled");
    QTest::newRow("empty object") << QByteArray("{}") << QByteArray("{}\n");
    QTest::newRow("short array one line")
        << QByteArray(R"({"ids":[1,2,3]})") << QByteArray("{\n   \"ids\" : [ 1, 2, 3 ]\n}\n");
    QTest::newRow("array of objects")
        << QByteArray(R"([{"gpsid":1}])") << QByteArray("[\n   {\n      \"gpsid\" : 1\n   }\n]\n");
    QTest::newRow("long array one per line")
        << QByteArray(R"(["aaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbb","cccccccccccccccccccc","dddd"])")
        << QByteArray("[\n   \"aaaaaaaaaaaaaaaaaaaa\",\n   \"bbbbbbbbbbbbbbbbbbbb\",\n"
                      "   \"cccccccccccccccccccc\",\n   \"dddd\"\n]\n");
    QTest::newRow("escapes") << QByteArray(R"({"t":"a\"b\\c\n\u0001/"})")
                             << QByteArray("{\n   \"t\" : \"a\\\"b\\\\c\\n\\u0001/\"\n}\n");
}

void TestStyledJson::layouts()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, styled);
    Json::Value v;
    QVERIFY(net::json::Parse(json.toStdString(), v));
    QCOMPARE(QByteArray::fromStdString(net::WriteStyled(v)), styled);
}

// Non-ASCII text is written as raw UTF-8 bytes, not as escape sequences.
void TestStyledJson::chineseTextStaysRaw()
{
    Json::Value v(Json::objectValue);
    v["appUser"] = "张三";
    QCOMPARE(
        QString::fromStdString(net::WriteStyled(v)), QStringLiteral("{\n   \"appUser\" : \"张三\"\n}\n"));
}

// Int gives 0 for absent, null, text, array, and a value past int range such as 4294967296; it
// truncates 3.9 to 3 and reads true as 1. Text returns only string values. Truth is false for
// absent, null, empty text, empty object and any non-object root.
void TestStyledJson::readersNeverThrow_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<QString>("asText");
    QTest::addColumn<bool>("truth");
    QTest::newRow("absent") << QByteArray(R"({})") << 0 << QString() << false;
    QTest::newRow("null") << QByteArray(R"({"v":null})") << 0 << QString() << false;
    QTest::newRow("int") << QByteArray(R"({"v":-7})") << -7 << QString() << true;
    QTest::newRow("fraction truncated") << QByteArray(R"({"v":3.9})") << 3 << QString() << true;
    QTest::newRow("too large") << QByteArray(R"({"v":4294967296})") << 0 << QString() << true;
    QTest::newRow("true") << QByteArray(R"({"v":true})") << 1 << QString() << true;
    QTest::newRow("text") << QByteArray(R"({"v":"12"})") << 0 << QStringLiteral("12") << true;
    QTest::newRow("empty text") << QByteArray(R"({"v":""})") << 0 << QString() << false;
    QTest::newRow("array") << QByteArray(R"({"v":[1]})") << 0 << QString() << true;
    QTest::newRow("empty object") << QByteArray(R"({"v":{}})") << 0 << QString() << false;
    QTest::newRow("root is array") << QByteArray(R"([1])") << 0 << QString() << false;
    QTest::newRow("root is text") << QByteArray(R"("v")") << 0 << QString() << false;
}

void TestStyledJson::readersNeverThrow()
{
    QFETCH(QByteArray, json);
    QFETCH(int, asInt);
    QFETCH(QString, asText);
    QFETCH(bool, truth);
    Json::Value root;
    QVERIFY(net::json::Parse(json.toStdString(), root));
    QCOMPARE(net::json::Int(root, "v"), asInt);
    QCOMPARE(QString::fromStdString(net::json::Text(root, "v")), asText);
    QCOMPARE(net::json::Truth(root, "v"), truth);
}

// nested(n, open, close) writes n openers then n closers, and an empty closer leaves the input
// unclosed. One level past kMaxDepth fails for arrays and objects alike, as does unclosed deep
// input at any length tried.
void TestStyledJson::parseBoundsNesting_data()
{
    const auto nested = [](int depth, const std::string &open, const std::string &close) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open;
        for (int i = 0; i < depth; ++i)
            s += close;
        return QByteArray::fromStdString(s);
    };
    const int max = net::json::kMaxDepth;
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("parses");
    QTest::newRow("arrays at the limit") << nested(max, "[", "]") << true;
    QTest::newRow("arrays past the limit") << nested(max + 1, "[", "]") << false;
    QTest::newRow("objects past the limit") << nested(max + 1, "{\"a\":", "}") << false;
    QTest::newRow("1000 open brackets") << QByteArray(1000, '[') << false;
    QTest::newRow("100000 open brackets") << QByteArray(100000, '[') << false;
    QTest::newRow("100000 open braces") << nested(50000, "{\"a\":", "") << false;
    // Brackets inside a string or comment don't count as nesting; this string ends in an escaped
    // quote, so the parser must skip escapes to find its end.
    QTest::newRow("brackets inside a string") << "{\"v\":\"" + QByteArray(5000, '[') + "\\\"\"}" << true;
    QTest::newRow("brackets inside comments")
        << "// " + QByteArray(5000, '[') + "\n/* " + QByteArray(5000, '{') + " */ [1]" << true;
    QTest::newRow("unterminated string") << QByteArray("[\"") + QByteArray(5000, '[') << false;
    // The reader takes an open comment to the end as a comment.
    QTest::newRow("deep brackets in an open comment") << "[1] /* " + QByteArray(5000, '[') << true;
}

void TestStyledJson::parseBoundsNesting()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, parses);
    // Root starts as 7 so a failed parse must visibly reset it to null rather than keep the old
    // value.
    Json::Value root(7);
    QCOMPARE(net::json::Parse(json.toStdString(), root), parses);
    if (!parses)
        QVERIFY(root.isNull());
}

QTEST_GUILESS_MAIN(TestStyledJson)
#include "tst_styledjson.moc"
