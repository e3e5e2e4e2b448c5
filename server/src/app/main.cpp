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

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

void prepareDatabase(const autopool::ServerSettings &o)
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
    autopool::ServerSettings o;
    if (!autopool::parseOptions(std::vector<std::string>(argv + 1, argv + argc), o)) {
        autopool::printUsage(std::cerr);
        return 2;
    }
    if (o.help) {
        autopool::printUsage(std::cout);
        return 0;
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
