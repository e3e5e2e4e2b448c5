/*
 * Turns command-line words into ServerSettings through one static option table, which also drives
 * the usage text and the settings-file keys. Each entry's apply is a closure, usually built by
 * whole or text, that validates its values and stores them. parseOptions finds each option by
 * name, takes as many following words as the option's argument has, and applies them in order, so
 * later options win. A settings file is first turned into the same command-line words by
 * readConfigFile and then parsed with parseOptions, which is how --config works.
 */
#include "app/Setup.h"

#include "util/Password.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace autopool {

namespace {
std::string trim(const std::string &s)
{
    const char *space = " \t\r\n";
    // A string of nothing but spaces, tabs and line breaks trims to empty.
    auto b = s.find_first_not_of(space);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

using Values = std::vector<std::string>;
using Apply = std::function<bool(ServerSettings &, const Values &)>;

bool wholeNumber(const std::string &text, long min, long max, long &out)
{
    char *end = nullptr;
    errno = 0;
    // errno is cleared first so that an out-of-range value is detected through ERANGE. The checks
    // then reject empty text and trailing characters: "12x" and "" both fail, as does 70000 for a
    // port.
    out = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && !*end && errno == 0 && out >= min && out <= max;
}

// A whole number from min to max, handed to set.
template <class Set> Apply whole(long min, long max, Set set)
{
    // min, max and set are captured by copy, so the closure outlives this call. v[0] exists
    // because parseOptions passes one value per word of the option's argument.
    return [=](ServerSettings &s, const Values &v) {
        long n = 0;
        if (!wholeNumber(v[0], min, max, n))
            return false;
        set(s, n);
        return true;
    };
}

// Any text that check accepts, handed to set.
template <class Set> Apply text(Set set, bool (*check)(const std::string &) = nullptr)
{
    return [=](ServerSettings &s, const Values &v) {
        if (check && !check(v[0]))
            return false;
        set(s, v[0]);
        return true;
    };
}

bool notEmpty(const std::string &value)
{
    return !value.empty();
}

// A zone name from the system's zone database; never a path of the caller's choosing.
bool validTimeZone(const std::string &zone)
{
    // Absolute paths, ".." and any character outside letters, digits and / _ - + are refused
    // before the name ever touches the file system.
    if (zone.empty() || zone.size() > 64 || zone[0] == '/' || zone.find("..") != std::string::npos)
        return false;
    for (char c : zone)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' && c != '+')
            return false;
    const char *dir = std::getenv("TZDIR");
    std::error_code ec;
    // The zone must be an existing regular file under TZDIR, or under /usr/share/zoneinfo when
    // TZDIR is unset. The error_code overload makes a missing directory give false instead of
    // throwing.
    return std::filesystem::is_regular_file(
        std::filesystem::path(dir ? dir : "/usr/share/zoneinfo") / zone, ec);
}

using S = ServerSettings;
using Seconds = std::chrono::seconds;

std::vector<ServerOption> makeOptions()
{
    // The third field marks options allowed as settings-file keys. config, backup and copy-db are
    // false, so a settings file cannot name another settings file.
    return {
        {"config", "FILE", false,
            "read the options below from FILE, as \"key = value\" lines with _ for - (all but --backup and "
            "--copy-db); options after it override it",
            [](S &s, const Values &v) {
                std::vector<std::string> args;
                try {
                    // A file that cannot be read, or a bad line in it, is reported here and makes
                    // the whole parse fail.
                    args = readConfigFile(v[0]);
                } catch (const std::exception &e) {
                    std::cerr << "error: " << e.what() << std::endl;
                    return false;
                }
                // The file's options are applied to the same settings at this point, so options
                // given after --config override them, and those before it are overridden.
                return parseOptions(args, s);
            }},
        {"listen", "ADDR", true, "address to listen on (default 127.0.0.1)",
            text([](S &s, const std::string &v) { s.listen = v; })},
        {"port", "N", true, "port to listen on (default 89; 0 picks a free port)",
            whole(0, 65535, [](S &s, long n) { s.port = static_cast<int>(n); })},
        {"tls-cert", "FILE", true,
            "serve actions and pages over TLS (HTTPS) on that port with this certificate (PEM, the "
            "server's first, then any intermediates); needs --tls-key. Default: plain HTTP",
            text([](S &s, const std::string &v) { s.tlsCert = v; }, notEmpty)},
        {"tls-key", "FILE", true, "the certificate's private key (PEM, unencrypted)",
            text([](S &s, const std::string &v) { s.tlsKey = v; }, notEmpty)},
        {"db", "PATH", true,
            "SQLite database file (default autopool.db), or a PostgreSQL database as "
            "postgresql://USER@HOST:PORT/NAME (password in ~/.pgpass or PGPASSFILE); its tables are "
            "created on first start",
            text([](S &s, const std::string &v) { s.db = v; })},
        {"seed", "PATH", true,
            "fill a new database from this file (e.g. the demo data); without it a new database holds an "
            "empty organisation and the administrator \"admin\"",
            text([](S &s, const std::string &v) { s.seed = v; })},
        {"admin-password-file", "FILE", true,
            "that administrator's password (first line); without it a random one is printed once to "
            "stderr",
            text([](S &s, const std::string &v) { s.adminPasswordFile = v; })},
        {"backup", "FILE", false, "copy the SQLite database, even while a server uses it, and exit",
            text([](S &s, const std::string &v) { s.backup = v; })},
        {"copy-db", "FROM TO", false,
            "copy a whole database into a new one (SQLite file or postgresql:// address each), check every "
            "table's rows, and exit",
            [](S &s, const Values &v) {
                // copy-db takes two values because its argument "FROM TO" has two words.
                s.copyFrom = v[0];
                s.copyTo = v[1];
                return true;
            }},
        {"verbose", nullptr, true,
            "log each request's method, path and status to stderr, and each transaction run again with "
            "its action and why",
            [](S &s, const Values &) { return s.verbose = true; }},
        {"feed-listen", "ADDR", true, "address of the position feed (OsmAnd protocol; default 127.0.0.1)",
            text([](S &s, const std::string &v) { s.feedListen = v; })},
        {"feed-port", "N", true, "port of the position feed (default 5055; 0 switches it off)",
            whole(0, 65535, [](S &s, long n) { s.feedPort = static_cast<int>(n); })},
        {"feed-tls", nullptr, true,
            "the feed speaks TLS too, with the same certificate (default: plain HTTP, which most trackers "
            "speak)",
            [](S &s, const Values &) { return s.feedTls = true; }},
        {"time-zone", "ZONE", true,
            "the organisation's time zone for the driving rules, e.g. Asia/Shanghai (default: the "
            "server's local zone)",
            text([](S &s, const std::string &v) { s.timeZone = v; }, validTimeZone)},
        {"tile-url", "URL", true,
            "map tile source, e.g. https://tiles.example.org/{z}/{x}/{y}.png (default none: the map draws "
            "a plain grid)",
            text([](S &s, const std::string &v) { s.map.tileUrl = v; }, validTileUrl)},
        {"offline-after", "SECONDS", true,
            "a vehicle without a position for this long is shown offline (default 600)",
            whole(10, 7 * 86400, [](S &s, long n) { s.map.offlineAfterSeconds = n; })},
        {"min-fix-interval", "MS", true,
            "a vehicle's fixes are stored at most one per MS milliseconds; more are answered 429 (default "
            "1000; 0: no limit)",
            whole(0, 3600L * 1000, [](S &s, long n) { s.positions.minFixIntervalMs = n; })},
        {"keep-positions-days", "N", true,
            "positions received longer ago are pruned, a little at a time (default 400; 0 keeps them all)",
            whole(0, 100000, [](S &s, long n) { s.positions.keepDays = static_cast<int>(n); })},
        {"session-idle", "S", true, "a session ends after S seconds unused (default 28800)",
            whole(1, 366L * 86400, [](S &s, long n) { s.sessions.idleSeconds = n; })},
        {"session-max-age", "S", true, "and S seconds after sign-in at the latest (default 86400)",
            whole(1, 366L * 86400, [](S &s, long n) { s.sessions.maxAgeSeconds = n; })},
        {"accept-without-session", nullptr, true,
            "serve callers that present no session, as older clients; anyone who reaches the port can "
            "then act as any user",
            [](S &s, const Values &) { return s.sessions.acceptWithoutSession = true; }},
        {"request-timeout", "S", true, "time for one request to arrive whole (default 20)",
            whole(1, 3600, [](S &s, long n) { s.limits.requestDeadline = Seconds(n); })},
        {"max-connections-per-address", "N", true, "connections one client address may hold (default 64)",
            whole(1, 100000,
                [](S &s, long n) { s.limits.maxConnectionsPerAddress = static_cast<std::size_t>(n); })},
        {"max-workers", "N", true, "threads answering requests at once, per port (default 1024)",
            whole(1, 100000, [](S &s, long n) { s.limits.maxWorkers = static_cast<std::size_t>(n); })},
        {"max-waiting-connections", "N", true,
            "connections waiting for a request or the rest of one, per port; past it the longest waiting "
            "is closed (default: two fifths of the open-file limit)",
            whole(1, 10000000, [](S &s, long n) { s.limits.maxWaiting = static_cast<std::size_t>(n); })},
        {"listing-cache-mb", "N", true,
            "memory for listing replies given again while the SQLite database has not changed (default "
            "32; 0 keeps none)",
            whole(0, 4096, [](S &s, long n) { s.listingCacheBytes = static_cast<std::size_t>(n) << 20; })},
        {"trusted-proxy", "ADDR", true,
            "a load balancer in front of this server (repeatable): its connections are not capped, and the "
            "caller's address (for slowing password guessing) is the last entry of the X-Forwarded-For "
            "header it adds",
            text([](S &s, const std::string &v) { s.limits.trustedProxies.insert(v); }, notEmpty)},
        {"db-pool-size", "N", true,
            "PostgreSQL connections of this process, one of them the position writer's (default 16, at "
            "least 2)",
            whole(2, 1000, [](S &s, long n) { s.pool.size = static_cast<std::size_t>(n); })},
        {"db-pool-wait", "S", true,
            "a request waits this long for a free connection, then gets 503 (default 5)",
            whole(1, 600, [](S &s, long n) { s.pool.wait = Seconds(n); })},
        {"db-connect-timeout", "S", true, "to connect to PostgreSQL (default 5)",
            whole(1, 600, [](S &s, long n) { s.pool.connect.connectTimeout = Seconds(n); })},
        {"db-statement-timeout", "S", true,
            "longest a PostgreSQL statement may run (default 30; 0: no limit)",
            whole(0, 86400, [](S &s, long n) { s.pool.connect.statementTimeout = Seconds(n); })},
        {"metrics-from", "ADDR", true,
            "a caller GET /metrics answers (repeatable; default: loopback addresses only)",
            text([](S &s, const std::string &v) { s.metricsFrom.insert(v); }, notEmpty)},
    };
}

// Words of text wrapped to the usage's width, after head.
void printWrapped(std::ostream &out, const std::string &head, const std::string &text)
{
    // The help text starts at column 17 and wraps at 79 columns.
    constexpr std::size_t kIndent = 17, kWidth = 79;
    std::string line = head;
    // A head of 15 characters or fewer is padded to column 17; "  --port N" (10 characters) gets 7
    // spaces. A longer head gets just two spaces.
    line.append(line.size() + 2 <= kIndent ? kIndent - line.size() : 2, ' ');
    bool first = true;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // A word that would push the line past 79 starts a new indented line. A single word longer
        // than the width is still placed whole.
        if (!first && line.size() + 1 + word.size() > kWidth) {
            out << line << '\n';
            line.assign(kIndent, ' ');
            first = true;
        }
        if (!first)
            line += ' ';
        line += word;
        first = false;
    }
    out << line << '\n';
}
} // namespace

