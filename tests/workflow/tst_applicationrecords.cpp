// Application records: initial values, reading a batch from the server, the
// timestamp rules and the block the forms send back.
#include "Makers.h"
#include "net/ActionClient.h"
#include "workflow/ApplicationBlock.h"
#include "workflow/ApplicationRecords.h"
#include "workflow/Timestamps.h"

#include <QtTest/QTest>

// Registers std::string as a Qt metatype so the data tables below can declare std::string columns
// and hand raw server text to the code under test.
Q_DECLARE_METATYPE(std::string)

class TestApplicationRecords : public QObject {
    Q_OBJECT

private slots:
    void resetRestoresInitialValues();
    void millisText_data();
    void millisText();
    void localTime_data();
    void localTime();
    void parseBatch_data();
    void parseBatch();
    void parseReadsEveryMember();
    void parseReadsMissingAndMistypedMembersAsZeroOrEmpty();
    void trailAndWithdrawalAreReadWhereTheServerSendsThem_data();
    void trailAndWithdrawalAreReadWhereTheServerSendsThem();
    void equalTextsShareOneCopyAlsoAfterCompaction();
    void blockIsWrittenWithItsTypes();
};

namespace {

// MakeRecord() on its way, with a quote in its cause.
ApplicationRecord filled()
{
    // parseReadsEveryMember compares a parsed record against this one, so its JSON has to carry
    // MakeRecord's values plus the three set here; the quoted cause also checks that quotes
    // survive parsing and writing.
    ApplicationRecord r = MakeRecord();
    r.appstate = 2;
    r.appstateName = QStringLiteral("审批中");
    r.appCause = QStringLiteral("开会 \"急\"");
    return r;
}

// Keeps list order, so a comparison of the result checks which records survived and also that
// their order was kept.
QList<int> ids(const ApplicationList &records)
{
    QList<int> out;
    for (const ApplicationRecord &r : records)
        out << r.appid;
    return out;
}

} // namespace

void TestApplicationRecords::resetRestoresInitialValues()
{
    ApplicationRecord r = filled();
    // Every member has been changed from a new record's value, so each check below proves that
    // reset() sets that member again rather than leaving it alone.
    r.reset();
    QCOMPARE(r.appid, -1);
    QCOMPARE(r.appstartDate, -1);
    QCOMPARE(r.appendDate, -1);
    QCOMPARE(r.mpoid, 0);
    QCOMPARE(r.appstate, 0);
    // Every text member is listed, so a text member that reset() leaves as it was fails here.
    for (const QString *text :
        {&r.appUser, &r.appstateName, &r.appDate, &r.appCause, &r.appdisMentName, &r.appcarTypeName,
            &r.appdestinationName, &r.appstartMileage, &r.appendMileage, &r.appAccomUser, &r.appotherDesc})
        QVERIFY(text->isEmpty());
}

void TestApplicationRecords::millisText_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("seconds");
    // Each row gives the millisecond text and the whole seconds expected from it; the rows pin a
    // strtoll-like reading: leading blanks, an optional sign, digits up to the first non-digit,
    // division toward zero, then a cut to 32 bits.
    QTest::newRow("2015-01-01 00:00 UTC") << std::string("1420070400000") << 1420070400;
    QTest::newRow("fraction dropped") << std::string("1420070400999") << 1420070400;
    QTest::newRow("empty") << std::string() << 0;
    QTest::newRow("no digits") << std::string("abc") << 0;
    QTest::newRow("blanks and plus") << std::string(" \t\n+2500") << 2;
    QTest::newRow("digits end the number") << std::string("3999ms 7") << 3;
    QTest::newRow("blank after sign stops") << std::string("- 5000") << 0;
    QTest::newRow("negative toward zero") << std::string("-1999") << -1;
    QTest::newRow("small negative") << std::string("-999") << 0;
    QTest::newRow("largest second") << std::string("2147483647999") << 2147483647;
    // 2147483648000 ms is 2147483648 s, one past INT32_MAX, so keeping only 32 bits gives
    // INT32_MIN.
    QTest::newRow("past 2038 wraps in 32 bits") << std::string("2147483648000") << int(INT32_MIN);
    QTest::newRow("2^32 seconds wraps to 0") << std::string("4294967296000") << 0;
    // The expected value is LLONG_MAX / 1000 = 9223372036854775 with only its low 32 bits kept:
    // 9223372036854775 mod 2^32 = 2783138807, which as a signed int is -1511828489.
    QTest::newRow("too long saturates") << std::string("99999999999999999999999") << -1511828489;
    // Division toward zero makes LLONG_MIN / 1000 equal -9223372036854775; its low 32 bits give
    // the opposite of the row above, 1511828489.
    QTest::newRow("too long negative saturates") << std::string("-99999999999999999999999") << 1511828489;
}

