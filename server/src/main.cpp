// autopool-server: the vehicle-management server the Autopool client talks to.
#include "Database.h"
#include "GuardedServer.h"
#include "HttpFrontend.h"
#include "Schema.h"
#include "Seed.h"
#include "Service.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

// Defaults used when a flag is absent; sessions and limits keep their own defaults unless a flag
// sets them.
struct Options {
    std::string listen = "127.0.0.1";
    int port = 89;
    std::string db = "autopool.db";
    std::string seed = AUTOPOOL_DEFAULT_SEED;
    bool verbose = false;
    autopool::SessionPolicy sessions;
    autopool::ConnectionLimits limits;
};

// Printed to stdout for --help and to stderr after a bad command line.
void usage(std::ostream& out)
{
    out << "usage: autopool-server [--listen ADDR] [--port N] [--db PATH] [--seed PATH] [--verbose]\n"
           "  --listen ADDR  address to listen on (default 127.0.0.1)\n"
           "  --port N       port to listen on (default 89; 0 picks a free port)\n"
           "  --db PATH      SQLite database file (default autopool.db); created and\n"
           "                 seeded on first start\n"
           "  --seed PATH    seed data for a new database (default " AUTOPOOL_DEFAULT_SEED ")\n"
           "  --verbose      log each request's method, path and status to stderr\n"
           "  --session-idle S     a session ends after S seconds unused (default 28800)\n"
           "  --session-max-age S  and S seconds after sign-in at the latest (default 86400)\n"
           "  --accept-without-session\n"
           "                 serve callers that present no session, as older clients;\n"
           "                 anyone who reaches the port can then act as any user\n"
           "  --request-timeout S  time for one request to arrive whole (default 20)\n"
           "  --max-connections-per-address N  (default 64)\n"
           "Prints \"listening on ADDR:PORT\" once it accepts connections.\n";
}

// Returns false on an unknown flag, a missing value or a value out of range; --help prints usage
// and ends the process with status 0.
bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as this flag's value and advances i past it.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string port;
        // Accepts a decimal in [min, max] with nothing after the digits: "30" passes, "30s" and ""
        // fail.
        auto number = [&](long min, long max, long& out) {
            std::string text;
            if (!value(text)) return false;
            char* end = nullptr;
            out = std::strtol(text.c_str(), &end, 10);
            return !text.empty() && !*end && out >= min && out <= max;
        };
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            std::exit(0);
        } else if (arg == "--listen") {
            if (!value(o.listen)) return false;
        } else if (arg == "--port") {
            if (!value(port)) return false;
            char* end = nullptr;
            long n = std::strtol(port.c_str(), &end, 10);
            // 0 is accepted, and later means any free port.
            if (port.empty() || *end || n < 0 || n > 65535) return false;
            o.port = static_cast<int>(n);
        } else if (arg == "--db") {
            if (!value(o.db)) return false;
        } else if (arg == "--seed") {
            if (!value(o.seed)) return false;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--session-idle") {
            // Session times range from one second to 366 days.
            if (!number(1, 366L * 86400, n)) return false;
            o.sessions.idleSeconds = n;
        } else if (arg == "--session-max-age") {
            if (!number(1, 366L * 86400, n)) return false;
            o.sessions.maxAgeSeconds = n;
        } else if (arg == "--accept-without-session") {
            o.sessions.acceptWithoutSession = true;
        } else if (arg == "--request-timeout") {
            if (!number(1, 3600, n)) return false;
            o.limits.requestDeadline = std::chrono::seconds(n);
        } else if (arg == "--max-connections-per-address") {
            if (!number(1, 100000, n)) return false;
            o.limits.maxConnectionsPerAddress = static_cast<std::size_t>(n);
        } else {
            return false;
        }
    }
    return true;
}

// Runs in one transaction. A database without a schema gets one created and seeded, upgradeSchema
// runs on every start, and then the transaction commits. An exception propagates to main, which
// exits with status 1.
void prepareDatabase(const Options& o)
{
    autopool::Db db(o.db);
    autopool::Transaction tx(db, true);
    bool created = !autopool::schemaExists(db);
    if (created) {
        autopool::createSchema(db);
        autopool::seedFromFile(db, o.seed);
    }
    autopool::upgradeSchema(db);
    tx.commit();
    // Reported only after the commit succeeded.
    if (created) std::cerr << "created database " << o.db << " from " << o.seed << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        usage(std::cerr);
        // Status 2 for a bad command line; database and bind failures give 1.
        return 2;
    }
    // Signals are taken by one thread below; block them before any other starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit this mask, so every thread started later leaves SIGINT and SIGTERM pending
    // for the sigwait below instead of being interrupted.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Ignoring SIGPIPE makes a write to a closed connection fail with an error rather than end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        prepareDatabase(o);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << std::endl;
        return 1;
    }

    // The pool opens the database only after prepareDatabase has brought its schema up to date.
    autopool::Pool pool(o.db);
    if (o.sessions.acceptWithoutSession)
        std::cerr << "WARNING: --accept-without-session is on: callers without a session are served,\n"
                     "WARNING: so anyone who can reach this port can act as any user, administrators included.\n";
    autopool::Service service(pool, o.sessions);
    autopool::GuardedServer server(o.limits);
    autopool::installRoutes(server, service, {o.verbose});

    int port = o.port;
    // With port 0, bind_to_any_port returns the chosen port, stored in port for the message below;
    // a result of 0 or less counts as failure.
    bool bound = port == 0 ? (port = server.bind_to_any_port(o.listen)) > 0
                           : server.bind_to_port(o.listen, port);
    if (!bound) {
        // The requested port is reported, which is 0 when any port was asked for.
        std::cerr << "error: cannot listen on " << o.listen << ":" << o.port
                  << " (address in use, or a port below 1024 needs root or"
                     " CAP_NET_BIND_SERVICE; try --port)" << std::endl;
        return 1;
    }

    // The signal set is copied into the thread, which waits for the first SIGINT or SIGTERM.
    std::thread([&server, signals] {
        int sig = 0;
        sigwait(&signals, &sig);
        // stop() does nothing until the listener runs; a signal right at
        // start-up must still end it.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
    }).detach();

    // Printed only after binding succeeded, so a script that waits for this line can connect to
    // the reported port.
    std::cout << "listening on " << o.listen << ":" << port << std::endl;
    // Blocks while the server runs; once the signal thread has stopped it, main returns 0.
    server.listenAfterBind();
    return 0;
}
