// The rule check on its own: one table of positions against rules, read in
// the organisation's time zone.
#include "domain/RuleCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace autopool;

namespace {
// Metres north of the fence centre as degrees of latitude, on the same
// sphere the check measures on.
double northOf(double lat, double metres)
{
    // Dividing metres by the radius gives radians, and × 180/π turns them into degrees. For
    // example, 1000 m gives 1000 / 6371008.8 ≈ 1.5696e-4 rad ≈ 0.00899° of latitude.
    return lat + metres / 6371008.8 * 180.0 / M_PI;
}

// Reads "YYYY-MM-DD HH:MM:SS" as a UTC instant. timegm ignores TZ, unlike mktime, so a row's text
// gives the same seconds whatever zone its guard sets.
std::int64_t utc(const char *text)
{
    std::tm tm {};
    strptime(text, "%Y-%m-%d %H:%M:%S", &tm);
    return timegm(&tm);
}

// Sets TZ for one case, then restores the earlier value, or unsets TZ if there was none, so later
// cases and tests see the zone they started with. tzset runs after each change so that local-time
// conversions in the C library pick it up.
class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone)
    {
        const char *old = std::getenv("TZ");
        if (old)
            old_ = old, hadOld_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

// Fence centre in degrees and radius in metres, shared by every row. A row's metresNorth moves the
// position straight north of the centre.
constexpr double kLat = 39.9, kLon = 116.4, kRadius = 1000;
// Two periods joined by '&'. The second crosses the year end, which the old-year and new-year rows
// rely on.
const char *const kHolidays = "2025/10/01-2025/10/07&2025/12/30-2026/01/02";

struct Case {
    const char *what;
    const char *zone;
    const char *utcTime;
    // weekdays is a bit set running from bit 0 for Monday to bit 6 for Sunday: 31 is Monday to
    // Friday, 63 is Monday to Saturday and 127 is every day. begin is an included hour and end an
    // excluded one, so with 7–20, 19:59:59 passes and 20:00:00 fails.
    int weekdays, begin, end;
    double metresNorth;
    double speedKmh;
    // What checkPosition must return for the row. The holiday row breaks weekday, hours and fence
    // at once yet expects Holiday. The 3 km/h row breaks the same three and expects None.
    Violation expected;
};

// 2025-03-03 is a Monday; 2025-03-09 a Sunday.
const Case kCases[] = {
    {"Monday, bit 0", "UTC", "2025-03-03 10:00:00", 1, 0, 24, 0, 40, Violation::None},
    {"Monday outside a Tuesday-only rule", "UTC", "2025-03-03 10:00:00", 2, 0, 24, 0, 40, Violation::Weekday},
    {"Friday, bit 4", "UTC", "2025-03-07 10:00:00", 16, 0, 24, 0, 40, Violation::None},
    {"Saturday on a working-day rule", "UTC", "2025-03-08 10:00:00", 31, 0, 24, 0, 40, Violation::Weekday},
    {"Sunday, bit 6", "UTC", "2025-03-09 10:00:00", 64, 0, 24, 0, 40, Violation::None},
    {"Sunday outside Monday to Saturday", "UTC", "2025-03-09 10:00:00", 63, 0, 24, 0, 40, Violation::Weekday},
    {"begin hour is included", "UTC", "2025-03-03 07:00:00", 127, 7, 20, 0, 40, Violation::None},
    {"the minute before begin", "UTC", "2025-03-03 06:59:59", 127, 7, 20, 0, 40, Violation::Hours},
    {"last minute before end", "UTC", "2025-03-03 19:59:59", 127, 7, 20, 0, 40, Violation::None},
    {"end hour is excluded", "UTC", "2025-03-03 20:00:00", 127, 7, 20, 0, 40, Violation::Hours},
    {"0-24 at midnight", "UTC", "2025-03-03 00:00:00", 127, 0, 24, 0, 40, Violation::None},
    {"0-24 at the last second", "UTC", "2025-03-03 23:59:59", 127, 0, 24, 0, 40, Violation::None},
    {"exactly on the fence edge", "UTC", "2025-03-03 10:00:00", 127, 0, 24, kRadius, 40, Violation::None},
    {"a metre beyond the edge", "UTC", "2025-03-03 10:00:00", 127, 0, 24, kRadius + 1, 40, Violation::Fence},
    {"first day of a holiday period", "UTC", "2025-10-01 00:00:00", 127, 0, 24, 0, 40, Violation::Holiday},
    {"last day of a holiday period", "UTC", "2025-10-07 23:59:59", 127, 0, 24, 0, 40, Violation::Holiday},
    {"the day after a holiday period", "UTC", "2025-10-08 00:00:00", 127, 0, 24, 0, 40, Violation::None},
    {"the day before a holiday period", "UTC", "2025-09-30 23:59:59", 127, 0, 24, 0, 40, Violation::None},
    {"period across the year end, old year", "UTC", "2025-12-31 12:00:00", 127, 0, 24, 0, 40,
        Violation::Holiday},
    {"period across the year end, new year", "UTC", "2026-01-02 12:00:00", 127, 0, 24, 0, 40,
        Violation::Holiday},
    {"after the year-end period", "UTC", "2026-01-03 00:00:00", 127, 0, 24, 0, 40, Violation::None},
    {"holiday wins over the other conditions", "UTC", "2025-10-04 03:00:00", 1, 7, 20, 5000, 40,
        Violation::Holiday},
    {"standing still breaks no rule", "UTC", "2025-03-08 03:00:00", 1, 7, 20, 5000, 3, Violation::None},
    // Sunday 16:30 UTC is Monday 00:30 in Beijing.
    {"Monday just after midnight in Beijing", "Asia/Shanghai", "2025-03-02 16:30:00", 1, 0, 1, 0, 40,
        Violation::None},
    {"the same instant read in UTC", "UTC", "2025-03-02 16:30:00", 1, 0, 1, 0, 40, Violation::Weekday},
    {"Beijing holiday starts at its midnight", "Asia/Shanghai", "2025-09-30 16:00:00", 127, 0, 24, 0, 40,
        Violation::Holiday},
    {"still the day before in UTC", "UTC", "2025-09-30 16:00:00", 127, 0, 24, 0, 40, Violation::None},
};
} // namespace