void TestApplicationRecords::millisText()
{
    QFETCH(std::string, text);
    QFETCH(int, seconds);
    QCOMPARE(timestamps::FromMillisText(text), seconds);
}

// Tests run in the UTC+8 zone (Asia/Shanghai).
void TestApplicationRecords::localTime_data()
{
    // Each row gives epoch seconds and the local text expected for them; the times come out eight
    // hours after UTC.
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("2015-01-01 00:00 UTC") << 1420070400 << QStringLiteral("2015-01-01 08:00:00");
    QTest::newRow("epoch") << 0 << QStringLiteral("1970-01-01 08:00:00");
    QTest::newRow("single digits padded") << 1420167845 << QStringLiteral("2015-01-02 11:04:05");
    // INT32_MAX is 2038-01-19 03:14:07 UTC, which is 11:14:07 at UTC+8.
    QTest::newRow("last 32-bit second") << int(INT32_MAX) << QStringLiteral("2038-01-19 11:14:07");
    // Negative seconds give an empty string, while 0 is formatted as the epoch, so an unset time
    // (-1) shows nothing but a zero time shows 1970.
    QTest::newRow("not set") << -1 << QString();
    QTest::newRow("before 1970") << int(INT32_MIN) << QString();
}

void TestApplicationRecords::localTime()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(timestamps::FormatLocalTime(seconds), text);
}

void TestApplicationRecords::parseBatch_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QList<int>>("appids"); // the list afterwards
    QTest::addColumn<QStringList>("messages");
    // parseBatch puts records 100 and 200 in the list before parsing, so a row that expects this
    // list says the list was left unchanged.
    const QList<int> before {100, 200};
    const QStringList none;
    // Empty text leaves the list as it was and shows no message, while text that fails to parse
    // also leaves it but returns the format error.
    QTest::newRow("empty text keeps the list") << std::string() << before << none;
    QTest::newRow("not JSON keeps the list")
        << std::string("[{\"appid\":1}") << before << QStringList {QStringLiteral("接受服务器数据格式错误!")};
    QTest::newRow("empty array empties") << std::string("[]") << QList<int> {} << none;
    // Only objects that carry at least one member become records; the empty object, scalars, null
    // and arrays are dropped and the rest keep their order.
    QTest::newRow("elements without members skipped, order kept")
        << std::string(R"([{"appid":3}, {}, 7, "x", null, [], [1], {"appid":1}, {"appid":2}])")
        << QList<int> {3, 1, 2} << none;
    // Comments in the reply do not make it fail to parse.
    QTest::newRow("comments allowed")
        << std::string("// list\n[{\"appid\":5} /* one */]") << QList<int> {5} << none;
    // Valid JSON whose top level is not an array still replaces the old list, leaving it empty
    // with no message.
    QTest::newRow("object at the top yields nothing")
        << std::string(R"({"appid":9})") << QList<int> {} << none;
    QTest::newRow("number at the top yields nothing") << std::string("42") << QList<int> {} << none;
    QTest::newRow("null at the top yields nothing") << std::string("null") << QList<int> {} << none;
}

