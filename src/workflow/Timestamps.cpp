/*
 * Converts the server's millisecond strings into 32-bit seconds, formats seconds as local time,
 * and reads the clock as 32-bit seconds.
 */
#include "Timestamps.h"

#include <QDateTime>

#include <cctype>

namespace timestamps {

int32_t FromMillisText(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Signed 64 bits; a longer run of digits saturates as strtoll would.
    uint64_t value = 0;
    constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX);
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // If value*10+digit would pass INT64_MAX, the value pins at INT64_MAX, or at one more when
        // negative so that negating it gives INT64_MIN.
        value = value > (kLimit - digit) / 10 ? kLimit + (negative ? 1 : 0) : value * 10 + digit;
    }
    // 0 - value wraps in unsigned arithmetic before the signed cast. For example, "-1500" gives
    // -1500 ms, which becomes -1 after dividing toward zero; only the low 32 bits are then kept.
    const int64_t millis = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(millis / 1000)));
}

QString FormatLocalTime(int32_t seconds)
{
    if (seconds < 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int32_t Now()
{
    return static_cast<int32_t>(QDateTime::currentSecsSinceEpoch());
}

} // namespace timestamps
