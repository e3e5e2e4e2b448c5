#pragma once
// Checks one position of a vehicle against its driving rule. Pure logic:
// the only outside state is the process time zone (TZ), which is the
// organisation's zone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace autopool {

// Below this speed a vehicle is standing, whatever its position.
inline constexpr double kDrivingKmh = 5.0;

struct FenceCircle {
    double lat = 0, lon = 0, radiusM = 0;
};

// Inclusive range of dates written as yyyymmdd numbers.
struct DatePeriod {
    int first = 0, last = 0;
};

struct RuleLimits {
    int weekdays = 0; // bit 0 Monday ... bit 6 Sunday
    int beginHour = 0, endHour = 24;
    std::optional<FenceCircle> fence;
    std::vector<DatePeriod> holidays;
};

struct LocalTime {
    int date = 0; // yyyymmdd
    int weekday = 0; // 0 Monday ... 6 Sunday
    int hour = 0;
};

enum class Violation { None, Holiday, Weekday, Hours, Fence };

LocalTime localTimeOf(std::int64_t utcSeconds);
// Periods "YYYY/MM/DD-YYYY/MM/DD" joined by "&"; a malformed one is skipped.
std::vector<DatePeriod> parseHolidays(std::string_view text);
double distanceMetres(double lat1, double lon1, double lat2, double lon2);
Violation checkPosition(
    const RuleLimits &rule, const LocalTime &when, double lat, double lon, double speedKmh);

// Stable code stored with an alarm, and the words the pages show for it.
const char *violationCode(Violation v);
std::string violationText(std::string_view code);

} // namespace autopool
