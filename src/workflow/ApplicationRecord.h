#pragma once

#include <QString>

#include <cstdint>

// One vehicle-use application as the server keeps it. Timestamps are signed
// 32-bit seconds since 1970-01-01 00:00:00 UTC; -1 means not set.
struct ApplicationRecord {
    int32_t appid = -1;
    int32_t mpoid = 0;
    QString appUser;
    int32_t appstate = 0;
    QString appstateName;
    QString appDate;
    QString appCause;
    QString appdisMentName;
    QString appcarTypeName;
    QString appdestinationName;
    int32_t appstartDate = -1;
    int32_t appendDate = -1;
    QString appstartMileage;
    QString appendMileage;
    QString appAccomUser;
    QString appotherDesc;

    void reset() { *this = ApplicationRecord(); }
};
