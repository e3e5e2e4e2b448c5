// Rule records, reply readers, holiday text and the binding page's pending
// changes, without any widget.
#include "RuleTestSupport.h"
#include "net/JsonRead.h"
#include "net/StyledJson.h"
#include "rules/BindingChanges.h"
#include "rules/DrivingRule.h"

#include <QtTest/QTest>

// Registers std::string as a Qt metatype for the leadingInt data table.
Q_DECLARE_METATYPE(std::string)

namespace {

// Parses text into a Json::Value and ignores whatever net::json::Parse reports; each reader below
// gets that value as it is.
Json::Value Parse(const std::string &text)
{
    Json::Value v;
    net::json::Parse(text, v);
    return v;
}

// Rule 7 as the server sends it.
DrivingRule Workdays()
{
    // The record that ReadRules must produce from the first element of the readRules input;
    // ruleBodies starts from it too.
    DrivingRule r;
    r.ruleId = 7;
    r.ruleName = QStringLiteral("工作日");
    r.ruleFor = 31;
    r.ruleBeginTime = 8;
    r.ruleEndTime = 18;
    r.ruleScope = 3;
    r.rulePark = 4;
    r.holidays = QStringLiteral("2015/10/01-2015/10/07");
    return r;
}

// Rule 5; vehicles 1 and 2 bound to it, 3 to rule 9, 4 to none.
std::vector<BoundVehicle> Fleet()
{
    // Members are given by position: id, name, two empty text fields, ruleId, then two empty
    // fields. Each id is its row plus one, and pendingChanges relies on that.
    return {{1, QStringLiteral("A123"), {}, {}, 5, {}, {}}, {2, QStringLiteral("B856"), {}, {}, 5, {}, {}},
        {3, QStringLiteral("C888"), {}, {}, 9, {}, {}}, {4, QStringLiteral("D100"), {}, {}, 0, {}, {}}};
}

} // namespace

class TestRuleCore : public QObject {
    Q_OBJECT

private slots:
    void readRules();
    void readListsAndVehicles();
    void leadingInt_data();
    void leadingInt();
    void holidays_data();
    void holidays();
    void saveChecks_data();
    void saveChecks();
    void ruleBodies();
    void pendingChanges_data();
    void pendingChanges();
    void submitBody();
    void acceptedChangesBecomeTheServersState();
    void narrowKeepsPendingChanges();
    void reloadOfTheSameRuleKeepsChanges();
};

void TestRuleCore::readRules()
{
    // The list mixes one complete rule, an empty object, three values that are not objects, one
    // object with members of the wrong types, and one whose name is a nested object.
    const auto rules = rules::ReadRules(Parse(R"([
        {"ruleId":7,"ruleName":"工作日","ruleFor":31,"ruleBeginTime":8,"ruleEndTime":18,
         "ruleScope":3,"rulePark":4,"holidays":"2015/10/01-2015/10/07"},
        {}, 5, "x", [1],
        {"ruleName":"缺省","ruleId":"8","ruleFor":true,"holidays":12},
        {"ruleId":9,"ruleName":{"deep":[[[[1]]]]}}])"));
    QVERIFY(rules);
    // Three records come out: the complete rule, the 缺省 rule and rule 9. The empty object and the
    // non-object elements produce none.
    QCOMPARE(rules->size(), size_t(3));
    QCOMPARE((*rules)[0], Workdays());
    // Missing members read as 0 or empty, so a missing "rulePark" is 0.
    DrivingRule second;
    second.ruleName = QStringLiteral("缺省");
    // A JSON true in ruleFor reads as 1, while the string "8" in ruleId and the number in holidays
    // leave their members at the default.
    second.ruleFor = 1;
    second.rulePark = 0;
    QCOMPARE((*rules)[1], second);
    // A name that is an object reads as an empty name, but the rule is still kept.
    QCOMPARE((*rules)[2].ruleName, QString());
    QVERIFY(rules::ReadRules(Parse("[]"))->empty());
    // An empty list gives a present, empty vector; an envelope object instead of a list gives no
    // value at all.
    QVERIFY(!rules::ReadRules(Parse(R"({"backState":false,"result":"无权限"})")));
}

