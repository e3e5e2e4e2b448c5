#include "domain/RuleCheck.h"
#include "pages/Html.h"
#include "pages/MapAssets.h"
#include "util/Text.h"

#include <json/json.h>

#include <cstdio>
#include <map>
#include <vector>

namespace autopool {

namespace {
struct VehicleRow {
    std::string plate, carType, rule, state, stateText, alarm;
    std::optional<double> lat, lon;
    std::optional<std::int64_t> reportedAt;
};
struct FenceRow {
    std::string name;
    double lat, lon, radiusM;
};
struct LotRow {
    std::string title;
    double lat, lon, radiusM;
};
struct AlarmRow {
    std::string plate, rule, reason;
    std::int64_t since;
};
struct MapData {
    std::vector<VehicleRow> vehicles;
    std::vector<FenceRow> fences;
    std::vector<LotRow> lots;
    std::vector<AlarmRow> alarms;
};

MapData loadMapData(Db &db, int orgId, const MapSettings &settings, std::int64_t now)
{
    MapData d;
    std::map<int, std::string> alarmOf;
    auto as = db.query("SELECT a.vehicle_id, v.plate, a.rule_name, a.reason, a.started_at FROM alarms a"
                       " JOIN vehicles v ON v.id = a.vehicle_id"
                       " WHERE a.org_id = ? AND a.ended_at IS NULL ORDER BY a.started_at DESC, a.id DESC",
        orgId);
    while (as.next()) {
        std::string reason = violationText(as.text(3));
        alarmOf[as.integer(0)] = reason;
        d.alarms.push_back({as.text(1), as.text(2), reason, as.int64(4)});
    }
    auto vs =
        db.query("SELECT v.id, v.plate, coalesce(ct.name, ''), coalesce(r.name, ''), v.online, v.speed_kmh,"
                 " v.lat, v.lon, v.reported_at FROM vehicles v"
                 " LEFT JOIN car_types ct ON ct.id = v.car_type_id LEFT JOIN rules r ON r.id = v.rule_id"
                 " WHERE v.org_id = ? AND v.retired_at IS NULL ORDER BY v.plate",
            orgId);
    while (vs.next()) {
        VehicleRow v;
        v.plate = vs.text(1);
        v.carType = vs.text(2);
        v.rule = vs.text(3);
        double speed = vs.real(5);
        if (!vs.isNull(6) && !vs.isNull(7)) {
            v.lat = vs.real(6);
            v.lon = vs.real(7);
        }
        if (!vs.isNull(8))
            v.reportedAt = vs.int64(8);
        bool online =
            vs.integer(4) != 0 && v.reportedAt && now - *v.reportedAt <= settings.offlineAfterSeconds;
        if (!online) {
            v.state = "offline";
            v.stateText = "离线";
        } else if (speed > kDrivingKmh) {
            v.state = "moving";
            char buf[48];
            std::snprintf(buf, sizeof buf, "行驶中 %.0f km/h", speed);
            v.stateText = buf;
        } else {
            v.state = "parked";
            v.stateText = "停车";
        }
        auto alarm = alarmOf.find(vs.integer(0));
        if (alarm != alarmOf.end())
            v.alarm = alarm->second;
        d.vehicles.push_back(std::move(v));
    }
    auto fs = db.query("SELECT name, lat, lon, radius_m FROM fences WHERE org_id = ? ORDER BY id", orgId);
    while (fs.next())
        d.fences.push_back({fs.text(0), fs.real(1), fs.real(2), fs.real(3)});
    auto ls =
        db.query("SELECT title, lat, lon, radius_m FROM parking_lots WHERE org_id = ? ORDER BY id", orgId);
    while (ls.next())
        d.lots.push_back({ls.text(0), ls.real(1), ls.real(2), ls.real(3)});
    return d;
}

std::string alarmItems(const MapData &d)
{
    std::string out;
    for (const auto &a : d.alarms)
        out += "<li class=\"alarm\"><b>" + escapeHtml(a.plate) + "</b> " + escapeHtml(a.reason) +
            "<br><span class=\"note\">" + escapeHtml(a.rule) + " · 自 " +
            escapeHtml(formatLocalTime(a.since)) + "</span></li>";
    return out;
}

std::string vehicleRows(const MapData &d)
{
    std::string out;
    for (const auto &v : d.vehicles)
        out += std::string("<tr class=\"") + (v.alarm.empty() ? v.state : "alarm") + "\"><td>" +
            escapeHtml(v.plate) + "</td><td>" + escapeHtml(v.stateText) + "</td><td>" +
            escapeHtml(v.rule.empty() ? "未绑定规则" : v.rule) + "</td></tr>";
    return out;
}
} // namespace

std::string renderLiveMapPage(
    Db &db, const std::string &account, const std::string &password, const MapSettings &settings)
{
    auto orgId = platformOrg(db, account, password);
    if (!orgId)
        return wrongAccountPage();
    std::int64_t now = nowSeconds();
    MapData d = loadMapData(db, *orgId, settings, now);

    std::string fences, lots;
    for (const auto &f : d.fences)
        fences += "<li>" + escapeHtml(f.name) + "</li>";
    for (const auto &l : d.lots)
        lots += "<li>" + escapeHtml(l.title) + "</li>";

    std::string html = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<title>车辆监控地图</title>"
                       "<link rel=\"stylesheet\" href=\"/leaflet/leaflet.css\">"
                       "<link rel=\"stylesheet\" href=\"/map/map.css\"></head>";
    html += "<body data-tiles=\"" + escapeHtml(settings.tileUrl) + "\" data-source=\"" + kMapDataPath + "\">";
    html += "<header><h1>" + escapeHtml(orgName(db, *orgId)) +
        " · 车辆监控地图</h1>"
        "<span id=\"updated\" class=\"note\">更新于 " +
        escapeHtml(formatLocalTime(now)) + "</span></header>";
    html += "<main><div id=\"map\"></div><aside>";
    html += "<h2>未结束的报警 <span id=\"alarm-count\">" + std::to_string(d.alarms.size()) +
        "</span></h2>"
        "<ul id=\"alarms\">" +
        alarmItems(d) + "</ul>";
    html +=
        "<h2>车辆</h2><table id=\"vehicles\"><thead><tr><th>车牌号</th><th>状态</th><th>行驶规则</th></tr>"
        "</thead><tbody>" +
        vehicleRows(d) + "</tbody></table>";
    html +=
        "<p class=\"legend\"><span class=\"dot moving\"></span>行驶中 <span class=\"dot parked\"></span>停车 "
        "<span class=\"dot offline\"></span>离线 <span class=\"dot alarm\"></span>报警</p>";
    html += "<h2>行驶范围</h2><ul id=\"fences\">" + fences + "</ul>";
    html += "<h2>停车场</h2><ul id=\"lots\">" + lots + "</ul>";
    html +=
        "</aside></main><script src=\"/leaflet/leaflet.js\"></script><script src=\"/map/map.js\"></script>"
        "</body></html>\n";
    return html;
}

std::optional<std::string> mapDataJson(Db &db, const std::string &account, const std::string &password,
    const MapSettings &settings, std::int64_t now)
{
    auto orgId = platformOrg(db, account, password);
    if (!orgId)
        return std::nullopt;
    MapData d = loadMapData(db, *orgId, settings, now);
    Json::Value root(Json::objectValue);
    root["updated"] = formatLocalTime(now);
    Json::Value &vehicles = root["vehicles"] = Json::Value(Json::arrayValue);
    for (const auto &v : d.vehicles) {
        Json::Value o(Json::objectValue);
        o["plate"] = v.plate;
        o["state"] = v.state;
        o["stateText"] = v.stateText;
        o["rule"] = v.rule;
        o["alarm"] = v.alarm;
        if (v.lat) {
            o["lat"] = *v.lat;
            o["lon"] = *v.lon;
        }
        vehicles.append(o);
    }
    Json::Value &alarms = root["alarms"] = Json::Value(Json::arrayValue);
    for (const auto &a : d.alarms) {
        Json::Value o(Json::objectValue);
        o["plate"] = a.plate;
        o["rule"] = a.rule;
        o["reason"] = a.reason;
        o["since"] = formatLocalTime(a.since);
        alarms.append(o);
    }
    Json::Value &fences = root["fences"] = Json::Value(Json::arrayValue);
    for (const auto &f : d.fences) {
        Json::Value o(Json::objectValue);
        o["name"] = f.name;
        o["lat"] = f.lat;
        o["lon"] = f.lon;
        o["radius"] = f.radiusM;
        fences.append(o);
    }
    Json::Value &lots = root["lots"] = Json::Value(Json::arrayValue);
    for (const auto &l : d.lots) {
        Json::Value o(Json::objectValue);
        o["title"] = l.title;
        o["lat"] = l.lat;
        o["lon"] = l.lon;
        o["radius"] = l.radiusM;
        lots.append(o);
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, root);
}

} // namespace autopool
