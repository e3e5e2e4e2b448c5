#pragma once
// The handlers of the client's actions, one function per action.
#include "actions/Request.h"
#include "actions/Sessions.h"
#include "domain/ListingCache.h"
#include "storage/Database.h"

namespace autopool {

struct Context {
    Db &db;
    Body body;
    // The signed-in caller; null only when callers without a session are accepted.
    const Session *session = nullptr;
    // Listings kept while nothing they show has changed; null: none kept.
    ListingCache *listings = nullptr;
};

using Handler = Json::Value (*)(Context &);
// A handler that writes its whole reply text itself (the long listings).
using TextHandler = std::string (*)(Context &);

// Sign-in.
Json::Value login(Context &);
// Applications and their approval.
Json::Value isempflows(Context &);
Json::Value empSubmit(Context &);
Json::Value updateEmpploy(Context &);
std::string empFindAll(Context &);
std::string empStateAll(Context &);
Json::Value empReadOver(Context &);
Json::Value empWithdraw(Context &);
// Dispatch.
Json::Value backNumber(Context &);
Json::Value savedispatchinfo(Context &);
// The organisation's active drivers, offered in the dispatch form.
Json::Value findDrivers(Context &);
// The fleet: cars out, their return, free cars, the schedule; and the
// decisions an approver took.
Json::Value carOutAll(Context &);
Json::Value carReturn(Context &);
Json::Value freeCarAll(Context &);
Json::Value carSchedule(Context &);
Json::Value empReadOverAll(Context &);
// Administration.
Json::Value findPublic(Context &);
Json::Value findManagerall(Context &);
Json::Value findpostnameall(Context &);
Json::Value addUser(Context &);
Json::Value addMentType(Context &);
Json::Value addpostname(Context &);
Json::Value flowsupdate(Context &);
// People and names: change, disable, remove.
Json::Value updateUser(Context &);
Json::Value disableUser(Context &);
Json::Value enableUser(Context &);
Json::Value resetPassWord(Context &);
Json::Value renameMentType(Context &);
Json::Value renamepostname(Context &);
Json::Value delMentType(Context &);
Json::Value delpostname(Context &);
Json::Value flowsdelete(Context &);
// Driving rules and vehicles.
Json::Value busrule(Context &);
Json::Value findlableESB(Context &);
Json::Value backfencedata(Context &);
Json::Value getESB(Context &);
Json::Value bindingBusRule(Context &);

} // namespace autopool