void TestApplicationRecords::parseBatch()
{
    QFETCH(std::string, text);
    QFETCH(QList<int>, appids);
    QFETCH(QStringList, messages);
    ApplicationList records;
    ApplicationRecord r;
    r.appid = 100;
    records << r;
    r.appid = 200;
    records << r;
    // The returned list holds the messages to show; an empty list means the text was either read
    // or ignored without error.
    QCOMPARE(ParseApplicationRecords(text, records), messages);
    QCOMPARE(ids(records), appids);
}

void TestApplicationRecords::parseReadsEveryMember()
{
    // Starts and ends come as millisecond strings; the 123 ms in appendDate must be dropped, and
    // the unknown member is ignored.
    const std::string text = R"([{
        "appid": 41, "mpoid": 9, "appUser": "王五", "appstate": 2, "appstateName": "审批中",
        "appDate": "2015-01-01 09:30:00", "appCause": "开会 \"急\"", "appdisMentName": "财务科",
        "appcarTypeName": "商务车", "appdestinationName": "机场",
        "appstartDate": "1420070400000", "appendDate": "1420084800123",
        "appstartMileage": "1200", "appendMileage": "1288", "appAccomUser": "李四",
        "appotherDesc": "带材料", "unknown": [1, 2]
    }])";
    ApplicationList records;
    QVERIFY(ParseApplicationRecords(text, records).isEmpty());
    QCOMPARE(records.size(), 1);
    const ApplicationRecord &got = records.first();
    const ApplicationRecord want = filled();
    QCOMPARE(got.appid, want.appid);
    QCOMPARE(got.mpoid, want.mpoid);
    QCOMPARE(got.appUser, want.appUser);
    QCOMPARE(got.appstate, want.appstate);
    QCOMPARE(got.appstateName, want.appstateName);
    QCOMPARE(got.appDate, want.appDate);
    QCOMPARE(got.appCause, want.appCause);
    QCOMPARE(got.appdisMentName, want.appdisMentName);
    QCOMPARE(got.appcarTypeName, want.appcarTypeName);
    QCOMPARE(got.appdestinationName, want.appdestinationName);
    QCOMPARE(got.appstartDate, want.appstartDate);
    QCOMPARE(got.appendDate, want.appendDate);
    QCOMPARE(got.appstartMileage, want.appstartMileage);
    QCOMPARE(got.appendMileage, want.appendMileage);
    QCOMPARE(got.appAccomUser, want.appAccomUser);
    QCOMPARE(got.appotherDesc, want.appotherDesc);
    // 1420070400000 ms is 1420070400 s, 2015-01-01 00:00 UTC, so the stored start shows as 08:00
    // local.
    QCOMPARE(timestamps::FormatLocalTime(got.appstartDate), QStringLiteral("2015-01-01 08:00:00"));
}

void TestApplicationRecords::trailAndWithdrawalAreReadWhereTheServerSendsThem_data()
{
    QTest::addColumn<std::string>("members");
    // Each trail row joins one step's position, approver, decision, remark and formatted date with
    // spaces.
    QTest::addColumn<QStringList>("trail"); // "null": no trail sent
    QTest::addColumn<int>("withdrawal");
    QTest::addColumn<bool>("dispatched");

    // The single "null" entry stands for a record whose trail is unset, which is different from an
    // empty trail.
    const QStringList none {QStringLiteral("null")};
    QTest::newRow("server without them") << std::string() << none << int(Withdrawal::NotOffered) << false;
    // The 7 in the array is skipped; the second step has no desc or date, so its remark is empty
    // (hence two spaces) and its date reads 0, shown as the epoch.
    QTest::newRow("waiting, with its decisions")
        << std::string(R"(,"canWithdraw":true,"approvals":[
            {"poName":"科长","userName":"李四","result":"自动跳过","desc":"唯一人选","date":"1420071000000"},
            7, {"poName":"处长","userName":"赵六","result":"同意"}])")
        << QStringList {QStringLiteral("科长 李四 自动跳过 唯一人选 2015-01-01 08:10:00"),
               QStringLiteral("处长 赵六 同意  1970-01-01 08:00:00")}
        << int(Withdrawal::Allowed) << false;
    QTest::newRow("no decisions yet") << std::string(R"(,"canWithdraw":true,"approvals":[])") << QStringList()
                                      << int(Withdrawal::Allowed) << false;
    QTest::newRow("dispatched") << std::string(R"(,"canWithdraw":false,"disNumber":"京A1","approvals":[
            {"poName":"科长","userName":"李四","result":"同意","desc":"","date":"1420071000000"}])")
                                << QStringList {QStringLiteral("科长 李四 同意  2015-01-01 08:10:00")}
                                << int(Withdrawal::NotAllowed) << true;
    // canWithdraw of the wrong type still reads as Allowed, and approvals given as an object
    // instead of an array leaves the trail unset.
    QTest::newRow("mistyped") << std::string(R"(,"canWithdraw":"x","approvals":{"poName":"科长"})") << none
                              << int(Withdrawal::Allowed) << false;
}

