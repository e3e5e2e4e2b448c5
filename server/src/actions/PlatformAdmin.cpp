/*
 * Serves the organisation administrator's fleet management pages and requests over HTTP. Sign-in
 * is either by the platform account and password of the page URL (page) or by user name and
 * password through the login action (signIn). Both pass through LoginThrottle and, for an
 * administrator, open a session sent as an HttpOnly cookie. Each later call and export finds that
 * session from the cookie and requires an administrator; call also requires the form token derived
 * from the session token and placed in the rendered page. Database work runs inside retry with a
 * read or write Transaction, and refusals and other exceptions become JSON replies with backState
 * false.
 */
#include "actions/PlatformAdmin.h"

#include "actions/Actions.h"
#include "domain/Directory.h"
#include "domain/Fleet.h"
#include "domain/Tracking.h"
#include "pages/AdminPage.h"
#include "pages/Html.h"
#include "util/Log.h"
#include "util/Password.h"
#include "util/Text.h"

namespace autopool {

namespace {
const char *const kHtml = "text/html; charset=utf-8";
const char *const kNotSignedIn = "未登录或登录已过期，请重新打开平台管理页面";
const char *const kAdminOnly = "只有单位的管理员才能使用平台管理页面";

// A new key for a vehicle's tracker (and a device id, if it has none). The
// key is answered this once; only its hash is kept, and the old key stops.
Json::Value trackerKey(Db &db, int org, const Body &body)
{
    const int id = body.integer("id");
    auto s = db.query(
        "SELECT coalesce(device_id, '') FROM vehicles WHERE id = ? AND org_id = ? AND retired_at IS NULL", id,
        org);
    if (!s.next())
        refuse("车辆不存在或已报废");
    const TrackerCredentials made = issueTrackerCredentials(db, id, s.text(0));
    Json::Value r = success("已生成新的设备密钥");
    r["deviceId"] = made.deviceId;
    r["key"] = made.key;
    return r;
}

HttpReply jsonReply(int status, const Json::Value &value)
{
    return HttpReply {status, writeJson(value)};
}

// Same shape as the action protocol's replies, with backState false and the message as "result",
// under the given HTTP status.
HttpReply refusal(int status, const std::string &message)
{
    Json::Value v(Json::objectValue);
    v["backState"] = false;
    v["result"] = message;
    return jsonReply(status, v);
}

// Anything but a JSON boolean, such as the string "true" or the number 1, is a bad request.
bool flag(const Body &b, const char *name)
{
    const Json::Value &v = b.member(name);
    if (!v.isBool())
        badRequest(std::string("成员 ") + name + " 应为 true 或 false");
    return v.asBool();
}

// Booleans are refused explicitly; any other numeric JSON value is read as a double.
double number(const Body &b, const char *name)
{
    const Json::Value &v = b.member(name);
    if (!v.isNumeric() || v.isBool())
        badRequest(std::string("成员 ") + name + " 应为数字");
    return v.asDouble();
}

// An unknown list name is a bad request, not a refusal.
FleetList listOf(const std::string &name)
{
    auto list = fleetListNamed(name);
    if (!list)
        badRequest("未知的列表：" + name);
    return *list;
}

Json::Value itemJson(const NamedItem &n)
{
    Json::Value o(Json::objectValue);
    o["id"] = n.id;
    o["name"] = n.name;
    o["retired"] = n.retired;
    return o;
}

Json::Value itemJson(const VehicleItem &v)
{
    Json::Value o(Json::objectValue);
    o["id"] = v.id;
    o["plate"] = v.plate;
    o["carType"] = v.carType;
    o["seats"] = v.seats;
    o["purchaseDate"] = v.purchaseDate;
    o["insuranceUntil"] = v.insuranceUntil;
    o["inService"] = v.inService;
    o["inPool"] = v.inPool;
    o["device"] = v.device;
    o["retired"] = v.retired;
    return o;
}

Json::Value itemJson(const DriverItem &d)
{
    Json::Value o(Json::objectValue);
    o["id"] = d.id;
    o["name"] = d.name;
    o["phone"] = d.phone;
    o["licence"] = d.licence;
    o["active"] = d.active;
    o["retired"] = d.retired;
    return o;
}

Json::Value itemJson(const PlaceItem &p)
{
    Json::Value o(Json::objectValue);
    o["id"] = p.id;
    o["name"] = p.name;
    o["lat"] = p.lat;
    o["lon"] = p.lon;
    o["radius"] = p.radius;
    return o;
}

// The itemJson overload is chosen by the element type, so each list kind keeps its own members.
template <class T> Json::Value listJson(const std::vector<T> &items)
{
    Json::Value out(Json::arrayValue);
    for (const auto &item : items)
        out.append(itemJson(item));
    return out;
}

// All six lists of the organisation are answered together in one success reply.
Json::Value loadAll(Db &db, int orgId)
{
    Json::Value r(Json::objectValue);
    r["carTypes"] = listJson(listNamedItems(db, FleetList::CarTypes, orgId));
    r["destinations"] = listJson(listNamedItems(db, FleetList::Destinations, orgId));
    r["vehicles"] = listJson(listFleetVehicles(db, orgId));
    r["drivers"] = listJson(listDrivers(db, orgId));
    r["fences"] = listJson(listPlaces(db, FleetList::Fences, orgId));
    r["parkingLots"] = listJson(listPlaces(db, FleetList::ParkingLots, orgId));
    return success(r);
}

// An item id of 0 adds a new item and a positive id saves that one; a negative id is a bad
// request. The reply carries the id the save functions return, so an added item's new id reaches
// the page.
Json::Value save(Db &db, int orgId, const Body &body)
{
    FleetList list = listOf(body.text("list"));
    const Json::Value &itemValue = body.member("item");
    if (!itemValue.isObject())
        badRequest("成员 item 应为对象");
    Body item(itemValue);
    const int id = item.integer("id");
    if (id < 0)
        badRequest("成员 id 无效");
    int saved = 0;
    switch (list) {
    case FleetList::CarTypes:
    case FleetList::Destinations: saved = saveNamedItem(db, list, orgId, {id, item.text("name")}); break;
    case FleetList::Vehicles: {
        VehicleItem v;
        v.id = id;
        v.plate = item.text("plate");
        v.carType = item.text("carType");
        v.seats = item.integer("seats");
        v.purchaseDate = item.text("purchaseDate");
        v.insuranceUntil = item.text("insuranceUntil");
        v.inService = flag(item, "inService");
        v.inPool = flag(item, "inPool");
        v.device = item.text("device");
        saved = saveVehicle(db, orgId, v);
        break;
    }
    case FleetList::Drivers: {
        DriverItem d;
        d.id = id;
        d.name = item.text("name");
        d.phone = item.text("phone");
        d.licence = item.text("licence");
        d.active = flag(item, "active");
        saved = saveDriver(db, orgId, d);
        break;
    }
    case FleetList::Fences:
    case FleetList::ParkingLots:
        saved = savePlace(db, list, orgId,
            {id, item.text("name"), number(item, "lat"), number(item, "lon"), number(item, "radius")});
        break;
    }
    // The message depends only on whether the request asked to add.
    Json::Value reply = success(id == 0 ? "已添加" : "已保存");
    reply["id"] = saved;
    return reply;
}

// Answers the whole preview: its error, whether it is clean, the header, and each row with its
// source line, whether it adds, its cells and its problems.
Json::Value previewJson(const ImportPreview &p)
{
    Json::Value r(Json::objectValue);
    r["error"] = p.error;
    r["clean"] = p.clean();
    Json::Value header(Json::arrayValue);
    for (const auto &h : p.header)
        header.append(h);
    r["header"] = header;
    Json::Value rows(Json::arrayValue);
    for (const auto &row : p.rows) {
        Json::Value o(Json::objectValue);
        o["line"] = row.line;
        o["adds"] = row.adds;
        Json::Value cells(Json::arrayValue), problems(Json::arrayValue);
        for (const auto &c : row.cells)
            cells.append(c);
        for (const auto &problem : row.problems)
            problems.append(problem);
        o["cells"] = cells;
        o["problems"] = problems;
        rows.append(o);
    }
    r["rows"] = rows;
    return success(r);
}
} // namespace

PlatformAdmin::PlatformAdmin(Pool &pool, SessionPolicy policy, std::string tileUrl) :
    pool_(pool), sessions_(policy), tileUrl_(std::move(tileUrl))
{
}

// Derived from the session token rather than stored. Because SHA-256 is one-way, a page can carry
// it without revealing the cookie's token, and the fixed prefix keeps it apart from a plain hash
// of that token.
std::string PlatformAdmin::formTokenOf(const std::string &sessionToken)
{
    return sha256Hex("platform admin form\n" + sessionToken);
}

std::string PlatformAdmin::tokenFromCookies(const std::string &header)
{
    return cookieValue(header, kCookieName);
}

// Max-Age follows the session policy, and Secure is added only when the policy asks for secure
// cookies.
std::string PlatformAdmin::cookie(const std::string &token) const
{
    return std::string(kCookieName) + "=" + token + "; Path=" + kCookiePath +
        "; Max-Age=" + std::to_string(sessions_.policy().maxAgeSeconds) + "; HttpOnly; SameSite=Strict" +
        (sessions_.policy().secureCookies ? "; Secure" : "");
}

// An empty token is answered without touching the database; otherwise the session is looked up
// under retry.
std::optional<Session> PlatformAdmin::adminSession(const Caller &caller)
{
    if (caller.sessionToken.empty())
        return std::nullopt;
    auto db = pool_.acquire();
    return retry("platform administration session", [&] { return sessions_.find(*db, caller.sessionToken); });
}

// Without an account in the URL, an existing administrator session gets the page and anyone else
// gets the sign-in form. With an account, the attempt is throttled and the platform password
// checked. The counts are cleared on success, and only an administrator gets a new session cookie
// with the page.
HttpReply PlatformAdmin::page(
    bool hasAccount, const std::string &account, const std::string &password, const Caller &caller)
{
    auto db = pool_.acquire();
    // The organisation's name is read in a read transaction, and the form token of this session
    // goes into the page.
    auto render = [&](const Session &s, const std::string &token) {
        std::string org = retry("platform administration page", [&] {
            Transaction tx(*db, false);
            return orgName(*db, s.orgId);
        });
        return HttpReply {200, renderAdminPage(org, s.name, formTokenOf(token), tileUrl_), kHtml};
    };
    if (!hasAccount) {
        if (auto s = adminSession(caller); s && s->isAdmin())
            return render(*s, caller.sessionToken);
        return HttpReply {200, renderAdminSignIn(""), kHtml};
    }
    // The platform account of the URL, as the statistics and map pages take it.
    const std::string key = "platform:" + account;
    // The failure is counted before the password is checked; any nonzero wait answers the sign-in
    // form with that wait.
    if (int wait = retry("platform administration page",
            [&] { return throttle_.begin(*db, caller.address, key, LoginThrottle::nowMs()); }))
        return HttpReply {
            200, renderAdminSignIn("登录失败次数过多，请 " + std::to_string(wait) + " 秒后再试"), kHtml};
    std::optional<Session> user = retry("platform administration page", [&]() -> std::optional<Session> {
        Transaction tx(*db, false);
        // An empty account or password is treated like a wrong one, after the attempt has been
        // counted.
        if (account.empty() || password.empty())
            return std::nullopt;
        auto s = db->query("SELECT id, platform_password FROM users WHERE platform_account = ?", account);
        // The stored platform password is compared with sameSecret; a missing account and a wrong
        // password give the same answer.
        if (!s.next() || !sameSecret(s.text(1), password))
            return std::nullopt;
        auto info = findUser(*db, s.integer(0));
        if (!info)
            return std::nullopt;
        // The session is built from the user's record; its last member is left empty.
        return Session {info->id, info->orgId, info->power, info->positionId, info->name, {}};
    });
    if (!user) {
        logLine("platform administration: wrong platform account \"" + logSafe(account) + "\" from " +
            caller.address);
        return HttpReply {200, renderAdminSignIn("平台账号或密码错误"), kHtml};
    }
    // The counts are cleared before the administrator check, so a correct non-administrator
    // sign-in also resets them.
    retry("platform administration page", [&] { throttle_.succeeded(*db, caller.address, key); });
    if (!user->isAdmin())
        return HttpReply {200, renderAdminSignIn(kAdminOnly), kHtml};
    // A new session is opened in its own write transaction, and its token goes both into the
    // page's form token and the cookie.
    std::string token = retry("platform administration page", [&] {
        Transaction tx(*db, true);
        std::string t = sessions_.open(*db, user->userId);
        tx.commit();
        return t;
    });
    HttpReply reply = render(*user, token);
    reply.setCookie = cookie(token);
    return reply;
}

// Runs the ordinary login action on the posted body, so names, passwords, disabled users and
// messages are handled as at any sign-in. The throttle is keyed by the posted name, and only a
// reply whose power is -1 gets a session.
HttpReply PlatformAdmin::signIn(const std::string &body, const Caller &caller)
{
    try {
        Json::Value root = parseBody(body);
        Body b(root);
        const std::string name = b.text("name");
        auto db = pool_.acquire();
        if (int wait = retry("platform administration sign-in",
                [&] { return throttle_.begin(*db, caller.address, name, LoginThrottle::nowMs()); }))
            refuse("登录失败次数过多，请 " + std::to_string(wait) + " 秒后再试");
        Json::Value reply;
        try {
            reply = retry("platform administration sign-in", [&] {
                Transaction tx(*db, false);
                // The login action runs in a read transaction, with a Context made from the same
                // parsed body.
                Context ctx {*db, Body(root)};
                Json::Value r = login(ctx);
                tx.commit();
                return r;
            });
        } catch (const Refusal &r) {
            // Only a wrong name or password is logged; every refusal, logged or not, is passed on
            // to the outer handler.
            if (r.message == "用户名或密码错误") {
                logLine("platform administration: sign-in failed for \"" + logSafe(name) + "\" from " +
                    caller.address);
            }
            throw;
        }
        retry("platform administration sign-in", [&] { throttle_.succeeded(*db, caller.address, name); });
        // A correct sign-in whose power is not -1 is refused after its counts have already been
        // cleared.
        if (reply["power"].asInt() != -1)
            refuse(kAdminOnly);
        std::string token = retry("platform administration sign-in", [&] {
            Transaction tx(*db, true);
            // The login reply's "mpoid" is the signed-in user's id.
            std::string t = sessions_.open(*db, reply["mpoid"].asInt());
            tx.commit();
            return t;
        });
        HttpReply out = jsonReply(200, success("登录成功"));
        out.setCookie = cookie(token);
        return out;
    } catch (const Refusal &r) {
        return refusal(r.status, r.message);
    } catch (const std::exception &e) {
        logLine(std::string("platform administration: sign-in failed: ") + e.what());
        return refusal(500, "服务器内部错误，请稍后再试");
    }
}

HttpReply PlatformAdmin::call(const std::string &op, const std::string &list, bool commit,
    const std::string &body, const std::string &formToken, const Caller &caller)
{
    try {
        auto session = adminSession(caller);
        if (!session)
            return refusal(403, kNotSignedIn);
        if (!session->isAdmin())
            return refusal(403, kAdminOnly);
        // The cookie alone is not enough: another site's request can carry it, never the token.
        if (!sameSecret(formToken, formTokenOf(caller.sessionToken)))
            return refusal(403, "页面已过期，请刷新页面后重试");
        const int org = session->orgId;
        auto db = pool_.acquire();
        // An import takes the raw body as the file, not JSON. A preview runs in a read transaction
        // that is never committed, and a commit runs in a write transaction.
        if (op == "import") {
            FleetList which = listOf(list);
            if (!commit) {
                return jsonReply(200, retry("platform administration change", [&] {
                    Transaction tx(*db, false);
                    return previewJson(previewImport(*db, which, org, body));
                }));
            }
            return jsonReply(200, retry("platform administration change", [&] {
                Transaction tx(*db, true);
                Json::Value r = success(commitImport(*db, which, org, body));
                tx.commit();
                return r;
            }));
        }
        // Every other operation sends a JSON body.
        Json::Value root = parseBody(body);
        Body b(root);
        if (op == "load") {
            return jsonReply(200, retry("platform administration change", [&] {
                Transaction tx(*db, false);
                return loadAll(*db, org);
            }));
        }
        // Both captureless lambdas convert to this plain function pointer, so every write
        // operation shares the transaction code below.
        Json::Value (*work)(Db &, int, const Body &) = nullptr;
        if (op == "save")
            work = save;
        else if (op == "remove")
            work = [](Db &d, int o, const Body &x) {
                return success(removeFleetItem(d, listOf(x.text("list")), o, x.integer("id")));
            };
        else if (op == "restore")
            work = [](Db &d, int o, const Body &x) {
                return success(restoreFleetItem(d, listOf(x.text("list")), o, x.integer("id")));
            };
        else if (op == "trackerKey")
            work = trackerKey;
        else
            return refusal(404, "未知的操作");
        // The organisation comes from the session, never from the body, and the change commits
        // only if work returns without throwing.
        return jsonReply(200, retry("platform administration change", [&] {
            Transaction tx(*db, true);
            Json::Value r = work(*db, org, b);
            tx.commit();
            return r;
        }));
    } catch (const Refusal &r) {
        return refusal(r.status, r.message);
    } catch (const std::exception &e) {
        logLine("platform administration: " + logSafe(op) + " failed: " + e.what());
        return refusal(500, "服务器内部错误，请稍后再试");
    }
}

// Needs an administrator session, like call, and checks the list name before taking a database
// connection; the CSV is built in a read transaction.
HttpReply PlatformAdmin::exportCsv(const std::string &list, const Caller &caller)
{
    try {
        auto session = adminSession(caller);
        if (!session)
            return refusal(403, kNotSignedIn);
        if (!session->isAdmin())
            return refusal(403, kAdminOnly);
        FleetList which = listOf(list);
        auto db = pool_.acquire();
        std::string csv = retry("platform administration export", [&] {
            Transaction tx(*db, false);
            return exportFleetCsv(*db, which, session->orgId);
        });
        // Answered as CSV text, not JSON.
        return HttpReply {200, std::move(csv), "text/csv; charset=utf-8"};
    } catch (const Refusal &r) {
        return refusal(r.status, r.message);
    } catch (const std::exception &e) {
        logLine(std::string("platform administration: export failed: ") + e.what());
        return refusal(500, "服务器内部错误，请稍后再试");
    }
}

} // namespace autopool
