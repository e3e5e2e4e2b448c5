// autopool-server: the vehicle-management server the Autopool client talks to.
#include "actions/Service.h"
#include "app/Setup.h"
#include "domain/Seed.h"
#include "http/AdminRoutes.h"
#include "http/Feed.h"
#include "http/GuardedServer.h"
#include "http/HttpFrontend.h"
#include "http/MapRoutes.h"
#include "http/OpsRoutes.h"
#include "pages/MapAssets.h"
#include "storage/Database.h"
#include "storage/DatabaseCopy.h"
#include "storage/Schema.h"
#include "util/Log.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string listen = "127.0.0.1";
    int port = 89;
    std::string tlsCert, tlsKey;
    bool feedTls = false;
    std::string db = "autopool.db";
    std::string seed; // none: an empty organisation and its administrator
    std::string adminPasswordFile;
    std::string backup;
    std::string copyFrom, copyTo;
    bool verbose = false;
    autopool::PositionWriterOptions positions;
    std::string feedListen = "127.0.0.1";
    int feedPort = 5055;
    std::string timeZone;
    autopool::MapSettings map;
    autopool::SessionPolicy sessions;
    autopool::ConnectionLimits limits;
    std::size_t listingCacheBytes = autopool::Service::kListingCacheBytes;
    autopool::PoolSettings pool;
    std::set<std::string> metricsFrom;
};

void usage(std::ostream &out)
{
    out << "usage: autopool-server [--config FILE] [OPTION...]\n"
           "       autopool-server [--config FILE] [--db PATH] --backup FILE\n"
           "       autopool-server --copy-db FROM TO\n"
           "  --config FILE  read the options below from FILE, as \"key = value\" lines\n"
           "                 with _ for - (all but --backup and --copy-db); options\n"
           "                 after it override it\n"
           "  --listen ADDR  address to listen on (default 127.0.0.1)\n"
           "  --port N       port to listen on (default 89; 0 picks a free port)\n"
           "  --tls-cert FILE  serve actions and pages over TLS (HTTPS) on that port with\n"
           "                 this certificate (PEM, the server's first, then any\n"
           "                 intermediates); needs --tls-key. Default: plain HTTP\n"
           "  --tls-key FILE the certificate's private key (PEM, unencrypted)\n"
           "  --db PATH      SQLite database file (default autopool.db), or a PostgreSQL\n"
           "                 database as postgresql://USER@HOST:PORT/NAME (password in\n"
           "                 ~/.pgpass or PGPASSFILE); its tables are created on first start\n"
           "  --seed PATH    fill a new database from this file (e.g. the demo data);\n"
           "                 without it a new database holds an empty organisation\n"
           "                 and the administrator \"admin\"\n"
           "  --admin-password-file FILE\n"
           "                 that administrator's password (first line); without it a\n"
           "                 random one is printed once to stderr\n"
           "  --backup FILE  copy the SQLite database, even while a server uses it, and exit\n"
           "  --copy-db FROM TO  copy a whole database into a new one (SQLite file or\n"
           "                 postgresql:// address each), check every table's rows, and exit\n"
           "  --verbose      log each request's method, path and status to stderr\n"
           "  --feed-listen ADDR  address of the position feed (OsmAnd protocol;\n"
           "                 default 127.0.0.1)\n"
           "  --feed-port N  port of the position feed (default 5055; 0 switches it off)\n"
           "  --feed-tls     the feed speaks TLS too, with the same certificate (default:\n"
           "                 plain HTTP, which most trackers speak)\n"
           "  --time-zone ZONE  the organisation's time zone for the driving rules,\n"
           "                 e.g. Asia/Shanghai (default: the server's local zone)\n"
           "  --tile-url URL map tile source, e.g. https://tiles.example.org/{z}/{x}/{y}.png\n"
           "                 (default none: the map draws a plain grid)\n"
           "  --offline-after SECONDS  a vehicle without a position for this long is\n"
           "                 shown offline (default 600)\n"
           "  --min-fix-interval MS  a vehicle's fixes are stored at most one per MS\n"
           "                 milliseconds; more are answered 429 (default 1000; 0: no limit)\n"
           "  --keep-positions-days N  positions received longer ago are pruned, a\n"
           "                 little at a time (default 400; 0 keeps them all)\n"
           "  --session-idle S     a session ends after S seconds unused (default 28800)\n"
           "  --session-max-age S  and S seconds after sign-in at the latest (default 86400)\n"
           "  --accept-without-session\n"
           "                 serve callers that present no session, as older clients;\n"
           "                 anyone who reaches the port can then act as any user\n"
           "  --request-timeout S  time for one request to arrive whole (default 20)\n"
           "  --max-connections-per-address N  (default 64)\n"
           "  --max-workers N  threads answering requests at once, per port (default 1024)\n"
           "  --max-waiting-connections N  connections waiting for a request or the\n"
           "                 rest of one, per port; past it the longest waiting is\n"
           "                 closed (default: two fifths of the open-file limit)\n"
           "  --listing-cache-mb N  memory for listing replies given again while the\n"
           "                 SQLite database has not changed (default 32; 0 keeps none)\n"
           "  --trusted-proxy ADDR  a load balancer in front of this server (repeatable):\n"
           "                 its connections are not capped, and the caller's address\n"
           "                 (for slowing password guessing) is the last entry of the\n"
           "                 X-Forwarded-For header it adds\n"
           "  --db-pool-size N  PostgreSQL connections of this process, one of them the\n"
           "                 position writer's (default 16, at least 2)\n"
           "  --db-pool-wait S  a request waits this long for a free connection, then\n"
           "                 gets 503 (default 5)\n"
           "  --db-connect-timeout S  to connect to PostgreSQL (default 5)\n"
           "  --db-statement-timeout S  longest a PostgreSQL statement may run\n"
           "                 (default 30; 0: no limit)\n"
           "  --metrics-from ADDR  a caller GET /metrics answers (repeatable; default:\n"
           "                 loopback addresses only)\n"
           "Prints \"listening on ADDR:PORT\" once it accepts connections.\n";
}

