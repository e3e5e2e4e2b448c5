// Driving rules, their fences and parking lots, and vehicle bindings.
#include "ServerHarness.h"

using namespace testing_support;

namespace {
// Helpers that build busrule, getESB and bindingBusRule requests for organisation kOrg and return
// the parsed replies.
class RulesTest : public ServerTest {
protected:
    // A complete valid rule body. Each test changes one or two members of it to reach a single
    // check. The holidays text must come back unchanged from the listing.
    Json::Value rule(const std::string &type, int id, const std::string &name)
    {
        Json::Value r;
        r["TYPE"] = type;
        r["ruleId"] = id;
        r["ruleName"] = name;
        r["ruleFor"] = 4;
        r["ruleBeginTime"] = 8;
        r["ruleEndTime"] = 18;
        r["ruleScope"] = 1;
        r["rulePark"] = 1;
        r["holidays"] = "2015/10/01-2015/10/07&2016/02/07-2016/02/13";
        r["gpsid"] = kOrg;
        return r;
    }
    // FindRule with ruleId 0 lists every rule of kOrg. The reply is a bare JSON array, not an
    // object with a result member.
    Json::Value findRules()
    {
        Json::Value body;
        body["TYPE"] = "FindRule";
        body["ruleId"] = 0;
        body["gpsid"] = kOrg;
        Reply r = post("busrule", body);
        EXPECT_TRUE(r.json.isArray()) << r.text;
        return r.json;
    }
    // Sent without gpsid, so which organisation the rule belongs to comes from the rule itself.
    Reply deleteRule(int id)
    {
        Json::Value body;
        body["TYPE"] = "DelRule";
        body["ruleId"] = id;
        return post("busrule", body);
    }
    // The listing for a rule also holds vehicles bound elsewhere or not at all: for rule 2 it has
    // 5 entries, and the first carries ruleId 1.
    Json::Value vehicles(int ruleId)
    {
        Json::Value body;
        body["ruleId"] = ruleId;
        body["gpsid"] = kOrg;
        Reply r = post("getESB", body);
        EXPECT_TRUE(r.json.isArray()) << r.text;
        return r.json;
    }
    // One binding change. It names the vehicle by both id and plate, and the server must find that
    // they agree, as BadBindingsAreRefusedWhole checks.
    static Json::Value change(int vehicleId, const std::string &plate, int ruleId)
    {
        Json::Value c;
        c["vehId"] = vehicleId;
        c["vehNum"] = plate;
        c["ruleId"] = ruleId;
        c["gpsid"] = kOrg;
        return c;
    }
    // A null list means no changes on that side.
    Reply bind(const Json::Value &add, const Json::Value &del)
    {
        Json::Value body;
        body["add"] = add;
        body["del"] = del;
        return post("bindingBusRule", body);
    }
    // -100 means the plate is not in the listing. It differs from 0, the rule an unbound vehicle
    // carries.
    int ruleOf(const std::string &plate)
    {
        for (const auto &v : vehicles(0))
            if (v["name"].asString() == plate)
                return v["ruleId"].asInt();
        return -100;
    }
};
} // namespace

TEST_F(RulesTest, AddedRuleIsListedAndCanBeChanged)
{
    // The demo data holds two rules. The first, 工作日市区行驶, has ruleFor 31.
    Json::Value seeded = findRules();
    ASSERT_EQ(seeded.size(), 2u);
    EXPECT_EQ(seeded[0]["ruleName"].asString(), "工作日市区行驶");
    EXPECT_EQ(seeded[0]["ruleFor"], Json::Value(31));

    Reply added = post("busrule", rule("AddRule", 0, "周三白天"));
    ASSERT_TRUE(added.ok()) << added.text;
    ASSERT_TRUE(added.json["result"].isString());
    // The new rule's id comes back as a string in result, hence stoi.
    int id = std::stoi(added.result());
    Json::Value rules = findRules();
    ASSERT_EQ(rules.size(), 3u);
    // The new rule is expected third, after the two seeded ones.
    EXPECT_EQ(rules[2]["ruleId"].asInt(), id);
    EXPECT_EQ(rules[2]["holidays"].asString(), "2015/10/01-2015/10/07&2016/02/07-2016/02/13");

    // Changes the same rule to the whole day (0–24), no parking lot and no holidays. Each of these
    // edge values must be accepted.
    Json::Value changed = rule("ModRule", id, "周三白天");
    changed["ruleBeginTime"] = 0;
    changed["ruleEndTime"] = 24;
    changed["rulePark"] = -1; // no parking lot
    changed["holidays"] = "";
    ASSERT_TRUE(post("busrule", changed).ok());
    rules = findRules();
    EXPECT_EQ(rules[2]["ruleBeginTime"].asInt(), 0);
    EXPECT_EQ(rules[2]["ruleEndTime"].asInt(), 24);
    EXPECT_EQ(rules[2]["rulePark"].asInt(), -1);
    EXPECT_EQ(rules[2]["holidays"].asString(), "");
}

