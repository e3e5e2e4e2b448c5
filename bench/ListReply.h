#pragma once

#include <cstdio>
#include <string>

namespace bench {

// An "empFindAll" reply of n applications as the server writes it. Each
// cause and date is different, as in a real list; names, states and places
// repeat.
inline std::string ListReply(int n)
{
    static const char *const states[] = {"待科长审批", "审批中，待处长审批", "审批通过，待调度", "已派车"};
    static const char *const places[] = {"市政府", "火车站", "机场", "开发区管委会"};
    std::string s = R"({"backState":true,"emp":[)";
    char buf[1024];
    for (int i = 0; i < n; ++i) {
        const long long start = 1420070400LL + i * 3600LL;
        std::snprintf(buf, sizeof buf,
            R"(%s{"appAccomUser":"李四、赵六","appCause":"第 %d 次公务用车：前往会议地点",)"
            R"("appDate":"2015-%02d-%02d %02d:%02d:00","appUser":"王五","appcarTypeName":"轿车",)"
            R"("appdestinationName":"%s","appdisMentName":"办公室","appendDate":"%lld",)"
            R"("appendMileage":"","appid":%d,"appotherDesc":"需要儿童座椅","appstartDate":"%lld",)"
            R"("appstartMileage":"","appstate":%d,"appstateName":"%s","mpoid":9})",
            i ? "," : "", i + 1, 1 + i % 12, 1 + i % 28, i % 24, i % 60, places[i % 4], (start + 7200) * 1000,
            n - i, start * 1000, i % 4, states[i % 4]);
        s += buf;
    }
    s += R"(],"result":"查询成功"})";
    return s;
}

} // namespace bench
