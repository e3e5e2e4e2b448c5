/*
 * Decides, before an action runs, whether the signed-in caller may run it. A fixed table gives
 * each action the least role it needs and the body members that must name the caller. authorize
 * looks the action up, checks the role, and compares each listed caller member in the body with
 * the session's user. It then checks that the "gpsid" and every record id in the body, and in each
 * object of its "add" and "del" arrays, belong to the session's organisation. Any mismatch ends
 * the request through refuse.
 */
#include "actions/Authorization.h"

#include "domain/Directory.h"

#include <algorithm>
#include <initializer_list>

namespace autopool {

namespace {
// Member needs only a session; Dispatcher and Administrator are checked in authorize's switch.
enum class Role { Member, Dispatcher, Administrator };

// One entry of kRules; the action is matched to a request by exact, case-sensitive string
// comparison.
struct Rule {
    const char *action;
    Role role;
    // Members that name the caller and so must be the session's user.
    std::initializer_list<const char *> callerMembers;
};

// Searched front to back for the first exact match. A caller member listed here but absent from a
// body is skipped, not refused.
const Rule kRules[] = {
    {"isempflows", Role::Member, {}},
    {"empSubmit", Role::Member, {"mpoid", "appUser"}},
    {"updateEmpploy", Role::Member, {"mpoid", "appUser"}},
    {"empFindAll", Role::Member, {"mpoid"}},
    {"empStateAll", Role::Member, {"mpoid"}},
    // Here "mpoid" and "appUser" are the applicant, checked against the application.
    {"empReadOver", Role::Member, {"readOverUserId"}},
    {"empWithdraw", Role::Member, {"mpoid"}},
    {"backNumber", Role::Member, {}},
    {"savedispatchinfo", Role::Dispatcher, {}},
    {"findDrivers", Role::Dispatcher, {}},
    {"findPublic", Role::Member, {}},
    {"findManagerall", Role::Member, {}},
    {"findpostnameall", Role::Member, {}},
    {"addUser", Role::Administrator, {}},
    {"addMentType", Role::Administrator, {}},
    {"addpostname", Role::Administrator, {}},
    {"flowsupdate", Role::Administrator, {}},
    {"updateUser", Role::Administrator, {}},
    {"disableUser", Role::Administrator, {}},
    {"enableUser", Role::Administrator, {}},
    {"resetPassWord", Role::Administrator, {}},
    {"renameMentType", Role::Administrator, {}},
    {"renamepostname", Role::Administrator, {}},
    {"delMentType", Role::Administrator, {}},
    {"delpostname", Role::Administrator, {}},
    {"flowsdelete", Role::Administrator, {}},
    // Everybody changes their own password only.
    {"updatePassWord", Role::Member, {"name"}},
    {"busrule", Role::Administrator, {}},
    {"findlableESB", Role::Member, {}},
    {"backfencedata", Role::Member, {}},
    {"getESB", Role::Member, {}},
    {"bindingBusRule", Role::Administrator, {}},
    {"carOutAll", Role::Dispatcher, {}},
    // "mpoid" is the applicant, checked against the application.
    {"carReturn", Role::Dispatcher, {}},
    {"freeCarAll", Role::Member, {}},
    {"carSchedule", Role::Dispatcher, {}},
    {"empReadOverAll", Role::Member, {"mpoid"}},
};

const char *const kOtherOrg = "无权访问其他单位的数据";
const char *const kNotCaller = "请求中的用户与当前登录用户不符，请重新登录";

// The organisation of a record an id names, if the record exists.
std::optional<std::int64_t> ownerOrg(Db &db, const char *member, int id)
{
    // Both spellings of the application id lead to the same query; each query yields the owning
    // organisation of the record with that id.
    static const std::pair<const char *, const char *> kOwners[] = {
        {"appid", "SELECT org_id FROM applications WHERE id = ?"},
        {"appId", "SELECT org_id FROM applications WHERE id = ?"},
        {"ruleId", "SELECT org_id FROM rules WHERE id = ?"},
        {"vehId", "SELECT org_id FROM vehicles WHERE id = ?"},
    };
    // A member with no entry here gives nullopt, which checkOwnership treats as nothing to
    // compare.
    for (const auto &[name, sql] : kOwners)
        if (std::string_view(name) == member)
            return db.scalar(sql, id);
    return std::nullopt;
}

// The organisation and record ids of one object: the body or a change item.
void checkOwnership(Db &db, const Body &body, const Session &session)
{
    // The organisation is compared only when the body carries "gpsid"; a body without it passes
    // this step.
    if (body.has("gpsid") && body.integer("gpsid") != session.orgId)
        refuse(kOtherOrg);
    // This list must match kOwners: a member listed here but not there would always come back
    // nullopt and never be refused.
    for (const char *member : {"appid", "appId", "ruleId", "vehId"}) {
        if (!body.has(member))
            continue;
        auto org = ownerOrg(db, member, body.integer(member));
        // An id that names no record yields no organisation and is not refused here; only a record
        // of another organisation is.
        if (org && *org != session.orgId)
            refuse(kOtherOrg);
    }
}

// The dispatcher is whoever holds the position of the last step of the organisation's approval
// chain; with an empty chain nobody is.
bool isDispatcher(Db &db, const Session &session)
{
    auto chain = approvalChain(db, session.orgId);
    return !chain.empty() && chain.back().positionId == session.positionId;
}
} // namespace

void authorize(Context &ctx, const std::string &action, const Session &session)
{
    auto rule =
        std::find_if(std::begin(kRules), std::end(kRules), [&](const Rule &r) { return action == r.action; });
    // An action without a rule is not open to anybody.
    if (rule == std::end(kRules))
        refuse("无权进行此操作");

    // Member passes at once; the other roles must be proven from the database or the session.
    switch (rule->role) {
    case Role::Member: break;
    case Role::Dispatcher:
        if (!isDispatcher(ctx.db, session))
            refuse(action == "savedispatchinfo" || action == "findDrivers" ? "只有调度员才能派车"
                                                                           : "只有调度员才能进行此操作");
        break;
    case Role::Administrator:
        if (!session.isAdmin())
            refuse("只有管理员才能进行此操作");
        break;
    }
    for (const char *member : rule->callerMembers) {
        if (!ctx.body.has(member))
            continue;
        const std::string_view m = member;
        // "appUser" and "name" carry a user name and are compared with the session's name; every
        // other member carries a user id. Example: empFindAll with "mpoid" 7 from a session whose
        // userId is 9 is refused.
        bool same = m == "appUser" || m == "name" ? ctx.body.text(member) == session.name
                                                  : ctx.body.integer(member) == session.userId;
        if (!same)
            refuse(kNotCaller);
    }
    // The body itself is checked first, then each change item below as a body of its own.
    checkOwnership(ctx.db, ctx.body, session);
    // A missing or non-array list is skipped, as is any item that is not an object.
    for (const char *list : {"add", "del"}) {
        const Json::Value &items = ctx.body.member(list);
        if (!items.isArray())
            continue;
        for (const auto &item : items)
            if (item.isObject())
                checkOwnership(ctx.db, Body(item), session);
    }
}

} // namespace autopool
