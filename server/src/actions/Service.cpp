#include "actions/Service.h"

#include "actions/Actions.h"
#include "actions/Authorization.h"
#include "domain/Accounts.h"
#include "pages/Html.h"
#include "pages/Pages.h"
#include "util/Log.h"
#include "util/Metrics.h"
#include "util/Password.h"

#include <chrono>
#include <cstring>
#include <iostream>

namespace autopool {

namespace {
// How a write stands to its organisation's applications on PostgreSQL.
// Writers that would otherwise cancel each other take turns on a lock of
// the database's, per organisation, that every process shares; taken before
// the transaction's snapshot, so that each sees what the one before it
// committed. They stay serializable all the same. SQLite runs one writer at
// a time anyway.
enum class Turn {
    None, // touches no application
    Shared, // a submit: it only adds one, which holds up no other submit
    Alone, // reads applications and changes them, or changes the chain they wait along
};

struct ActionEntry {
    const char *name;
    Handler handler;
    bool writes;
    TextHandler textHandler = nullptr;
    // Newer than the clients that sign in without a session: served only in one.
    bool needsSession = false;
};

Turn turnOf(std::string_view action)
{
    static const std::pair<const char *, Turn> kTurns[] = {
        {"empSubmit", Turn::Shared},
        {"updateEmpploy", Turn::Alone},
        {"empReadOver", Turn::Alone},
        {"empWithdraw", Turn::Alone},
        {"savedispatchinfo", Turn::Alone},
        {"carReturn", Turn::Alone},
        {"flowsupdate", Turn::Alone},
        {"flowsdelete", Turn::Alone},
    };
    for (const auto &[name, turn] : kTurns)
        if (action == name)
            return turn;
    return Turn::None;
}

// The lock's kind; the organisation is its key.
constexpr int kApplicationsLock = 1;

WriteGuard guardFor(std::string_view action, const Json::Value &root, const std::optional<Session> &session)
{
    WriteGuard guard;
    if (Turn turn = turnOf(action); turn != Turn::None) {
        // Without a session (older clients) the body names the organisation.
        const int org = session ? session->orgId : Body(root).integer("gpsid");
        guard.locks.push_back({kApplicationsLock, org, turn == Turn::Alone});
    }
    return guard;
}

const ActionEntry kActions[] = {
    {"login", login, false},
    {"isempflows", isempflows, false},
    {"empSubmit", empSubmit, true},
    {"updateEmpploy", updateEmpploy, true},
    {"empFindAll", nullptr, false, empFindAll},
    {"empStateAll", nullptr, false, empStateAll},
    {"empReadOver", empReadOver, true},
    {"empWithdraw", empWithdraw, true},
    {"backNumber", backNumber, false},
    {"savedispatchinfo", savedispatchinfo, true},
    {"findDrivers", findDrivers, false},
    {"findPublic", findPublic, false},
    {"findManagerall", findManagerall, false},
    {"findpostnameall", findpostnameall, false},
    {"addUser", addUser, true},
    {"addMentType", addMentType, true},
    {"addpostname", addpostname, true},
    {"flowsupdate", flowsupdate, true},
    {"updateUser", updateUser, true, nullptr, true},
    {"disableUser", disableUser, true, nullptr, true},
    {"enableUser", enableUser, true, nullptr, true},
    {"resetPassWord", resetPassWord, true, nullptr, true},
    {"renameMentType", renameMentType, true, nullptr, true},
    {"renamepostname", renamepostname, true, nullptr, true},
    {"delMentType", delMentType, true, nullptr, true},
    {"delpostname", delpostname, true, nullptr, true},
    {"flowsdelete", flowsdelete, true, nullptr, true},
    // Answered by Service::changeOwnPassword.
    {"updatePassWord", nullptr, true, nullptr, true},
    {"busrule", busrule, true},
    {"findlableESB", findlableESB, false},
    {"backfencedata", backfencedata, false},
    {"getESB", getESB, false},
    {"bindingBusRule", bindingBusRule, true},
    {"carOutAll", carOutAll, false},
    {"carReturn", carReturn, true},
    {"freeCarAll", freeCarAll, false},
    {"carSchedule", carSchedule, false},
    {"empReadOverAll", empReadOverAll, false},
};

bool sessionRequired(const ActionEntry &action, const SessionPolicy &policy)
{
    return action.needsSession || !policy.acceptWithoutSession;
}

const ActionEntry *findAction(const std::string &name)
{
    for (const auto &action : kActions)
        if (name == action.name)
            return &action;
    return nullptr;
}

std::string runAction(const ActionEntry &action, const std::string &name, Db &db, const Json::Value &root,
    const std::optional<Session> &session, ListingCache *listings = nullptr)
{
    // Reads run in a transaction too, so that a reply is one consistent snapshot.
    Context ctx {db, Body(root), session ? &*session : nullptr, listings};
    if (session)
        authorize(ctx, name, *session);
    return action.textHandler ? action.textHandler(ctx) : writeJson(action.handler(ctx));
}
} // namespace

HttpReply refusalReply(int status, const std::string &message)
{
    Json::Value v(Json::objectValue);
    v["backState"] = false;
    v["result"] = message;
    return HttpReply {status, writeJson(v)};
}

HttpReply unavailableReply()
{
    HttpReply reply = refusalReply(503, "数据库暂时无法访问，请稍后再试");
    reply.retryAfter = 5;
    return reply;
}

HttpReply Service::action(const std::string &name, const std::string &body, const Caller &caller)
{
    const auto start = std::chrono::steady_clock::now();
    HttpReply reply = serve(name, body, caller);
    const ActionEntry *known = findAction(name);
    metrics().request(known    ? known->name
            : name == "logout" ? "logout"
                               : "unknown",
        reply.status, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return reply;
}

HttpReply Service::serve(const std::string &name, const std::string &body, const Caller &caller)
{
    if (name == "logout")
        return logout(caller);
    const ActionEntry *action = findAction(name);
    if (!action)
        return refusalReply(404, "未知的操作");
    try {
        Json::Value root = parseBody(body);
        if (name == "login")
            return login(root, caller);
        if (name == "updatePassWord")
            return changeOwnPassword(root, caller);
        auto db = pool_.acquire();
        if (action->writes) {
            // The caller is known before the write lock is taken. A write that
            // lost a race to another process runs again whole.
            std::optional<Session> session;
            if (!caller.sessionToken.empty())
                session = retry(name, [&] { return sessions_.find(*db, caller.sessionToken); });
            if (!session && sessionRequired(*action, sessions_.policy()))
                refuse(kNoSessionText);
            const WriteGuard guard = guardFor(name, root, session);
            std::string reply = retry(name, [&] {
                Transaction tx(*db, true, guard);
                std::string text = runAction(*action, name, *db, root, session);
                tx.commit();
                return text;
            });
            return HttpReply {200, std::move(reply)};
        }
        // A read finds its caller in the snapshot it answers from: one
        // transaction, and a write only when the session needs one.
        SessionLookup found;
        std::string reply;
        std::optional<Refusal> refusal;
        retry(name, [&] {
            found = {};
            refusal.reset();
            Transaction tx(*db, false);
            if (!caller.sessionToken.empty())
                found = sessions_.lookup(*db, caller.sessionToken);
            try {
                if (!found.session && sessionRequired(*action, sessions_.policy()))
                    refuse(kNoSessionText);
                reply = runAction(*action, name, *db, root, found.session, &listings_);
                tx.commit();
            } catch (const Refusal &r) {
                refusal = r;
            }
        });
        if (found.then != SessionLookup::Then::Nothing) {
            retry(name, [&] {
                Transaction tx(*db, true);
                sessions_.settle(*db, found);
                tx.commit();
            });
        }
        if (refusal)
            throw *refusal;
        return HttpReply {200, std::move(reply)};
    } catch (const Refusal &r) {
        return refusalReply(r.status, r.message);
    } catch (const DbUnavailable &e) {
        logLine(std::string("action ") + action->name + ": " + e.what());
        return unavailableReply();
    } catch (const std::exception &e) {
        logLine(std::string("action ") + action->name + " failed: " + e.what());
        return refusalReply(500, "服务器内部错误，请稍后再试");
    }
}

// Sign-in, slowed for repeated failures and opening a session on success.
HttpReply Service::login(const Json::Value &root, const Caller &caller)
{
    Body body(root);
    const std::string account = body.text("name");
    if (account.empty() || body.text("passWord").empty())
        refuse("请输入用户名和密码");
    auto db = pool_.acquire();
    // Counted as a failure before the password is checked: guesses sent at
    // once wait their turn like guesses sent one after another.
    if (int wait = retry(
            "login", [&] { return throttle_.begin(*db, caller.address, account, LoginThrottle::nowMs()); }))
        refuse("登录失败次数过多，请 " + std::to_string(wait) + " 秒后再试");
    Json::Value reply;
    try {
        // The password check is slow on purpose: it runs in a read
        // transaction, so that it holds up no writer.
        reply = retry("login", [&] {
            Transaction read(*db, false);
            Context ctx {*db, body};
            Json::Value r = autopool::login(ctx);
            read.commit();
            return r;
        });
    } catch (const Refusal &r) {
        if (r.message == "用户名或密码错误")
            logLine("login failed for \"" + logSafe(account) + "\" from " + caller.address);
        throw;
    }
    std::string token = retry("login", [&] {
        Transaction tx(*db, true);
        throttle_.succeededIn(*db, caller.address, account);
        std::string t = sessions_.open(*db, reply["mpoid"].asInt());
        tx.commit();
        return t;
    });
    // What this server offers, so that a client shows only what it can do.
    Json::Value names(Json::arrayValue);
    for (const auto &action : kActions)
        names.append(action.name);
    reply["actions"] = names;
    HttpReply out {200, writeJson(reply)};
    out.setCookie = sessions_.cookie(token);
    return out;
}

// A person's own new password, given the current one. Wrong current
// passwords count with the sign-in failures, so that guessing through
// here is slowed alike.
HttpReply Service::changeOwnPassword(const Json::Value &root, const Caller &caller)
{
    Body body(root);
    auto db = pool_.acquire();
    std::optional<Session> session;
    if (!caller.sessionToken.empty())
        session = retry("updatePassWord", [&] { return sessions_.find(*db, caller.sessionToken); });
    if (!session)
        refuse(kNoSessionText);
    retry("updatePassWord", [&] {
        Transaction read(*db, false);
        Context ctx {*db, body, &*session};
        authorize(ctx, "updatePassWord", *session);
    });
    const std::string current = body.text("passWord");
    const std::string wanted = body.text("newPassWord");
    if (current.empty())
        refuse("请输入原密码");
    checkNewPassword(wanted);
    if (wanted == current)
        refuse("新密码不能与原密码相同");
    if (int wait = retry("updatePassWord",
            [&] { return throttle_.begin(*db, caller.address, session->name, LoginThrottle::nowMs()); }))
        refuse("密码错误次数过多，请 " + std::to_string(wait) + " 秒后再试");
    // The slow checks run outside any transaction, so that they hold up no writer.
    const std::string stored = retry("updatePassWord", [&] {
        Transaction read(*db, false);
        auto s = db->query("SELECT password_hash FROM users WHERE id = ?", session->userId);
        return s.next() ? s.text(0) : std::string();
    });
    if (!verifyPassword(current, stored)) {
        logLine("password change refused for \"" + logSafe(session->name) + "\" from " + caller.address);
        refuse("原密码错误");
    }
    const std::string hash = hashPassword(wanted);
    retry("updatePassWord", [&] {
        Transaction tx(*db, true);
        // Changed meanwhile by someone else: the check above was against an old password.
        if (!db->scalar("SELECT 1 FROM users WHERE id = ? AND password_hash = ?", session->userId, stored))
            refuse("密码刚被修改过，请重新输入");
        storePasswordHash(*db, session->userId, hash, session->tokenHash);
        tx.commit();
    });
    retry("updatePassWord", [&] { throttle_.succeeded(*db, caller.address, session->name); });
    return HttpReply {200, writeJson(success("密码已修改"))};
}

// Ends the caller's session, if there is one; there is nothing to refuse.
HttpReply Service::logout(const Caller &caller)
{
    try {
        auto db = pool_.acquire();
        retry("logout", [&] {
            Transaction tx(*db, true);
            sessions_.close(*db, caller.sessionToken);
            tx.commit();
        });
    } catch (const std::exception &e) {
        logLine(std::string("action logout failed: ") + e.what());
        return refusalReply(500, "服务器内部错误，请稍后再试");
    }
    Json::Value reply(Json::objectValue);
    reply["backState"] = true;
    reply["result"] = "已退出登录";
    HttpReply out {200, writeJson(reply)};
    out.setCookie = sessions_.endedCookie();
    return out;
}

LoginThrottle::Outcome Service::platformSignIn(
    const std::string &address, const std::string &account, const std::string &password)
{
    // Nothing to guess without both: the page says the account is wrong.
    if (account.empty() || password.empty())
        return {};
    auto db = pool_.acquire();
    // The platform's accounts are counted apart from the users' names.
    auto outcome = retry("platform sign-in", [&] {
        return throttle_.attempt(*db, address, "platform:" + account, LoginThrottle::nowMs(),
            [&] { return platformOrg(*db, account, password).has_value(); });
    });
    if (!outcome.passed && outcome.waitSeconds == 0)
        logLine("platform sign-in failed for \"" + logSafe(account) + "\" from " + address);
    return outcome;
}

HttpReply Service::tooManyAttemptsPage(int waitSeconds)
{
    return HttpReply {429,
        htmlPage("车辆监控平台",
            "<div class=\"card\"><p class=\"error\">登录失败次数过多，请 " + std::to_string(waitSeconds) +
                " 秒后再试。</p></div>"),
        "text/html; charset=utf-8"};
}

HttpReply Service::statisticsPage(
    const std::string &address, const std::string &account, const std::string &password)
{
    if (int wait = platformSignIn(address, account, password).waitSeconds)
        return tooManyAttemptsPage(wait);
    auto db = pool_.acquire();
    std::string page = retry("statistics page", [&] {
        Transaction tx(*db, false);
        return renderStatisticsPage(*db, account, password);
    });
    return HttpReply {200, std::move(page), "text/html; charset=utf-8"};
}

} // namespace autopool
