#pragma once
// Reading the server's configuration file and the administrator's first
// password.
#include <string>
#include <vector>

namespace autopool {

// One option of the server's: "--" + name on the command line and, unless
// it is an action of its own (--config, --backup, --copy-db), name with '_'
// for '-' as a key of the settings file.
struct ServerOption {
    const char *name;
    bool takesValue; // a switch otherwise: "true" or "false" in the settings file
    bool setting;
};
// Every option, in the order --help gives them.
const std::vector<ServerOption> &serverOptions();

// Reads "key = value" lines ('#' starts a comment) and turns them into the
// command-line options they stand for ("db = x" gives "--db", "x"; "verbose =
// true" gives "--verbose"). Throws std::runtime_error naming file and line.
std::vector<std::string> readConfigFile(const std::string &path);

// The first line of a file holding a password. Throws when it is unreadable or empty.
std::string readPasswordFile(const std::string &path);

// A password for the first administrator, from the system's CSPRNG.
std::string makeAdminPassword();

} // namespace autopool