void TestApplicationRecords::trailAndWithdrawalAreReadWhereTheServerSendsThem()
{
    QFETCH(std::string, members);
    QFETCH(QStringList, trail);
    QFETCH(int, withdrawal);
    QFETCH(bool, dispatched);

    ApplicationList records;
    // Each row's members are appended after appid inside a one-element array, so an empty members
    // string is a record from a server that sends none of them.
    QVERIFY(ParseApplicationRecords(R"([{"appid":41)" + members + "}]", records).isEmpty());
    QCOMPARE(records.size(), 1);
    const ApplicationRecord &r = records[0];
    // Stays "null" unless the record has a trail, matching the sentinel in the table.
    QStringList read {QStringLiteral("null")};
    if (r.trail) {
        read.clear();
        for (const ApprovalStep &s : *r.trail)
            read << QStringList {s.position, s.approver, s.decision, s.remark,
                timestamps::FormatLocalTime(s.date)}
                        .join(QLatin1Char(' '));
    }
    QCOMPARE(read, trail);
    QCOMPARE(int(r.withdrawal), withdrawal);
    // Only the row with disNumber expects a dispatched record.
    QCOMPARE(r.isDispatched(), dispatched);
    // The sheet prints the same decisions.
    if (dispatched)
        QCOMPARE(r.dispatch->approvals.size(), r.trail->size());
}

void TestApplicationRecords::equalTextsShareOneCopyAlsoAfterCompaction()
{
    // Two users, two causes and two dates repeat across the three records; the empty appotherDesc
    // checks that an empty text is kept empty.
    const std::string text = R"([
        {"appid": 1, "appUser": "王五", "appCause": "开会", "appDate": "2015-01-01 09:30:00", "appotherDesc": ""},
        {"appid": 2, "appUser": "王五", "appCause": "接人", "appDate": "2015-01-01 09:30:00"},
        {"appid": 3, "appUser": "李四", "appCause": "开会", "appDate": "2015-01-02 10:00:00"}
    ])";
    ApplicationList read;
    QVERIFY(ParseApplicationRecords(text, read).isEmpty());
    // The same checks run on the parsed list and on its compacted copy, so compaction must keep
    // both the values and the sharing.
    for (const ApplicationList &records : {read, CompactApplicationRecords(read)}) {
        QCOMPARE(records.size(), 3);
        QCOMPARE(ids(records), QList<int>({1, 2, 3}));
        QCOMPARE(records[0].appUser, QStringLiteral("王五"));
        QCOMPARE(records[2].appUser, QStringLiteral("李四"));
        QCOMPARE(records[1].appCause, QStringLiteral("接人"));
        QCOMPARE(records[2].appDate, QStringLiteral("2015-01-02 10:00:00"));
        QVERIFY(records[0].appotherDesc.isEmpty());
        // One copy of each distinct text.
        QCOMPARE(records[0].appUser.constData(), records[1].appUser.constData());
        QCOMPARE(records[0].appCause.constData(), records[2].appCause.constData());
        QCOMPARE(records[0].appDate.constData(), records[1].appDate.constData());
        // Different texts must still keep separate buffers.
        QVERIFY(records[0].appUser.constData() != records[2].appUser.constData());
    }
}

