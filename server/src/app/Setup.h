#pragma once
// The server's options (command line and configuration file, from one
// table) and the administrator's first password.
#include "actions/Service.h"
#include "domain/PositionWriter.h"
#include "http/GuardedServer.h"
#include "pages/MapAssets.h"
#include "storage/Database.h"

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace autopool {

// What the options set, at their defaults.
struct ServerSettings {
    std::string listen = "127.0.0.1";
    int port = 89;
    std::string tlsCert, tlsKey; // both or neither: TLS on the action port
    bool feedTls = false; // the feed speaks TLS too, with the same certificate
    std::string db = "autopool.db";
    std::string seed; // none: an empty organisation and its administrator
    std::string adminPasswordFile;
    std::string backup;
    std::string copyFrom, copyTo;
    bool verbose = false;
    PositionWriterOptions positions;
    std::string feedListen = "127.0.0.1";
    int feedPort = 5055;
    std::string timeZone;
    MapSettings map;
    SessionPolicy sessions;
    ConnectionLimits limits;
    std::size_t listingCacheBytes = Service::kListingCacheBytes;
    PoolSettings pool;
    std::set<std::string> metricsFrom;
    bool help = false; // --help: print the usage and do nothing else
};

// One option of the server's: "--" + name on the command line and, when it
// is a setting, name with '_' for '-' as a key of the settings file.
struct ServerOption {
    const char *name;
    // What follows it, as --help shows it ("ADDR", "FROM TO"); none for a
    // switch, which is "true" or "false" in the settings file.
    const char *argument;
    bool setting;
    const char *help;
    // Takes the option's values, one per word of argument; false when one
    // is not acceptable.
    std::function<bool(ServerSettings &, const std::vector<std::string> &)> apply;

    bool takesValue() const { return argument != nullptr; }
    int valueCount() const;
};
// Every option, in the order --help gives them.
const std::vector<ServerOption> &serverOptions();

// The usage text, with every option of the table.
void printUsage(std::ostream &out);

// Applies the options in order (a later one wins); false for an unknown
// option or a missing or unacceptable value. --help sets help and stops.
bool parseOptions(const std::vector<std::string> &args, ServerSettings &settings);

// Reads "key = value" lines ('#' starts a comment) and turns them into the
// command-line options they stand for ("db = x" gives "--db", "x"; "verbose =
// true" gives "--verbose"). Throws std::runtime_error naming file and line.
std::vector<std::string> readConfigFile(const std::string &path);

// The first line of a file holding a password. Throws when it is unreadable or empty.
std::string readPasswordFile(const std::string &path);

// A password for the first administrator, from the system's CSPRNG.
std::string makeAdminPassword();

} // namespace autopool