void TestRuleCore::readListsAndVehicles()
{
    const auto fences = rules::ReadFences(Parse(R"([{"id":3,"name":"市区"},{},{"id":"4","name":"郊区"}])"));
    // The empty object is skipped, and the string id "4" reads as 0 while its name is still taken.
    QCOMPARE(fences, (std::vector<FenceEntry> {{3, QStringLiteral("市区")}, {0, QStringLiteral("郊区")}}));
    // ReadFences returns a plain vector, so input that is not a list gives an empty result rather
    // than a missing one.
    QVERIFY(rules::ReadFences(Parse(R"({"id":3})")).empty());

    // "markId" is decimal text; a number there is not read.
    const auto lots =
        rules::ReadParkingLots(Parse(R"([{"markId":"12","title":"一号"},{"markId":13,"title":"二号"}])"));
    QVERIFY(lots);
    QCOMPARE(*lots, (std::vector<FenceEntry> {{12, QStringLiteral("一号")}, {0, QStringLiteral("二号")}}));
    QVERIFY(!rules::ReadParkingLots(Parse(R"({"markId":"12"})")));

    const auto vehicles = rules::ReadVehicles(
        Parse(R"([{"id":1,"name":"A123","state":"停驶","info":"车库","ruleId":5},[],{"id":2}])"));
    QVERIFY(vehicles);
    QCOMPARE(*vehicles,
        (std::vector<BoundVehicle> {
            {1, QStringLiteral("A123"), QStringLiteral("停驶"), QStringLiteral("车库"), 5, {}, {}},
            {2, {}, {}, {}, 0, {}, {}}}));
    QVERIFY(!rules::ReadVehicles(Parse("true")));
}

void TestRuleCore::leadingInt_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("id") << std::string("57") << 57;
    // Reading stops at the first character that is not a digit, so "57号" gives 57.
    QTest::newRow("digits then text") << std::string("57号") << 57;
    // Leading blanks and a sign are accepted.
    QTest::newRow("blanks and sign") << std::string("  -3") << -3;
    QTest::newRow("no digits") << std::string("添加成功") << 0;
    QTest::newRow("empty") << std::string() << 0;
    // 99999999999 does not fit in an int, so the result is 0 rather than a wrapped value.
    QTest::newRow("overflow") << std::string("99999999999") << 0;
}

void TestRuleCore::leadingInt()
{
    QFETCH(std::string, text);
    QFETCH(int, value);
    QCOMPARE(rules::LeadingInt(text), value);
}

void TestRuleCore::holidays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("periods");
    QTest::addColumn<QString>("joined");
    const QString a = QStringLiteral("2015/10/01-2015/10/07");
    const QString b = QStringLiteral("2016/02/07-2016/02/13");
    QTest::newRow("none") << QString() << QStringList() << QString();
    QTest::newRow("one") << a << QStringList {a} << a;
    QTest::newRow("two") << a + "&" + b << QStringList {a, b} << a + "&" + b;
    // A trailing & adds no empty period, while a leading & and an empty piece between two periods
    // are kept, so those two join back to their text.
    QTest::newRow("trailing &") << a + "&" << QStringList {a} << a;
    QTest::newRow("leading &") << "&" + a << QStringList {QString(), a} << "&" + a;
    QTest::newRow("empty piece") << a + "&&" + b << QStringList {a, QString(), b} << a + "&&" + b;
    // "&" alone splits into one empty period, which joins back to an empty string, not to "&".
    QTest::newRow("only &") << QStringLiteral("&") << QStringList {QString()} << QString();
}

void TestRuleCore::holidays()
{
    QFETCH(QString, text);
    QFETCH(QStringList, periods);
    QFETCH(QString, joined);
    QCOMPARE(rules::SplitHolidays(text), periods);
    QCOMPARE(rules::JoinHolidays(periods), joined);
}

void TestRuleCore::saveChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("refusal");
    const QString n = QStringLiteral("工作日");
    const QString beginBad = QStringLiteral("开始时间不能大于24小于0");
    const QString endBad = QStringLiteral("结束时间不能大于24小于0");
    const QString order = QStringLiteral("开始时间不能大于等于结束时间");
    QTest::newRow("whole day") << n << 0 << 24 << QString();
    // 24 is a valid end hour, so 23 to 24 passes.
    QTest::newRow("one hour") << n << 23 << 24 << QString();
    QTest::newRow("blank name is a name") << QStringLiteral(" ") << 8 << 18 << QString();
    // The name is checked first, so an empty name is reported even though both hours are out of
    // range.
    QTest::newRow("empty name first") << QString() << -1 << 99 << QStringLiteral("规则名称不能为空");
    QTest::newRow("begin below 0") << n << -1 << 8 << beginBad;
    // The begin hour is checked before the end hour, so only the begin refusal shows when both are
    // out of range.
    QTest::newRow("begin above 24, end too") << n << 25 << 30 << beginBad;
    QTest::newRow("end below 0") << n << 0 << -1 << endBad;
    QTest::newRow("end above 24") << n << 8 << 25 << endBad;
    // Equal hours are refused with the same text as begin after end.
    QTest::newRow("begin equals end") << n << 8 << 8 << order;
    QTest::newRow("begin after end") << n << 18 << 8 << order;
}