// A zone name from the system's zone database; never a path of the caller's choosing.
bool validTimeZone(const std::string &zone)
{
    if (zone.empty() || zone.size() > 64 || zone[0] == '/' || zone.find("..") != std::string::npos)
        return false;
    for (char c : zone)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' && c != '+')
            return false;
    const char *dir = std::getenv("TZDIR");
    std::error_code ec;
    return std::filesystem::is_regular_file(
        std::filesystem::path(dir ? dir : "/usr/share/zoneinfo") / zone, ec);
}

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string port;
        auto portValue = [&](int &out) {
            std::string text;
            if (!value(text))
                return false;
            char *end = nullptr;
            long n = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || n < 0 || n > 65535)
                return false;
            out = static_cast<int>(n);
            return true;
        };
        auto number = [&](long min, long max, long &out) {
            std::string text;
            if (!value(text))
                return false;
            char *end = nullptr;
            out = std::strtol(text.c_str(), &end, 10);
            return !text.empty() && !*end && out >= min && out <= max;
        };
        long n = 0;
        // The table of options is the one list of them: the settings file
        // and the tests read it too.
        const auto &known = autopool::serverOptions();
        if (arg != "--help" && arg != "-h" &&
            std::none_of(known.begin(), known.end(),
                [&](const auto &option) { return arg == std::string("--") + option.name; }))
            return false;
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            std::exit(0);
        } else if (arg == "--listen") {
            if (!value(o.listen))
                return false;
        } else if (arg == "--port") {
            if (!value(port))
                return false;
            char *end = nullptr;
            long n = std::strtol(port.c_str(), &end, 10);
            if (port.empty() || *end || n < 0 || n > 65535)
                return false;
            o.port = static_cast<int>(n);
        } else if (arg == "--db") {
            if (!value(o.db))
                return false;
        } else if (arg == "--seed") {
            if (!value(o.seed))
                return false;
        } else if (arg == "--tls-cert") {
            if (!value(o.tlsCert) || o.tlsCert.empty())
                return false;
        } else if (arg == "--tls-key") {
            if (!value(o.tlsKey) || o.tlsKey.empty())
                return false;
        } else if (arg == "--feed-tls") {
            o.feedTls = true;
        } else if (arg == "--feed-listen") {
            if (!value(o.feedListen))
                return false;
        } else if (arg == "--feed-port") {
            if (!portValue(o.feedPort))
                return false;
        } else if (arg == "--time-zone") {
            if (!value(o.timeZone) || !validTimeZone(o.timeZone))
                return false;
        } else if (arg == "--tile-url") {
            if (!value(o.map.tileUrl) || !autopool::validTileUrl(o.map.tileUrl))
                return false;
        } else if (arg == "--offline-after") {
            std::string text;
            if (!value(text))
                return false;
            char *end = nullptr;
            long n = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || n < 10 || n > 7 * 86400)
                return false;
            o.map.offlineAfterSeconds = n;
        } else if (arg == "--config") {
            std::string file;
            if (!value(file))
                return false;
            std::vector<std::string> args;
            try {
                args = autopool::readConfigFile(file);
            } catch (const std::exception &e) {
                std::cerr << "error: " << e.what() << std::endl;
                return false;
            }
            std::vector<char *> argvs {argv[0]};
            for (auto &a : args)
                argvs.push_back(a.data());
            if (!parse(static_cast<int>(argvs.size()), argvs.data(), o))
                return false;
        } else if (arg == "--admin-password-file") {
            if (!value(o.adminPasswordFile))
                return false;
        } else if (arg == "--trusted-proxy") {
            std::string address;
            if (!value(address) || address.empty())
                return false;
            o.limits.trustedProxies.insert(address);
        } else if (arg == "--copy-db") {
            if (!value(o.copyFrom) || !value(o.copyTo))
                return false;
        } else if (arg == "--backup") {
            if (!value(o.backup))
                return false;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--min-fix-interval") {
            if (!number(0, 3600L * 1000, n))
                return false;
            o.positions.minFixIntervalMs = n;
        } else if (arg == "--keep-positions-days") {
            if (!number(0, 100000, n))
                return false;
            o.positions.keepDays = static_cast<int>(n);
        } else if (arg == "--session-idle") {
            if (!number(1, 366L * 86400, n))
                return false;
            o.sessions.idleSeconds = n;
        } else if (arg == "--session-max-age") {
            if (!number(1, 366L * 86400, n))
                return false;
            o.sessions.maxAgeSeconds = n;
        } else if (arg == "--accept-without-session") {
            o.sessions.acceptWithoutSession = true;
        } else if (arg == "--request-timeout") {
            if (!number(1, 3600, n))
                return false;
            o.limits.requestDeadline = std::chrono::seconds(n);
        } else if (arg == "--listing-cache-mb") {
            if (!number(0, 4096, n))
                return false;
            o.listingCacheBytes = static_cast<std::size_t>(n) << 20;
        } else if (arg == "--db-pool-size") {
            if (!number(2, 1000, n))
                return false;
            o.pool.size = static_cast<std::size_t>(n);
        } else if (arg == "--db-pool-wait") {
            if (!number(1, 600, n))
                return false;
            o.pool.wait = std::chrono::seconds(n);
        } else if (arg == "--db-connect-timeout") {
            if (!number(1, 600, n))
                return false;
            o.pool.connect.connectTimeout = std::chrono::seconds(n);
        } else if (arg == "--db-statement-timeout") {
            if (!number(0, 86400, n))
                return false;
            o.pool.connect.statementTimeout = std::chrono::seconds(n);
        } else if (arg == "--metrics-from") {
            std::string address;
            if (!value(address) || address.empty())
                return false;
            o.metricsFrom.insert(address);
        } else if (arg == "--max-connections-per-address") {
            if (!number(1, 100000, n))
                return false;
            o.limits.maxConnectionsPerAddress = static_cast<std::size_t>(n);
        } else if (arg == "--max-workers") {
            if (!number(1, 100000, n))
                return false;
            o.limits.maxWorkers = static_cast<std::size_t>(n);
        } else if (arg == "--max-waiting-connections") {
            if (!number(1, 10000000, n))
                return false;
            o.limits.maxWaiting = static_cast<std::size_t>(n);
        } else {
            return false;
        }
    }
    return true;
}

