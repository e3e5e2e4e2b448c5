/*
 * Renders the tracking map as an HTML page with an inline SVG and a vehicle table, after
 * platformOrg accepts the platform account. It loads the organisation's vehicles, fences and
 * parking lots, then fits an equirectangular Projection around every point, widening the bounds by
 * each fence's radius. It draws fences first, then lots, then vehicles, so vehicles sit on top.
 * Every database text passes through escapeHtml, and every coordinate passes through num.
 */
#include "Html.h"
#include "Pages.h"
#include "Text.h"
#include "Vehicles.h"

#include <algorithm>
#include <cmath>

namespace autopool {

namespace {
struct Fence {
    std::string name;
    double lon, lat, radiusM;
};
struct Lot {
    std::string title;
    double lon, lat;
};

// Roughly the metres in one degree of latitude; it turns fence radii into degrees.
constexpr double kMetresPerDegree = 111320.0;
// Canvas size in pixels, with kMargin left free on every side.
constexpr int kWidth = 900, kHeight = 600, kMargin = 40;

// An equirectangular view fitted around everything drawn.
struct Projection {
    // The bounds are seeded from the first point by the lambda in renderMapPage, not from these
    // zeros, unless nothing at all is drawn.
    double minLon = 0, maxLon = 0, minLat = 0, maxLat = 0, scale = 1, cosLat = 1;
    void include(double lon, double lat, double radiusDeg = 0)
    {
        // A radius in latitude degrees divided by cosLat gives the same ground distance in
        // longitude degrees.
        minLon = std::min(minLon, lon - radiusDeg / cosLat);
        maxLon = std::max(maxLon, lon + radiusDeg / cosLat);
        minLat = std::min(minLat, lat - radiusDeg);
        maxLat = std::max(maxLat, lat + radiusDeg);
    }
    void fit()
    {
        // The 1e-3 floor keeps scale finite for a single point or for an empty map: with no
        // points, w = h = 1e-3 and scale = 520000.
        double w = std::max((maxLon - minLon) * cosLat, 1e-3);
        double h = std::max(maxLat - minLat, 1e-3);
        // One scale serves both axes so shapes are not stretched. For example, w = 0.1 and h =
        // 0.05 give min(8200, 10400) = 8200 pixels per degree.
        scale = std::min((kWidth - 2 * kMargin) / w, (kHeight - 2 * kMargin) / h);
    }
    double x(double lon) const { return kMargin + (lon - minLon) * cosLat * scale; }
    // Measured down from maxLat because SVG y grows downward.
    double y(double lat) const { return kMargin + (maxLat - lat) * scale; }
};

// A coordinate as markup text, one decimal.
std::string num(double v)
{
    // Non-finite values become 0, and the clamp keeps the printed text within the buffer.
    if (!std::isfinite(v)) v = 0;
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%.1f", std::clamp(v, -1e9, 1e9));
    // An encoding error returns a negative count, which becomes an empty string.
    return std::string(buf, static_cast<std::size_t>(std::max(n, 0)));
}

const char* vehicleColour(const VehicleView& v)
{
    // Offline takes precedence, so an offline vehicle is grey even if it reports speed.
    if (!v.online) return "#9e9e9e";
    return v.moving() ? "#2e7d32" : "#1565c0";
}
} // namespace

std::string renderMapPage(Db& db, const std::string& account, const std::string& password)
{
    auto orgId = platformOrg(db, account, password);
    if (!orgId) return wrongAccountPage();
    auto vehicles = loadVehicles(db, *orgId);
    std::vector<Fence> fences;
    auto fs = db.query("SELECT name, lon, lat, radius_m FROM fences WHERE org_id = ? ORDER BY id", *orgId);
    while (fs.next()) fences.push_back({fs.text(0), fs.real(1), fs.real(2), fs.real(3)});
    std::vector<Lot> lots;
    auto ls = db.query("SELECT title, lon, lat FROM parking_lots WHERE org_id = ? ORDER BY id", *orgId);
    while (ls.next()) lots.push_back({ls.text(0), ls.real(1), ls.real(2)});

    Projection p;
    bool first = true;
    // The first point seeds the bounds and cosLat. Only that point's latitude sets cosLat, floored
    // at 0.1 so longitude spans near the poles stay bounded.
    auto include = [&](double lon, double lat, double radiusDeg) {
        if (first) {
            p.minLon = p.maxLon = lon;
            p.minLat = p.maxLat = lat;
            p.cosLat = std::max(0.1, std::cos(lat * M_PI / 180.0));
            first = false;
        }
        p.include(lon, lat, radiusDeg);
    };
    // Vehicles with no stored position are left off the map, but they still appear in the table.
    for (const auto& v : vehicles)
        if (v.lon) include(*v.lon, *v.lat, 0);
    for (const auto& f : fences) include(f.lon, f.lat, f.radiusM / kMetresPerDegree);
    for (const auto& l : lots) include(l.lon, l.lat, 0);
    p.fit();

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"map\" width=\"" +
                      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
                      "\" style=\"background:#eef3e8;border:1px solid #ccd\">";
    for (const auto& f : fences) {
        // The pixel radius is metres / 111320 * scale. For example, 500 m at scale 8200 gives
        // about 36.8 px.
        svg += "<circle class=\"fence\" cx=\"" + num(p.x(f.lon)) + "\" cy=\"" + num(p.y(f.lat)) + "\" r=\"" +
               num(f.radiusM / kMetresPerDegree * p.scale) +
               "\" fill=\"#fff59d\" fill-opacity=\"0.25\" stroke=\"#f9a825\" stroke-dasharray=\"6 4\">";
        svg += "<title>" + escapeHtml(f.name) + "</title></circle>";
    }
    for (const auto& l : lots) {
        // The 14 px square is centred by moving it 7 px up and left.
        svg += "<rect class=\"lot\" x=\"" + num(p.x(l.lon) - 7) + "\" y=\"" + num(p.y(l.lat) - 7) +
               "\" width=\"14\" height=\"14\" fill=\"#5c6bc0\"/>";
        svg += "<text x=\"" + num(p.x(l.lon)) + "\" y=\"" + num(p.y(l.lat) + 4) +
               "\" font-size=\"11\" fill=\"#fff\" text-anchor=\"middle\">P</text>";
        // Below the lot: cars parked there put their own labels to the right.
        svg += "<text x=\"" + num(p.x(l.lon)) + "\" y=\"" + num(p.y(l.lat) + 22) +
               "\" font-size=\"11\" fill=\"#283593\" text-anchor=\"middle\">" + escapeHtml(l.title) + "</text>";
    }
    // Each vehicle's two labels start 10 px to the right of its 7 px circle.
    for (const auto& v : vehicles) {
        if (!v.lon) continue;
        double x = p.x(*v.lon), y = p.y(*v.lat);
        svg += "<circle class=\"vehicle\" cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"7\" stroke=\"#fff\" " +
               "fill=\"" + vehicleColour(v) + "\"><title>" + escapeHtml(v.plate + " " + v.stateText()) +
               "</title></circle>";
        svg += "<text x=\"" + num(x + 10) + "\" y=\"" + num(y - 4) + "\" font-size=\"12\">" + escapeHtml(v.plate) +
               "</text>";
        // The second label falls back to a fixed placeholder when no rule is bound.
        svg += "<text x=\"" + num(x + 10) + "\" y=\"" + num(y + 9) + "\" font-size=\"10\" fill=\"#555\">" +
               escapeHtml((v.ruleName.empty() ? std::string("未绑定规则") : v.ruleName) + " · " +
                          v.stateText()) +
               "</text>";
    }
    svg += "</svg>";

    std::string table = "<table><tr><th>车牌号</th><th>车型</th><th>状态</th><th>行驶规则</th>"
                        "<th>最后位置</th></tr>";
    for (const auto& v : vehicles)
        table += "<tr><td>" + escapeHtml(v.plate) + "</td><td>" + escapeHtml(v.carType) + "</td><td>" +
                 escapeHtml(v.stateText()) + "</td><td>" +
                 escapeHtml(v.ruleName.empty() ? "未绑定" : v.ruleName) + "</td><td>" +
                 escapeHtml(v.positionText()) + "</td></tr>";
    table += "</table>";

    std::string body = "<h1>" + escapeHtml(orgName(db, *orgId)) + " · 车辆监控地图</h1>";
    // The legend colours are the ones chosen by vehicleColour.
    body += "<div class=\"card\">" + svg +
            "<p class=\"note\">● 绿色：行驶中　● 蓝色：停车　● 灰色：离线　"
            "虚线圆：行驶范围　P：停车场</p></div>";
    body += "<div class=\"card\"><h2>车辆列表</h2>" + table + "</div>";
    return htmlPage("车辆监控地图", body);
}

} // namespace autopool
