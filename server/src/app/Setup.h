#pragma once
// Reading the server's configuration file and the administrator's first
// password.
#include <string>
#include <vector>

namespace autopool {

// Reads "key = value" lines ('#' starts a comment) and turns them into the
// command-line options they stand for ("db = x" gives "--db", "x"; "verbose =
// true" gives "--verbose"). Throws std::runtime_error naming file and line.
std::vector<std::string> readConfigFile(const std::string &path);

// The first line of a file holding a password. Throws when it is unreadable or empty.
std::string readPasswordFile(const std::string &path);

// A password for the first administrator, from the system's CSPRNG.
std::string makeAdminPassword();

} // namespace autopool
