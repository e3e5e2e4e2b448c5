#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Application times: seconds since 1970 UTC in 32 bits; the server sends them
// back as strings of milliseconds.
namespace timestamps {

// Leading white space, an optional sign, then the longest run of digits,
// divided by 1000 toward zero and kept in 32 bits. No digits reads as 0.
int32_t FromMillisText(const std::string &text);

// Local time as "%Y-%m-%d %H:%M:%S"; empty before 1970 (and for -1).
QString FormatLocalTime(int32_t seconds);

// The current time in seconds.
int32_t Now();

} // namespace timestamps