TEST_F(RulesTest, InvalidRulesAreRefusedAndChangeNothing)
{
    struct Case {
        const char *member;
        Json::Value value;
        const char *message;
    } cases[] = {
        {"ruleName", "", "规则名称不能为空"},
        {"ruleName", "工作日市区行驶", "规则名称“工作日市区行驶”已存在"},
        {"ruleBeginTime", 18, "开始时间不能大于等于结束时间"},
        {"ruleBeginTime", -1, "开始时间不能大于24小于0"},
        {"ruleEndTime", 25, "结束时间不能大于24小于0"},
        {"ruleFor", 128, "行驶日期无效"},
        {"ruleScope", 99, "行驶范围不存在，请重新选择"},
        {"rulePark", 99, "停车场不存在，请重新选择"},
        {"holidays", "2015/10/07-2015/10/01", "节假日时段“2015/10/07-2015/10/01”的结束日期早于开始日期"},
        {"holidays", "2015/02/30-2015/03/01",
            "节假日时段“2015/02/30-2015/03/01”格式错误，应为 2015/10/01-2015/10/07"},
        {"holidays", "2015/10/01-2015/10/07&2015/10/01-2015/10/07", "节假日时段“2015/10/01-2015/10/07”重复"},
    };
    std::string before = dumpDatabase();
    for (const auto &c : cases) {
        // Each case starts from a valid body and replaces one member, so only one check can fail.
        // A begin of 18 equals the end of 18 and is refused. 128 is beyond the seven bits 0–127.
        // 2015/02/30 is no real date, so the period counts as malformed.
        Json::Value body = rule("AddRule", 0, "新规则");
        body[c.member] = c.value;
        Reply r = post("busrule", body);
        EXPECT_FALSE(r.ok()) << c.member;
        EXPECT_EQ(r.result(), c.message) << c.member;
    }
    // ModRule for an id that does not exist is refused as well.
    EXPECT_FALSE(post("busrule", rule("ModRule", 999, "无此规则")).ok());
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(RulesTest, RuleWithBoundVehiclesCannotBeDeleted)
{
    std::string before = dumpDatabase();
    // Two demo vehicles are bound to rule 1, so deleting it is refused with that count in the
    // message. Deleting the unknown id 999 fails too.
    Reply refused = deleteRule(1);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.result(), "规则“工作日市区行驶”还绑定着 2 辆车辆，请先解除绑定");
    EXPECT_FALSE(deleteRule(999).ok());
    EXPECT_EQ(dumpDatabase(), before);

    Json::Value del(Json::arrayValue);
    del.append(change(1, "京A12345", 1));
    del.append(change(2, "京A23456", 1));
    // Both vehicles are released from rule 1 first. After that the delete goes through and only
    // rule 2 remains.
    ASSERT_TRUE(bind(Json::Value(), del).ok());
    ASSERT_TRUE(deleteRule(1).ok());
    Json::Value rules = findRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]["ruleId"].asInt(), 2);
}