void prepareDatabase(const Options &o)
{
    auto db = autopool::Db::open(o.db);
    // Several processes may start at once on one PostgreSQL database: one
    // of them creates or upgrades it, the others then find it done.
    db->holdSetupLock(true);
    autopool::Transaction tx(*db, true);
    const bool created = !autopool::schemaExists(*db);
    const bool chosen = !o.adminPasswordFile.empty();
    std::string password;
    if (created) {
        autopool::createSchema(*db);
        if (!o.seed.empty()) {
            autopool::seedFromFile(*db, o.seed);
        } else {
            password =
                chosen ? autopool::readPasswordFile(o.adminPasswordFile) : autopool::makeAdminPassword();
            autopool::seedEmptyOrganisation(*db, password);
        }
        autopool::syncIdentities(*db);
    }
    autopool::upgradeSchema(*db);
    tx.commit();
    db->holdSetupLock(false);
    if (!created)
        return;
    const std::string where = autopool::describeTarget(o.db);
    if (!o.seed.empty()) {
        std::cerr << "created database " << where << " from " << o.seed << std::endl;
        return;
    }
    std::cerr << "created database " << where
              << " with an empty organisation and its administrator \"admin\"";
    // Shown this once only: it is never stored in clear.
    if (chosen)
        std::cerr << " (password from " << o.adminPasswordFile << ")" << std::endl;
    else
        std::cerr << ", password: " << password << std::endl;
}

