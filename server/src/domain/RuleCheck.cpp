/*
 * Pure helpers for the driving rules. They turn UTC seconds into local date, weekday and hour, and
 * parse holiday periods into yyyymmdd ranges. They measure great-circle distance and decide which
 * rule, if any, a moving vehicle's position breaks. They also map each violation to its stored
 * code and its displayed wording.
 */
#include "domain/RuleCheck.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace autopool {

LocalTime localTimeOf(std::int64_t utcSeconds)
{
    std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm {};
    localtime_r(&t, &tm);
    LocalTime out;
    // Packing as year*10000 + month*100 + day makes dates compare in calendar order as plain
    // integers, which checkPosition relies on for holiday ranges.
    out.date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    // Shifts the C weekday (Sunday 0) to Monday 0: Sunday becomes 6 and Monday becomes 0, matching
    // the bit order of RuleLimits::weekdays.
    out.weekday = (tm.tm_wday + 6) % 7;
    out.hour = tm.tm_hour;
    return out;
}

std::vector<DatePeriod> parseHolidays(std::string_view text)
{
    std::vector<DatePeriod> out;
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing piece, or an empty text, is read once as an
    // empty period and skipped. end + 1 then passes the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string period(text.substr(start, end - start));
        int y1, m1, d1, y2, m2, d2;
        char tail;
        // Exactly 21 characters means 10 + 1 + 10. Any extra character is caught by tail, which
        // makes sscanf return 7 and rejects the period.
        if (period.size() == 21 &&
            std::sscanf(period.c_str(), "%4d/%2d/%2d-%4d/%2d/%2d%c", &y1, &m1, &d1, &y2, &m2, &d2, &tail) ==
                6)
            out.push_back({y1 * 10000 + m1 * 100 + d1, y2 * 10000 + m2 * 100 + d2});
        start = end + 1;
    }
    return out;
}

double distanceMetres(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadiusM = 6371008.8;
    constexpr double kRad = M_PI / 180.0;
    double dLat = (lat2 - lat1) * kRad, dLon = (lon2 - lon1) * kRad;
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Haversine formula. Clamping to 1 keeps asin inside its domain when rounding pushes sqrt(a)
    // just over 1 for near-antipodal points.
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

Violation checkPosition(
    const RuleLimits &rule, const LocalTime &when, double lat, double lon, double speedKmh)
{
    // Written as a negation so that a NaN speed also counts as standing.
    if (!(speedKmh > kDrivingKmh))
        return Violation::None;
    // The checks run in a fixed order, so a position breaking several limits reports only the
    // first: holiday, then weekday, then hours, then fence.
    for (const auto &p : rule.holidays)
        if (when.date >= p.first && when.date <= p.last)
            return Violation::Holiday;
    if (!(rule.weekdays & (1 << when.weekday)))
        return Violation::Weekday;
    // beginHour is inclusive and endHour exclusive: with 8 and 18, hour 17 is allowed and hour 18
    // is a violation.
    if (when.hour < rule.beginHour || when.hour >= rule.endHour)
        return Violation::Hours;
    // A centimetre of slack keeps a position on the edge inside despite rounding.
    if (rule.fence && distanceMetres(rule.fence->lat, rule.fence->lon, lat, lon) > rule.fence->radiusM + 0.01)
        return Violation::Fence;
    return Violation::None;
}

namespace {
struct Reason {
    Violation violation;
    const char *code;
    const char *text;
};
const Reason kReasons[] = {
    {Violation::Holiday, "holiday", "节假日行驶"},
    {Violation::Weekday, "weekday", "非行驶日行驶"},
    {Violation::Hours, "hours", "非行驶时段行驶"},
    {Violation::Fence, "fence", "驶出行驶范围"},
};
} // namespace

const char *violationCode(Violation v)
{
    for (const auto &r : kReasons)
        if (r.violation == v)
            return r.code;
    // Violation::None, which is not in the table, yields an empty code.
    return "";
}

std::string violationText(std::string_view code)
{
    for (const auto &r : kReasons)
        if (code == r.code)
            return r.text;
    // An unknown code falls back to a general wording rather than failing.
    return "违规行驶";
}

} // namespace autopool
