/*
 * Start-up helpers. readConfigFile turns a key = value file into command-line style arguments,
 * readPasswordFile takes a password file's first line, and makeAdminPassword makes a random one.
 * backupDatabase copies a live SQLite database with the online backup API into a private .partial
 * file, then renames it over the target. Any failure removes the partial file and throws.
 */
#include "Setup.h"

#include "Password.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace autopool {

namespace {
std::string trim(const std::string& s)
{
    const char* space = " \t\r\n";
    auto b = s.find_first_not_of(space);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}
} // namespace

std::vector<std::string> readConfigFile(const std::string& path)
{
    // These keys take a value; switches accept only true or false.
    static const std::set<std::string> keys = {"listen", "port", "db", "seed", "admin-password-file",
                                               "session-idle", "session-max-age", "request-timeout",
                                               "max-connections-per-address"};
    static const std::set<std::string> switches = {"verbose", "accept-without-session"};
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read configuration file " + path);
    std::vector<std::string> args;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // A '#' anywhere starts a comment, so values cannot contain one: "port = 8080 # web" reads
        // as port = 8080.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        auto where = [&] { return path + ":" + std::to_string(n) + ": "; };
        auto eq = line.find('=');
        if (eq == std::string::npos) throw std::runtime_error(where() + "expected key = value");
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        // Underscores become dashes, so session_idle is read as session-idle.
        for (char& c : key)
            if (c == '_') c = '-';
        if (switches.count(key)) {
            if (value != "true" && value != "false") throw std::runtime_error(where() + key + " is true or false");
            // For example, "verbose = true" adds "--verbose", while false adds nothing.
            if (value == "true") args.push_back("--" + key);
        } else if (keys.count(key)) {
            // An empty value is kept: "db =" yields "--db" and "".
            args.push_back("--" + key);
            args.push_back(value);
        } else {
            throw std::runtime_error(where() + "unknown setting " + key);
        }
    }
    return args;
}

std::string readPasswordFile(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read password file " + path);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) throw std::runtime_error("password file " + path + " starts with an empty line");
    return line;
}

std::string makeAdminPassword() { return randomHex(12); }

void backupDatabase(const std::string& from, const std::string& to)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    const std::string partial = to + ".partial";
    // sqlite3_close accepts null handles, so fail can run at any stage; it also deletes the
    // partial copy before throwing.
    auto fail = [&](const std::string& what) {
        std::string msg = what;
        if (dst) msg += std::string(": ") + sqlite3_errmsg(dst);
        else if (src) msg += std::string(": ") + sqlite3_errmsg(src);
        sqlite3_close(dst);
        sqlite3_close(src);
        std::remove(partial.c_str());
        throw std::runtime_error(msg);
    };
    // Never creates an empty database where the real one is missing.
    if (sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("cannot open database " + from);
    sqlite3_busy_timeout(src, 5000);
    // A leftover partial file is removed so the copy starts from an empty file.
    std::remove(partial.c_str());
    // The copy holds password hashes and platform passwords.
    mode_t old = umask(077);
    int rc = sqlite3_open_v2(partial.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    umask(old);
    if (rc != SQLITE_OK) fail("cannot create " + partial);
    sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
    if (!backup) fail("cannot start the backup");
    // One step copies every page under one read lock: a single consistent
    // snapshot. A writer holding the lock only makes us wait and retry.
    for (int tries = 0;; ++tries) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_DONE) break;
        // Up to 100 retries 100 ms apart, about 10 s on top of the 5 s busy timeout.
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == 100) {
            sqlite3_backup_finish(backup);
            fail("backup failed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (sqlite3_backup_finish(backup) != SQLITE_OK) fail("backup failed");
    if (sqlite3_close(dst) != SQLITE_OK) fail("cannot close " + partial);
    // Cleared so a later fail does not close the handle again.
    dst = nullptr;
    sqlite3_close(src);
    src = nullptr;
    // On POSIX, rename replaces the target in one step, so readers see either the old copy or the
    // complete new one.
    if (std::rename(partial.c_str(), to.c_str()) != 0) fail("cannot rename " + partial + " to " + to);
}

} // namespace autopool
