#include "actions/Service.h"

#include "actions/Actions.h"
#include "actions/Authorization.h"
#include "domain/Directory.h"
#include "pages/Pages.h"
#include "util/Log.h"
#include "util/Metrics.h"

#include <chrono>
#include <cstring>
#include <iostream>

namespace autopool {

namespace {
struct ActionEntry {
    const char *name;
    Handler handler;
    bool writes;
    TextHandler textHandler = nullptr;
};

const ActionEntry kActions[] = {
    {"login", login, false},
    {"isempflows", isempflows, false},
    {"empSubmit", empSubmit, true},
    {"updateEmpploy", updateEmpploy, true},
    {"empFindAll", nullptr, false, empFindAll},
    {"empStateAll", nullptr, false, empStateAll},
    {"empReadOver", empReadOver, true},
    {"backNumber", backNumber, false},
    {"savedispatchinfo", savedispatchinfo, true},
    {"findPublic", findPublic, false},
    {"findManagerall", findManagerall, false},
    {"findpostnameall", findpostnameall, false},
    {"addUser", addUser, true},
    {"addMentType", addMentType, true},
    {"addpostname", addpostname, true},
    {"flowsupdate", flowsupdate, true},
    {"busrule", busrule, true},
    {"findlableESB", findlableESB, false},
    {"backfencedata", backfencedata, false},
    {"getESB", getESB, false},
    {"bindingBusRule", bindingBusRule, true},
};

// Writes that read the approval chain or decide by it, and the chain's change.
WorkflowUse workflowUse(std::string_view action)
{
    if (action == "flowsupdate")
        return WorkflowUse::ChangesChain;
    if (action == "empSubmit")
        return WorkflowUse::Submits;
    if (action == "empReadOver")
        return WorkflowUse::Decides;
    if (action == "savedispatchinfo")
        return WorkflowUse::Dispatches;
    return WorkflowUse::None;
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
    metrics().request(known ? known->name : "unknown", reply.status,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return reply;
}

HttpReply Service::serve(const std::string &name, const std::string &body, const Caller &caller)
{
    const ActionEntry *action = findAction(name);
    if (!action)
        return refusalReply(404, "未知的操作");
    try {
        Json::Value root = parseBody(body);
        if (name == "login")
            return login(root, caller);
        auto db = pool_.acquire();
        if (action->writes) {
            // The caller is known before the write lock is taken. A write that
            // lost a race to another process runs again whole.
            std::optional<Session> session;
            if (!caller.sessionToken.empty())
                session = retry(name, [&] { return sessions_.find(*db, caller.sessionToken); });
            if (!session && !sessions_.policy().acceptWithoutSession)
                refuse(kNoSessionText);
            const int org = session ? session->orgId : root["gpsid"].isInt() ? root["gpsid"].asInt() : 0;
            const WriteGuard guard = workflowGuard(org, workflowUse(name));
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
                if (!found.session && !sessions_.policy().acceptWithoutSession)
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
    auto db = pool_.acquire();
    if (int wait = retry("login",
            [&] { return throttle_.secondsToWait(*db, caller.address, account, LoginThrottle::nowMs()); }))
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
        if (r.message == "用户名或密码错误") {
            retry("login", [&] { throttle_.failed(*db, caller.address, account, LoginThrottle::nowMs()); });
            logLine("login failed for \"" + logSafe(account) + "\" from " + caller.address);
        }
        throw;
    }
    retry("login", [&] { throttle_.succeeded(*db, caller.address, account); });
    // Opening a session decides nothing by what it reads, so sign-ins at
    // the same moment need not cancel each other over the sessions table
    // each scans for ended ones: repeatable read is enough.
    std::string token = retry("login", [&] {
        Transaction tx(*db, true, WriteGuard {{}, false});
        std::string t = sessions_.open(*db, reply["mpoid"].asInt());
        tx.commit();
        return t;
    });
    HttpReply out {200, writeJson(reply)};
    out.setCookie = sessions_.cookie(token);
    return out;
}

HttpReply Service::statisticsPage(const std::string &account, const std::string &password)
{
    auto db = pool_.acquire();
    std::string page = retry("statistics page", [&] {
        Transaction tx(*db, false);
        return renderStatisticsPage(*db, account, password);
    });
    return HttpReply {200, std::move(page), "text/html; charset=utf-8"};
}

} // namespace autopool
