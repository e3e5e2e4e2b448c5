#pragma once
// The server's actions as the load benchmarks call them: one POST to
// /bps/ACTION with the client's headers, its session cookie, and the reply
// read as JSON. The first refusal of a run is shown, the rest counted.
#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

struct Session {
    std::string cookie;
    Json::Value user;
};

inline Json::Value parseJson(const std::string &text)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string errors;
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

// True for a 200 with "backState" true.
inline bool post(httplib::Client &c, const std::string &cookie, const char *action, const Json::Value &body,
    Json::Value *reply = nullptr, std::string *setCookie = nullptr)
{
    httplib::Headers h {{"User-Agent", "QTRX"}};
    if (!cookie.empty())
        h.emplace("Cookie", cookie);
    auto res = c.Post((std::string("/bps/") + action).c_str(), h, body.toStyledString(), "text/html");
    Json::Value v = res ? parseJson(res->body) : Json::Value();
    const bool ok = res && res->status == 200 && v["backState"].asBool();
    static std::atomic<bool> told {false};
    if (!ok && !told.exchange(true))
        std::cerr << action << ": "
                  << (res ? std::to_string(res->status) + " " + res->body : std::string("no reply")) << "\n";
    if (res && setCookie) {
        const std::string line = res->get_header_value("Set-Cookie");
        *setCookie = line.substr(0, line.find(';'));
    }
    if (reply)
        *reply = v;
    return ok;
}

inline Session signIn(httplib::Client &c, const char *name, const char *password)
{
    Json::Value body;
    body["name"] = name;
    body["passWord"] = password;
    Session s;
    if (!post(c, "", "login", body, &s.user, &s.cookie))
        throw std::runtime_error(std::string("cannot sign in ") + name);
    return s;
}

} // namespace bench
