/*
 * Shared HTML building blocks for the pages: text escaping, a page frame with an inline style, a
 * check of a platform account against the users table, a fixed error page, an organisation-name
 * lookup and a bar chart drawn as inline SVG. htmlPage escapes only the title, so callers escape
 * whatever text they put into the body themselves.
 */
#include "pages/Html.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace autopool {

// Replaces the five characters that open markup or delimit quoted attributes, so the result can go
// into element text or a quoted attribute; for example a<b"c becomes a&lt;b&quot;c.
std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string htmlPage(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<title>" +
        escapeHtml(title) +
        "</title><style>"
        "body{font-family:'WenQuanYi Micro Hei','Microsoft YaHei',sans-serif;margin:16px;"
        "color:#222;background:#f5f7fa}"
        "h1{font-size:20px;margin:0 0 12px}h2{font-size:16px;margin:18px 0 8px}"
        ".card{background:#fff;border:1px solid #dde3ea;border-radius:6px;padding:12px;"
        "margin-bottom:14px}"
        "table{border-collapse:collapse;background:#fff}"
        "td,th{border:1px solid #dde3ea;padding:4px 10px;text-align:left;font-size:13px}"
        "th{background:#eef2f7}.note{color:#666;font-size:12px}"
        ".error{color:#b71c1c;font-size:18px}"
        "</style></head><body>" +
        body + "</body></html>\n";
}

// Returns nothing for an empty account or password, an unknown or disabled account, or a password
// mismatch; otherwise it returns the organisation id of the first matching row.
std::optional<int> platformOrg(Db &db, const std::string &account, const std::string &password)
{
    if (account.empty() || password.empty())
        return std::nullopt;
    // A disabled user's platform account opens nothing either.
    auto s = db.query(
        "SELECT org_id, platform_password FROM users WHERE platform_account = ? AND disabled = 0", account);
    if (!s.next())
        return std::nullopt;
    std::string stored = s.text(1);
    // Lengths are compared first because CRYPTO_memcmp needs inputs of equal size; it then
    // compares every byte without stopping at the first difference.
    if (stored.size() != password.size() || CRYPTO_memcmp(stored.data(), password.data(), stored.size()) != 0)
        return std::nullopt;
    return s.integer(0);
}

std::string wrongAccountPage()
{
    return htmlPage("车辆监控平台",
        "<div class=\"card\"><p class=\"error\">平台账号或密码错误，无法打开页面。</p>"
        "<p class=\"note\">请联系管理员核对您的车辆监控平台账号。</p></div>");
}

std::string orgName(Db &db, int orgId)
{
    auto s = db.query("SELECT name FROM orgs WHERE id = ?", orgId);
    // Yields an empty string when no organisation has that id.
    return s.next() ? s.text(0) : std::string();
}

std::string barChart(const std::string &title, const std::vector<Bar> &bars, const char *colour)
{
    const int width = 680, height = 260, left = 40, bottom = 56, top = 24;
    // Starting at 1 keeps the division below defined when the list is empty or every value is
    // zero; such bars get height 0.
    long long maxValue = 1;
    for (const auto &b : bars)
        maxValue = std::max(maxValue, b.value);
    const int plotH = height - top - bottom;
    // With 30 bars the slot is 630 / 30 = 21 px, each bar is 14.7 px wide and indented 3.15 px.
    // The plot height is 260 − 24 − 56 = 180 px, so the largest value draws a 180 px bar.
    const double slot = bars.empty() ? 0 : double(width - left - 10) / double(bars.size());
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
        "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"" + escapeHtml(title) + "\">";
    svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(height - bottom) + "\" x2=\"" +
        std::to_string(width - 5) + "\" y2=\"" + std::to_string(height - bottom) + "\" stroke=\"#888\"/>";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto &b = bars[i];
        double h = double(b.value) / double(maxValue) * plotH;
        double x = left + slot * double(i) + slot * 0.15;
        double w = slot * 0.7;
        double y = height - bottom - h;
        // colour is written into the fill attribute as given, without escaping.
        char rect[256];
        std::snprintf(rect, sizeof rect,
            "<rect class=\"bar\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
            "fill=\"%s\"><title>%lld</title></rect>",
            x, y, w, h, colour, b.value);
        svg += rect;
        char label[160];
        std::snprintf(label, sizeof label,
            "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\">%lld</text>", x + w / 2,
            y - 4, b.value);
        svg += label;
        // Category labels are anchored 14 px below the axis and rotated 30° anticlockwise about
        // that anchor; only the label text is escaped.
        std::snprintf(label, sizeof label,
            "<text x=\"%.1f\" y=\"%d\" font-size=\"11\" text-anchor=\"end\" "
            "transform=\"rotate(-30 %.1f %d)\">",
            x + w / 2, height - bottom + 14, x + w / 2, height - bottom + 14);
        svg += label + escapeHtml(b.label) + "</text>";
    }
    svg += "</svg>";
    return "<div class=\"card\"><h2>" + escapeHtml(title) + "</h2>" + svg + "</div>";
}

} // namespace autopool
