#pragma once

#include <string>

namespace web {

// Upper bound on one probe as a whole. The connect time-out alone would let a
// server that accepts and then never answers hold the page for ever.
inline constexpr int kProbeTotalSeconds = 10;

// GETs url once, without following redirects, and returns its HTTP status
// when that is 2xx, else 404. A failure leaves one trace line on standard
// error. Safe to call off the UI thread.
int ProbeUrl(const std::string &url, const std::string &userAgent, int connectTimeoutSec,
    int totalTimeoutSec = kProbeTotalSeconds);

// The probe's reading of one response header line: the number after
// "HTTP/1.0" or "HTTP/1.1" on a status line, 404 when that is not positive;
// status unchanged for any other line.
long ApplyStatusLine(const std::string &line, long status);

} // namespace web