void TestApplicationRecords::parseReadsMissingAndMistypedMembersAsZeroOrEmpty()
{
    // The server sends ids and states as numbers and everything else as
    // strings; the wrong type reads as 0 or empty instead of failing the load.
    const std::string text = R"([
        {"appCause": "只有事由"},
        {"appid": "12", "mpoid": 3.9, "appstate": true, "appCause": 5, "appUser": null,
         "appstartDate": 1420070400000, "appendDate": "", "appAccomUser": ["张三"]}
    ])";
    ApplicationList records;
    QVERIFY(ParseApplicationRecords(text, records).isEmpty());
    QCOMPARE(records.size(), 2);

    const ApplicationRecord &sparse = records.at(0);
    // A record read from the server without appid gets 0, while reset() and a new record use -1.
    QCOMPARE(sparse.appid, 0); // not the -1 of a new record
    QCOMPARE(sparse.appCause, QStringLiteral("只有事由"));
    QCOMPARE(sparse.appstartDate, 0);
    QCOMPARE(sparse.appendDate, 0);
    QCOMPARE(timestamps::FormatLocalTime(sparse.appstartDate), QStringLiteral("1970-01-01 08:00:00"));

    const ApplicationRecord &odd = records.at(1);
    // A numeric id sent as a string reads as 0, not as 12.
    QCOMPARE(odd.appid, 0);
    // A fractional number is cut to its integer part, 3.9 to 3.
    QCOMPARE(odd.mpoid, 3);
    // true reads as 1.
    QCOMPARE(odd.appstate, 1);
    QVERIFY(odd.appCause.isEmpty());
    QVERIFY(odd.appUser.isEmpty());
    QVERIFY(odd.appAccomUser.isEmpty());
    // A time sent as a number instead of a string reads as 0, and so does an empty string.
    QCOMPARE(odd.appstartDate, 0);
    QCOMPARE(odd.appendDate, 0);
}

void TestApplicationRecords::blockIsWrittenWithItsTypes()
{
    // The action's own members are written first; WriteApplicationBlock adds the record's block
    // beside them.
    Json::Value members(Json::objectValue);
    members["appid"] = 41; // an action's own member beside the block
    WriteApplicationBlock(filled(), members);
    // body() adds gpsid 12 from the second constructor argument and writes the members with sorted
    // keys, three-space indent and a final newline.
    const std::string body = net::ActionClient("http://127.0.0.1:89/bps/###", 12).body(members);
    // Times go out as integer seconds; state name, mileages and ids stay home.
    QCOMPARE(QString::fromStdString(body),
        QStringLiteral("{\n"
                       "   \"appAccomUser\" : \"李四\",\n"
                       "   \"appCause\" : \"开会 \\\"急\\\"\",\n"
                       "   \"appDate\" : \"2015-01-01 09:30:00\",\n"
                       "   \"appUser\" : \"王五\",\n"
                       "   \"appcarTypeName\" : \"商务车\",\n"
                       "   \"appdestinationName\" : \"机场\",\n"
                       "   \"appdisMentName\" : \"财务科\",\n"
                       "   \"appendDate\" : 1420084800,\n"
                       "   \"appid\" : 41,\n"
                       "   \"appotherDesc\" : \"带材料\",\n"
                       "   \"appstartDate\" : 1420070400,\n"
                       "   \"gpsid\" : 12\n"
                       "}\n"));

    // A new record's unset times go out as -1.
    Json::Value fresh(Json::objectValue);
    // A new record's texts go out as empty strings, and its -1 times go out as integers.
    WriteApplicationBlock(ApplicationRecord(), fresh);
    QVERIFY(fresh["appstartDate"].isInt() && fresh["appendDate"].isInt());
    QCOMPARE(fresh["appstartDate"].asInt(), -1);
    QCOMPARE(fresh["appendDate"].asInt(), -1);
    QVERIFY(fresh["appUser"].isString());
    // The block has exactly ten members: seven texts, appDate and the two times.
    QCOMPARE(fresh.size(), 10u);
}

QTEST_GUILESS_MAIN(TestApplicationRecords)
#include "tst_applicationrecords.moc"