TEST_F(RulesTest, BindingMovesVehiclesBetweenRules)
{
    Json::Value list = vehicles(2);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0]["name"].asString(), "京A12345");
    EXPECT_EQ(list[0]["ruleId"].asInt(), 1);
    EXPECT_FALSE(list[0]["state"].asString().empty());
    EXPECT_FALSE(list[0]["info"].asString().empty());
    EXPECT_EQ(ruleOf("京B34567"), 0) << "unbound vehicles carry rule 0";

    Json::Value add(Json::arrayValue);
    add.append(change(1, "京A12345", 2)); // bound to rule 1 before
    add.append(change(3, "京B34567", 2));
    Json::Value del(Json::arrayValue);
    del.append(change(4, "京B45678", 2));
    // One submit binds two vehicles and releases one. The vehicle moved from rule 1 counts as
    // bound, so the reply reads 2 and 1.
    Reply r = bind(add, del);
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.result(), "提交成功：绑定 2 辆，解除绑定 1 辆");
    EXPECT_EQ(ruleOf("京A12345"), 2);
    EXPECT_EQ(ruleOf("京B34567"), 2);
    EXPECT_EQ(ruleOf("京B45678"), 0);

    // Released under a rule it is no longer bound to: the newer binding stays.
    Json::Value stale(Json::arrayValue);
    // Vehicle 2 is bound to rule 1, but this release names rule 2. The request still succeeds, and
    // the binding to rule 1 stays.
    stale.append(change(2, "京A23456", 2));
    ASSERT_TRUE(bind(Json::Value(), stale).ok());
    EXPECT_EQ(ruleOf("京A23456"), 1);
}

TEST_F(RulesTest, FlippingAVehicleBothWaysInOneSubmitChangesNothing)
{
    Json::Value both(Json::arrayValue);
    both.append(change(3, "京B34567", 1));
    std::string before = dumpDatabase();
    // The same change in both add and del cancels out. The reply is a success, yet nothing is
    // written.
    Reply r = bind(both, both);
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(RulesTest, BadBindingsAreRefusedWhole)
{
    std::string before = dumpDatabase();
    // Each call must fail. The helper returns the message so each case can compare it exactly.
    auto refusedWith = [&](const Json::Value &add, const Json::Value &del) {
        Reply r = bind(add, del);
        EXPECT_FALSE(r.ok()) << r.text;
        return r.result();
    };
    Json::Value mixed(Json::arrayValue);
    mixed.append(change(3, "京B34567", 2)); // valid
    mixed.append(change(1, "京Z00000", 2)); // plate does not match
    // The first item is valid and the second has a mismatched plate. The whole submit is refused,
    // and the snapshot at the end shows that the valid item was not applied either.
    EXPECT_EQ(refusedWith(mixed, Json::Value()), "车辆信息不符，请刷新列表");
    Json::Value unknownRule(Json::arrayValue);
    unknownRule.append(change(3, "京B34567", 77));
    EXPECT_EQ(refusedWith(unknownRule, Json::Value()), "规则不存在，请刷新列表");
    Json::Value foreign(Json::arrayValue);
    Json::Value c = change(3, "京B34567", 2);
    // gpsid 2 names another organisation, even though the vehicle and rule are the caller's own.
    c["gpsid"] = 2;
    foreign.append(c);
    EXPECT_EQ(refusedWith(foreign, Json::Value()), "无权访问其他单位的数据");
    // With both lists null there is nothing to apply, and that counts as a refusal, not an empty
    // success.
    EXPECT_EQ(refusedWith(Json::Value(), Json::Value()), "没有需要提交的绑定变更");
    EXPECT_EQ(dumpDatabase(), before);
}

TEST_F(RulesTest, FencesAndParkingLotsForTheEditor)
{
    Json::Value body;
    body["gpsid"] = kOrg;
    Reply fences = post("backfencedata", body);
    ASSERT_TRUE(fences.ok());
    // Fences come inside result, while the parking-lot list below is a bare array.
    ASSERT_EQ(fences.json["result"].size(), 2u);
    EXPECT_EQ(fences.json["result"][0]["id"], Json::Value(1));
    EXPECT_EQ(fences.json["result"][0]["name"].asString(), "市区范围");

    Reply lots = post("findlableESB", body);
    ASSERT_TRUE(lots.json.isArray());
    ASSERT_EQ(lots.json.size(), 2u);
    // markId must be the string "1", whereas a fence's id is compared with the integer 1.
    EXPECT_EQ(lots.json[0]["markId"], Json::Value("1")) << "markId is a string";
    EXPECT_EQ(lots.json[1]["title"].asString(), "开发区办公楼停车场");
}