int ServerOption::valueCount() const
{
    if (!argument)
        return 0;
    // The value count is the number of words in argument: "FROM TO" gives 2, "N" gives 1, and no
    // argument gives 0.
    std::istringstream words(argument);
    int n = 0;
    for (std::string word; words >> word;)
        ++n;
    return n;
}

const std::vector<ServerOption> &serverOptions()
{
    // The table is built once, on first use; C++ makes the initialisation of this local static
    // thread-safe.
    static const std::vector<ServerOption> options = makeOptions();
    return options;
}

void printUsage(std::ostream &out)
{
    out << "usage: autopool-server [--config FILE] [OPTION...]\n"
           "       autopool-server [--config FILE] [--db PATH] --backup FILE\n"
           "       autopool-server --copy-db FROM TO\n";
    for (const ServerOption &o : serverOptions())
        printWrapped(
            out, std::string("  --") + o.name + (o.argument ? std::string(" ") + o.argument : ""), o.help);
    out << "Prints \"listening on ADDR:PORT\" once it accepts connections.\n";
}

bool parseOptions(const std::vector<std::string> &args, ServerSettings &settings)
{
    const auto &options = serverOptions();
    for (std::size_t i = 0; i < args.size(); ++i) {
        // --help stops parsing at once, so any later words are never checked.
        if (args[i] == "--help" || args[i] == "-h") {
            settings.help = true;
            return true;
        }
        auto option = std::find_if(options.begin(), options.end(),
            [&](const ServerOption &o) { return args[i] == std::string("--") + o.name; });
        // An unknown option, or a value standing where an option was expected, fails the whole
        // parse.
        if (option == options.end())
            return false;
        const auto count = static_cast<std::size_t>(option->valueCount());
        // This counts the words left after the option. For example, "--port" as the last word
        // leaves 0, which is fewer than 1.
        if (args.size() - i - 1 < count)
            return false;
        // The following words are taken as values even when they start with "--".
        const Values values(args.begin() + static_cast<std::ptrdiff_t>(i + 1),
            args.begin() + static_cast<std::ptrdiff_t>(i + 1 + count));
        i += count;
        if (!option->apply(settings, values))
            return false;
    }
    return true;
}