void TestRuleCore::saveChecks()
{
    QFETCH(QString, name);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QString, refusal);
    // CheckRuleForm gives the refusal text or no value; value_or turns an accepted form into the
    // empty string of the rows that expect no refusal.
    QCOMPARE(rules::CheckRuleForm(name, begin, end).value_or(QString()), refusal);
}

void TestRuleCore::ruleBodies()
{
    DrivingRule rule = Workdays();
    rule.ruleName = QStringLiteral("工作日 \"早\"");
    rule.ruleFor = 4;
    rule.ruleScope = 0;
    rule.rulePark = -1;
    // Modify gives TYPE ModRule. The members come out sorted by key, the quotes in the name are
    // escaped, and ruleScope 0 and rulePark -1 are written as they are.
    QCOMPARE(net::WriteStyled(rules::SaveRuleMembers(rule, rules::SaveType::Modify)), std::string(R"({
   "TYPE" : "ModRule",
   "holidays" : "2015/10/01-2015/10/07",
   "ruleBeginTime" : 8,
   "ruleEndTime" : 18,
   "ruleFor" : 4,
   "ruleId" : 7,
   "ruleName" : "工作日 \"早\"",
   "rulePark" : -1,
   "ruleScope" : 0
}
)"));
    // A delete body holds only TYPE DelRule and the rule id.
    QCOMPARE(net::WriteStyled(rules::DeleteRuleMembers(7)),
        std::string("{\n   \"TYPE\" : \"DelRule\",\n   \"ruleId\" : 7\n}\n"));
}

void TestRuleCore::pendingChanges_data()
{
    // Steps: "+N"/"-N" tick or untick vehicle N's row, "all"/"none" the
    // select-all box. Expected: the pending changes as "N+" or "N-".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<bool>("allTicked");
    QTest::newRow("nothing") << QStringList() << QStringList() << false;
    QTest::newRow("bind one") << QStringList {"+3"} << QStringList {"3+"} << false;
    QTest::newRow("unbind one") << QStringList {"-1"} << QStringList {"1-"} << false;
    QTest::newRow("flip and back") << QStringList {"-1", "+1"} << QStringList() << false;
    QTest::newRow("bind other rule's and back") << QStringList {"+3", "-3"} << QStringList() << false;
    // Pending changes are listed in the order they were made, not in row order.
    QTest::newRow("order of changes")
        << QStringList {"+4", "-2", "+3"} << QStringList {"4+", "2-", "3+"} << false;
    QTest::newRow("tick the rest by hand") << QStringList {"+3", "+4"} << QStringList {"3+", "4+"} << true;
    // "all" binds only the unbound rows 3 and 4; 1 and 2 are already on rule 5 and add nothing.
    QTest::newRow("all binds only the unbound") << QStringList {"all"} << QStringList {"3+", "4+"} << true;
    QTest::newRow("none unbinds only the bound") << QStringList {"none"} << QStringList {"1-", "2-"} << false;
    // "none" after "all" returns 3 and 4 to their server state, which cancels their binds, and
    // adds unbinds for 1 and 2.
    QTest::newRow("all then none") << QStringList {"all", "none"} << QStringList {"1-", "2-"} << false;
    // "-1" leaves 1 unbound, and "all" rebinds it, which cancels that change, so only 3 and 4
    // remain.
    QTest::newRow("flip then all: one change each")
        << QStringList {"-1", "all"} << QStringList {"3+", "4+"} << true;
    QTest::newRow("flip then none") << QStringList {"+3", "none"} << QStringList {"1-", "2-"} << false;
    // Traced: -1 gives [1-]; +3 gives [1-, 3+]; all rebinds 1, which cancels 1-, and binds 4,
    // giving [3+, 4+]; -4 cancels 4+, giving [3+]; -1 gives [3+, 1-].
    QTest::newRow("mixed") << QStringList {"-1", "+3", "all", "-4", "-1"} << QStringList {"3+", "1-"}
                           << false;
}

