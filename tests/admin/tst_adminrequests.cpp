// Reading and writing what the administration pages exchange, without widgets.
#include "admin/AdminRequests.h"
#include "net/JsonRead.h"

#include <QtTest/QTest>

using namespace adminrequests;

namespace {
// Lets table rows give replies as text. The parser's result is not checked, and every row passes
// JSON text.
Json::Value Read(const char *text)
{
    Json::Value root;
    net::json::Parse(text, root);
    return root;
}
// Fixture position list: 科长 is id 3, 处长 is 5, 调度员 is 12, and id 14 has no name.
QList<PositionEntry> Positions()
{
    return {{QStringLiteral("3"), QStringLiteral("科长")}, {QStringLiteral("5"), QStringLiteral("处长")},
        {QStringLiteral("12"), QStringLiteral("调度员")}, {QStringLiteral("14"), QString()}};
}
} // namespace

class TestAdminRequests : public QObject {
    Q_OBJECT

private slots:
    void listedNames_data();
    void listedNames();
    void nameProblem_data();
    void nameProblem();
    void readUsers_data();
    void readUsers();
    void positions();
    void stepsFromFlows_data();
    void stepsFromFlows();
    void chain_data();
    void chain();
};

// ListedNames splits every matching entry's name on underscores and returns the pieces reversed.
// It stops at the first empty piece, so "一__二" gives only 一 and "_一" gives nothing. Entries that
// are not objects of the type are skipped, and the reversal runs across entries: "甲_乙" then "丙"
// gives 丙, 乙, 甲.
void TestAdminRequests::listedNames_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("reverse order") << QByteArray(R"([{"type":"mentType","name":"一_二_三"}])")
                                   << QStringList {"三", "二", "一"};
    QTest::newRow("stops at an empty name")
        << QByteArray(R"([{"type":"mentType","name":"一__二"}])") << QStringList {"一"};
    QTest::newRow("leading separator shows nothing")
        << QByteArray(R"([{"type":"mentType","name":"_一"}])") << QStringList();
    QTest::newRow("other types skipped")
        << QByteArray(R"([{"type":"postName","name":"科长"},{"type":"mentType","name":"办公室"}])")
        << QStringList {"办公室"};
    QTest::newRow("only other types")
        << QByteArray(R"([{"type":"postName","name":"科长"}])") << QStringList();
    QTest::newRow("empty array") << QByteArray("[]") << QStringList();
    QTest::newRow("two elements both listed")
        << QByteArray(R"([{"type":"mentType","name":"甲_乙"},{},5,{"type":"mentType","name":"丙"}])")
        << QStringList {"丙", "乙", "甲"};
    QTest::newRow("object, not array") << QByteArray(R"({"type":"mentType","name":"甲"})") << QStringList();
    QTest::newRow("name of the wrong type")
        << QByteArray(R"([{"type":"mentType","name":7}])") << QStringList();
}

void TestAdminRequests::listedNames()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, rows);
    QCOMPARE(ListedNames(Read(reply.constData()), "mentType"), rows);
}

// NameProblem returns an empty string for an acceptable name, and otherwise a message that starts
// with the given label. Names made only of spaces count as empty, and the underscore is refused in
// any position.
void TestAdminRequests::nameProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("plain") << QStringLiteral("车队") << QString();
    QTest::newRow("inner space") << QStringLiteral("车 队") << QString();
    QTest::newRow("empty") << QString() << QStringLiteral("部门名称不能为空");
    QTest::newRow("spaces only") << QStringLiteral("  ") << QStringLiteral("部门名称不能为空");
    QTest::newRow("separator") << QStringLiteral("车_队") << QStringLiteral("部门名称不能包含下划线“_”");
    QTest::newRow("separator alone") << QStringLiteral("_") << QStringLiteral("部门名称不能包含下划线“_”");
}

void TestAdminRequests::nameProblem()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QCOMPARE(NameProblem(name, QStringLiteral("部门名称")), problem);
}

// ReadUsers returns no value unless backState is true and result is an array; an empty array is
// still a successful read. A missing MentName gives an empty department cell.
void TestAdminRequests::readUsers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("in reply order")
        << QByteArray(R"({"backState":true,"result":[{"name":"乙","poName":"科长","MentName":"办公室"},
                          {"name":"甲","poName":"科员"}]})")
        << true << QStringList {"乙", "科长", "办公室", "甲", "科员", ""};
    QTest::newRow("no users") << QByteArray(R"({"backState":true,"result":[]})") << true << QStringList();
    QTest::newRow("refused") << QByteArray(R"({"backState":false,"result":"无权限"})") << false
                             << QStringList();
    QTest::newRow("result missing") << QByteArray(R"({"backState":true})") << false << QStringList();
    QTest::newRow("result is text") << QByteArray(R"({"backState":true,"result":"x"})") << false
                                    << QStringList();
    QTest::newRow("bare array") << QByteArray(R"([1,2])") << false << QStringList();
}