TEST(RuleCheck, PositionsAgainstRules)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // Built before localTimeOf runs, so the instant is read in this row's zone. It is
        // destroyed at the end of each iteration.
        ZoneGuard zone(c.zone);
        RuleLimits rule;
        rule.weekdays = c.weekdays;
        rule.beginHour = c.begin;
        rule.endHour = c.end;
        rule.fence = FenceCircle {kLat, kLon, kRadius};
        rule.holidays = parseHolidays(kHolidays);
        // The same UTC instant can fall on different days. 2025-03-02 16:30 UTC is Monday 00:30
        // under Asia/Shanghai, which passes a Monday-only rule, but it is still Sunday under UTC,
        // which gives Weekday.
        EXPECT_EQ(
            checkPosition(rule, localTimeOf(utc(c.utcTime)), northOf(kLat, c.metresNorth), kLon, c.speedKmh),
            c.expected);
    }
}

TEST(RuleCheck, HolidayTextSkipsMalformedPeriods)
{
    // Periods are split on '&'. "garbage", the empty piece between "&&" and "2025/13-x" are
    // skipped, which leaves the two well-formed periods in their original order.
    auto periods = parseHolidays("garbage&2025/10/01-2025/10/07&&2025/13-x&2016/02/07-2016/02/13");
    ASSERT_EQ(periods.size(), 2u);
    // Dates come back as yyyymmdd integers, so 2025/10/01 becomes 20251001.
    EXPECT_EQ(periods[0].first, 20251001);
    EXPECT_EQ(periods[0].last, 20251007);
    EXPECT_EQ(periods[1].first, 20160207);
    // Empty text gives an empty list, not an error.
    EXPECT_TRUE(parseHolidays("").empty());
}

TEST(RuleCheck, RuleWithoutFenceIgnoresDistance)
{
    ZoneGuard zone("UTC");
    // The fence is std::nullopt. The position at -33.9, 151.2 lies far from the fence centre used
    // elsewhere, yet with every day and the full 0–24 window the result must be None.
    RuleLimits rule {127, 0, 24, std::nullopt, {}};
    EXPECT_EQ(
        checkPosition(rule, localTimeOf(utc("2025-03-03 10:00:00")), -33.9, 151.2, 80), Violation::None);
}