// Stops a listener once, whoever asks first: the signal, or the main
// listener's end. stop() only reaches a server that has entered its accept
// loop, so a stop asked for earlier (a signal right after the ready line)
// waits for that; a later ask returns once the first has stopped it.
class Stopper {
public:
    explicit Stopper(httplib::Server &server) : server_(server) { }
    void stop()
    {
        std::call_once(once_, [this] {
            for (int i = 0; i < 500 && !server_.is_running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            server_.stop();
        });
    }

private:
    httplib::Server &server_;
    std::once_flag once_;
};

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        usage(std::cerr);
        return 2;
    }
    if (o.tlsCert.empty() != o.tlsKey.empty() || (o.feedTls && o.tlsCert.empty())) {
        std::cerr << "error: --tls-cert and --tls-key go together, and --feed-tls needs them" << std::endl;
        return 2;
    }
    o.sessions.secureCookies = !o.tlsCert.empty();
    // Signals are taken by one thread below; block them before any other starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Each waiting connection is an open file: take all the system allows.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // The rules are checked in the organisation's zone; set before any thread starts.
    if (!o.timeZone.empty())
        setenv("TZ", o.timeZone.c_str(), 1);
    tzset();

    if (!o.copyFrom.empty()) {
        try {
            for (const auto &[table, rows] : autopool::copyDatabase(o.copyFrom, o.copyTo))
                std::cerr << "  " << table << ": " << rows << " rows\n";
        } catch (const std::exception &e) {
            std::cerr << "error: " << e.what() << std::endl;
            return 1;
        }
        std::cerr << "copied " << autopool::describeTarget(o.copyFrom) << " to "
                  << autopool::describeTarget(o.copyTo) << "; every table's rows counted alike" << std::endl;
        return 0;
    }

    if (!o.backup.empty()) {
        try {
            autopool::backupDatabase(o.db, o.backup);
        } catch (const std::exception &e) {
            std::cerr << "error: " << e.what() << std::endl;
            return 1;
        }
        std::cerr << "backed up " << o.db << " to " << o.backup << std::endl;
        return 0;
    }

    try {
        prepareDatabase(o);
    } catch (const std::exception &e) {
        std::cerr << "error: " << e.what() << std::endl;
        return 1;
    }

    autopool::setDebugLog(o.verbose);
    autopool::Pool pool(o.db, o.pool);
    if (o.sessions.acceptWithoutSession)
        std::cerr
            << "WARNING: --accept-without-session is on: callers without a session are served,\n"
               "WARNING: so anyone who can reach this port can act as any user, administrators included.\n";
    autopool::Service service(pool, o.sessions, o.listingCacheBytes);
    std::shared_ptr<autopool::TlsContext> tls;
    if (!o.tlsCert.empty()) {
        try {
            tls = std::make_shared<autopool::TlsContext>(o.tlsCert, o.tlsKey);
        } catch (const std::exception &e) {
            std::cerr << "error: " << e.what() << std::endl;
            return 1;
        }
    }
    autopool::GuardedServer server(o.limits);
    if (tls)
        server.useTls(tls);
    // The map's routes first: the first route that matches a path serves it.
    autopool::installMapRoutes(server, pool, o.map, service, o.limits.trustedProxies);
    autopool::PlatformAdmin admin(pool, o.sessions, o.map.tileUrl);
    autopool::installAdminRoutes(server, admin, o.map, o.limits.trustedProxies);
    autopool::FrontendOptions frontend;
    frontend.verbose = o.verbose;
    frontend.trustedProxies = o.limits.trustedProxies;
    autopool::installRoutes(server, service, frontend);
    autopool::installOpsRoutes(server, pool, {o.metricsFrom, o.limits.trustedProxies, o.sessions, o.db});

    int port = o.port;
    bool bound =
        port == 0 ? (port = server.bind_to_any_port(o.listen)) > 0 : server.bind_to_port(o.listen, port);
    if (!bound) {
        std::cerr << "error: cannot listen on " << o.listen << ":" << o.port
                  << " (address in use, or a port below 1024 needs root or"
                     " CAP_NET_BIND_SERVICE; try --port)"
                  << std::endl;
        return 1;
    }

    // The feed is guarded as the actions are: trackers are as exposed. Its
    // writer also prunes the history, so it runs with the feed off too.
    autopool::PositionWriter positions(pool, o.positions);
    autopool::GuardedServer feed(o.limits);
    if (o.feedTls)
        feed.useTls(tls);
    std::thread feedThread;
    if (o.feedPort != 0) {
        autopool::installFeedRoutes(feed, positions, o.verbose);
        if (!feed.bind_to_port(o.feedListen, o.feedPort)) {
            std::cerr << "error: cannot listen for the position feed on " << o.feedListen << ":" << o.feedPort
                      << " (address in use? --feed-port 0 switches the feed off)" << std::endl;
            return 1;
        }
        feedThread = std::thread([&feed] { feed.listenAfterBind(); });
    }

    Stopper stopServer(server), stopFeed(feed);
    std::thread([&stopServer, &stopFeed, feedOn = o.feedPort != 0, signals] {
        int sig = 0;
        sigwait(&signals, &sig);
        if (feedOn)
            stopFeed.stop();
        stopServer.stop();
    }).detach();

    std::cout << "listening on " << o.listen << ":" << port << std::endl;
    if (tls)
        std::cerr << "speaking TLS (HTTPS) on port " << port << (o.feedTls ? " and the feed's" : "")
                  << std::endl;
    if (o.feedPort != 0)
        std::cout << "feed listening on " << o.feedListen << ":" << o.feedPort << std::endl;
    server.listenAfterBind();
    if (feedThread.joinable()) {
        stopFeed.stop();
        feedThread.join();
    }
    return 0;
}