void TestAdminRequests::readUsers()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, read);
    QFETCH(QStringList, cells);
    const auto users = ReadUsers(Read(reply.constData()));
    QCOMPARE(users.has_value(), read);
    QStringList got;
    for (const UserRow &u : users.value_or(QList<UserRow> {}))
        got << u.name << u.poName << u.mentName;
    QCOMPARE(got, cells);
}

// Every array element yields an entry, including the bare 7, so five elements give five entries. A
// non-numeric zid reads as "0" and a missing poName as empty. AllPositionNames joins only the
// non-empty names: 科长, 处长 and 员.
void TestAdminRequests::positions()
{
    const QList<PositionEntry> read = ReadPositions(Read(
        R"([{"zid":3,"poName":"科长"},{"zid":"x","poName":"处长"},{"zid":12},7,{"zid":-4,"poName":"员"}])"));
    QCOMPARE(read.size(), 5);
    QCOMPARE(read[0].zid, QStringLiteral("3"));
    QCOMPARE(read[1].zid, QStringLiteral("0"));
    QCOMPARE(read[3].poName, QString());
    QCOMPARE(read[4].zid, QStringLiteral("-4"));
    QCOMPARE(AllPositionNames(read), QStringLiteral("科长_处长_员"));
    QVERIFY(ReadPositions(Read(R"({"a":1})")).isEmpty());
}

// The count is at least 3 and at most 6. names always has six slots, padded with empty strings.
// Seven flows are cut to six, and an empty middle flow keeps its slot.
void TestAdminRequests::stepsFromFlows_data()
{
    QTest::addColumn<QString>("flows");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("empty") << QString() << 3 << QStringList {"", "", "", "", "", ""};
    QTest::newRow("one") << QStringLiteral("甲") << 3 << QStringList {"甲", "", "", "", "", ""};
    QTest::newRow("three") << QStringLiteral("甲_乙_丙") << 3 << QStringList {"甲", "乙", "丙", "", "", ""};
    QTest::newRow("four") << QStringLiteral("甲_乙_丙_丁") << 4
                          << QStringList {"甲", "乙", "丙", "丁", "", ""};
    QTest::newRow("seven") << QStringLiteral("1_2_3_4_5_6_7") << 6
                           << QStringList {"1", "2", "3", "4", "5", "6"};
    QTest::newRow("empty middle") << QStringLiteral("甲__丙") << 3
                                  << QStringList {"甲", "", "丙", "", "", ""};
}

void TestAdminRequests::stepsFromFlows()
{
    QFETCH(QString, flows);
    QFETCH(int, count);
    QFETCH(QStringList, names);
    const Steps steps = StepsFromFlows(flows);
    QCOMPARE(steps.count, count);
    QCOMPARE(steps.names, names);
}

// BuildChain looks at the first count steps only. It maps each name to its id through the position
// list and joins both with underscores. Empty and unknown names are left out, a repeated position
// is kept each time, and "处长" beyond a count of 3 is ignored.
void TestAdminRequests::chain_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("names");
    QTest::newRow("three") << QStringList {"科长", "处长", "调度员", "", "", ""} << 3
                           << QStringLiteral("3_5_12") << QStringLiteral("科长_处长_调度员");
    QTest::newRow("middle step open") << QStringList {"科长", "", "调度员", "", "", ""} << 3
                                      << QStringLiteral("3_12") << QStringLiteral("科长_调度员");
    QTest::newRow("none chosen") << QStringList {"", "", "", "", "", ""} << 3 << QString() << QString();
    QTest::newRow("unknown name left out") << QStringList {"科长", "局长", "调度员", "", "", ""} << 3
                                           << QStringLiteral("3_12") << QStringLiteral("科长_调度员");
    QTest::newRow("steps beyond the count")
        << QStringList {"科长", "", "", "处长", "", ""} << 3 << QStringLiteral("3") << QStringLiteral("科长");
    QTest::newRow("one chosen of six")
        << QStringList {"科长", "", "", "", "", ""} << 6 << QStringLiteral("3") << QStringLiteral("科长");
    QTest::newRow("same position twice") << QStringList {"处长", "处长", "", "", "", ""} << 3
                                         << QStringLiteral("5_5") << QStringLiteral("处长_处长");
}

void TestAdminRequests::chain()
{
    QFETCH(QStringList, steps);
    QFETCH(int, count);
    QFETCH(QString, ids);
    QFETCH(QString, names);
    const Chain chain = BuildChain(steps, count, Positions());
    QCOMPARE(chain.ids, ids);
    QCOMPARE(chain.names, names);
}

// These tests touch no widgets, so they run without an application object.
QTEST_APPLESS_MAIN(TestAdminRequests)
#include "tst_adminrequests.moc"