std::vector<std::string> readConfigFile(const std::string &path)
{
    std::set<std::string> keys, switches;
    for (const ServerOption &o : serverOptions())
        if (o.setting)
            (o.takesValue() ? keys : switches).insert(o.name);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read configuration file " + path);
    std::vector<std::string> args;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // A '#' anywhere cuts the rest of the line, including inside a value.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        auto where = [&] { return path + ":" + std::to_string(n) + ": "; };
        auto eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(where() + "expected key = value");
        // The line is split at the first '=', so a value may itself contain '='.
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        for (char &c : key)
            if (c == '_')
                c = '-';
        if (switches.count(key)) {
            if (value != "true" && value != "false")
                throw std::runtime_error(where() + key + " is true or false");
            // A switch set to false adds nothing and leaves the default in place.
            if (value == "true")
                args.push_back("--" + key);
        } else if (keys.count(key)) {
            // The value is passed on as its own word, so it may contain spaces; the option's apply
            // still validates it.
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
    // getline has already removed the '\n'; this also strips the '\r' of a CRLF file. Spaces are
    // kept as part of the password.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty())
        throw std::runtime_error("password file " + path + " starts with an empty line");
    return line;
}

std::string makeAdminPassword()
{
    // The password is 12 bytes from randomHex, written as hex.
    return randomHex(12);
}

} // namespace autopool
