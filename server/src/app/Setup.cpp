#include "app/Setup.h"

#include "util/Password.h"

#include <fstream>
#include <set>
#include <stdexcept>

namespace autopool {

namespace {
std::string trim(const std::string &s)
{
    const char *space = " \t\r\n";
    auto b = s.find_first_not_of(space);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}
} // namespace

const std::vector<ServerOption> &serverOptions()
{
    static const std::vector<ServerOption> options = {
        {"config", true, false},
        {"listen", true, true},
        {"port", true, true},
        {"tls-cert", true, true},
        {"tls-key", true, true},
        {"db", true, true},
        {"seed", true, true},
        {"admin-password-file", true, true},
        {"backup", true, false},
        {"copy-db", true, false},
        {"verbose", false, true},
        {"feed-listen", true, true},
        {"feed-port", true, true},
        {"feed-tls", false, true},
        {"time-zone", true, true},
        {"tile-url", true, true},
        {"offline-after", true, true},
        {"min-fix-interval", true, true},
        {"keep-positions-days", true, true},
        {"session-idle", true, true},
        {"session-max-age", true, true},
        {"accept-without-session", false, true},
        {"request-timeout", true, true},
        {"max-connections-per-address", true, true},
        {"max-workers", true, true},
        {"max-waiting-connections", true, true},
        {"listing-cache-mb", true, true},
        {"trusted-proxy", true, true},
        {"db-pool-size", true, true},
        {"db-pool-wait", true, true},
        {"db-connect-timeout", true, true},
        {"db-statement-timeout", true, true},
        {"metrics-from", true, true},
    };
    return options;
}

std::vector<std::string> readConfigFile(const std::string &path)
{
    std::set<std::string> keys, switches;
    for (const ServerOption &o : serverOptions())
        if (o.setting)
            (o.takesValue ? keys : switches).insert(o.name);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read configuration file " + path);
    std::vector<std::string> args;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        auto where = [&] { return path + ":" + std::to_string(n) + ": "; };
        auto eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(where() + "expected key = value");
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        for (char &c : key)
            if (c == '_')
                c = '-';
        if (switches.count(key)) {
            if (value != "true" && value != "false")
                throw std::runtime_error(where() + key + " is true or false");
            if (value == "true")
                args.push_back("--" + key);
        } else if (keys.count(key)) {
            args.push_back("--" + key);
            args.push_back(value);
        } else {
            throw std::runtime_error(where() + "unknown setting " + key);
        }
    }
    return args;
}

std::string readPasswordFile(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        throw std::runtime_error("cannot read password file " + path);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty())
        throw std::runtime_error("password file " + path + " starts with an empty line");
    return line;
}

std::string makeAdminPassword()
{
    return randomHex(12);
}

} // namespace autopool
