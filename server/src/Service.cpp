/*
 * Runs requests without HTTP. Each action is looked up by name in a fixed table and run with a
 * pooled connection inside a transaction, which is a write transaction only for actions marked as
 * writing. A handler returns either a JSON value to serialise or ready-made text. The transaction
 * is committed once the reply is built, and any exception becomes a JSON refusal. The two pages
 * take the same connection-and-transaction path without the table.
 */
#include "Service.h"

#include "Actions.h"
#include "Pages.h"

#include <cstring>
#include <iostream>

namespace autopool {

namespace {
// When textHandler is set, handler is null and its text is returned as is; writes selects a write
// transaction.
struct ActionEntry {
    const char* name;
    Handler handler;
    bool writes;
    TextHandler textHandler = nullptr;
};

// The lookup compares names exactly and case-sensitively; with duplicates, the first entry would
// win.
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

const ActionEntry* findAction(const std::string& name)
{
    for (const auto& action : kActions)
        if (name == action.name) return &action;
    return nullptr;
}
} // namespace

HttpReply refusalReply(int status, const std::string& message)
{
    Json::Value v(Json::objectValue);
    v["backState"] = false;
    v["result"] = message;
    return HttpReply{status, writeJson(v)};
}

HttpReply Service::action(const std::string& name, const std::string& body)
{
    const ActionEntry* action = findAction(name);
    if (!action) return refusalReply(404, "未知的操作");
    try {
        // The body is parsed before a connection is taken.
        Json::Value root = parseBody(body);
        auto db = pool_.acquire();
        // Reads run in a transaction too, so that a reply is one consistent snapshot.
        Transaction tx(*db, action->writes);
        Context ctx{*db, Body(root)};
        std::string reply =
            action->textHandler ? action->textHandler(ctx) : writeJson(action->handler(ctx));
        // A handler that throws never reaches commit, so its writes are not committed here.
        tx.commit();
        return HttpReply{200, std::move(reply)};
    } catch (const Refusal& r) {
        return refusalReply(r.status, r.message);
    } catch (const std::exception& e) {
        std::cerr << "action " << action->name << " failed: " << e.what() << std::endl;
        return refusalReply(500, "服务器内部错误，请稍后再试");
    }
}

HttpReply Service::statisticsPage(const std::string& account, const std::string& password)
{
    auto db = pool_.acquire();
    // A read-only transaction that is never committed, so the page reads one snapshot.
    Transaction tx(*db, false);
    return HttpReply{200, renderStatisticsPage(*db, account, password), "text/html; charset=utf-8"};
}

HttpReply Service::mapPage(const std::string& account, const std::string& password)
{
    auto db = pool_.acquire();
    Transaction tx(*db, false);
    return HttpReply{200, renderMapPage(*db, account, password), "text/html; charset=utf-8"};
}

} // namespace autopool