void TestRuleCore::pendingChanges()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, pending);
    QFETCH(bool, allTicked);
    BindingChanges c;
    c.load(5, Fleet());
    for (const QString &step : steps) {
        if (step == "all" || step == "none") {
            c.setAll(step == "all");
            continue;
        }
        // "+3" names vehicle 3, which sits at row 2, since Fleet's ids are the row plus one.
        const int id = step.mid(1).toInt();
        const size_t row = static_cast<size_t>(id - 1);
        // Before "+N" the box must show unbound and before "-N" bound, so each step is checked to
        // match what the box shows.
        QCOMPARE(c.isBound(row), step[0] == '-'); // a click flips the box as shown
        c.flip(row);
    }
    QStringList got;
    for (const BoundVehicle &v : c.pending())
        got << QString::number(v.id) + (v.ruleId == 5 ? "+" : "-");
    QCOMPARE(got, pending);
    QCOMPARE(c.hasPending(), !pending.isEmpty());
    // Select-all follows the rows: it is on only when every row ends bound.
    QCOMPARE(c.allBound(), allTicked);
}

void TestRuleCore::submitBody()
{
    BindingChanges c;
    c.load(5, Fleet());
    c.flip(2); // bind C888, bound to rule 9 until now
    // submitMembers writes its argument, 12, as gpsid in each entry.
    QCOMPARE(net::WriteStyled(c.submitMembers(12)), kBindC888);
    // Unticking C888 again cancels its bind, so add becomes null and del holds only A123.
    c.flip(2);
    c.flip(0);
    QCOMPARE(net::WriteStyled(c.submitMembers(12)), std::string(R"({
   "add" : null,
   "del" : [
      {
         "gpsid" : 12,
         "ruleId" : 5,
         "vehId" : 1,
         "vehNum" : "A123"
      }
   ]
}
)"));
}

void TestRuleCore::acceptedChangesBecomeTheServersState()
{
    BindingChanges c;
    c.load(5, Fleet());
    c.flip(0);
    c.flip(3);
    // A copy of what a submit would send, taken before the extra change below.
    const auto sent = c.pending();
    c.flip(1); // made while the submit was out: stays pending
    // accept takes only the changes that were sent; the change to vehicle 2 made meanwhile stays
    // pending.
    c.accept(sent);
    QCOMPARE(c.pending().size(), size_t(1));
    QCOMPARE(c.pending()[0].id, 2);
    // Ticking vehicle 1 again is now a change of its own.
    c.flip(0);
    QCOMPARE(c.pending().size(), size_t(2));
    // A load drops what is pending and says how much.
    QCOMPARE(c.load(9, Fleet()), 2);
    QVERIFY(!c.hasPending());
}

void TestRuleCore::narrowKeepsPendingChanges()
{
    BindingChanges c;
    c.load(5, Fleet());
    c.flip(0);
    // "8" keeps B856 and C888, in loaded order.
    c.narrow(QStringLiteral("8"));
    QCOMPARE(c.vehicles().size(), size_t(2));
    QCOMPARE(c.vehicles()[0].name, QStringLiteral("B856"));
    // An empty text leaves the shown list as it is.
    c.narrow(QString());
    QCOMPARE(c.vehicles().size(), size_t(2));
    // Lowercase "b" does not match B856, so matching is case-sensitive and the list becomes empty.
    c.narrow(QStringLiteral("b"));
    QVERIFY(c.vehicles().empty());
    QVERIFY(c.allBound()); // an empty list shows select-all ticked
    // A123's pending unbind survives both narrowings, although A123 is not shown.
    QCOMPARE(c.pending().size(), size_t(1));
}

void TestRuleCore::reloadOfTheSameRuleKeepsChanges()
{
    BindingChanges c;
    c.load(5, Fleet());
    c.flip(0); // unbind A123
    c.flip(2); // bind C888
    c.flip(3); // bind D100
    // Meanwhile C888 went to rule 5 elsewhere and D100 was removed.
    std::vector<BoundVehicle> now = Fleet();
    // C888 is now on rule 5 on the server, the same state its pending bind would have reached.
    now[2].ruleId = 5;
    now.pop_back();
    // reload reports 1, the D100 change dropped because its vehicle is gone. C888's change is
    // dropped too, since the server already holds it, and is not counted; only A123's unbind is
    // left.
    QCOMPARE(c.reload(now), 1);
    QCOMPARE(c.pending().size(), size_t(1));
    QCOMPARE(c.pending()[0].id, 1);
    // An unbind carries ruleId -1.
    QCOMPARE(c.pending()[0].ruleId, -1);
    QVERIFY(!c.isBound(0));
    // C888 now shows ticked from the server's state, without any pending change.
    QVERIFY(c.isBound(2));
    // Ticking A123 again leaves it as the server holds it.
    c.flip(0);
    QVERIFY(!c.hasPending());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no widget can be made here.
QTEST_GUILESS_MAIN(TestRuleCore)
#include "tst_rulecore.moc"
