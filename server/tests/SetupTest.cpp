// Installing and running the server: its configuration file, the first
// administrator of a new database, and the online backup.
#include "app/Setup.h"
#include "ServerHarness.h"
#include "TestDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Replaces the file's contents. The temporary stream is flushed and closed when the statement
// ends, so the file is complete before the next line reads it.
void spit(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// One run of the server with these options; stderr goes to a file.
class ServerRun {
public:
    ServerRun(std::vector<std::string> args, const std::string &errPath) : errPath_(errPath)
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            // When fopen fails, stderr stays the one the child inherited.
            dup2(out[1], STDOUT_FILENO);
            FILE *err = std::fopen(errPath.c_str(), "w");
            if (err)
                dup2(fileno(err), STDERR_FILENO);
            // After dup2 both pipe ends are closed, so only stdout holds the write end and the
            // parent sees end of file when the server closes it or exits.
            close(out[0]);
            close(out[1]);
            std::vector<char *> argv {const_cast<char *>(AUTOPOOL_SERVER_EXE)};
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(AUTOPOOL_SERVER_EXE, argv.data());
            // _exit skips the parent's atexit handlers and buffers copied by fork; 127 marks a
            // failed exec.
            _exit(127);
        }
        // Without closing its own write end, the parent's read would never see end of file from a
        // server that fails before printing.
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line_ += c;
        close(out[0]);
        const std::string prefix = "listening on 127.0.0.1:";
        if (line_.rfind(prefix, 0) == 0)
            port_ = std::stoi(line_.substr(prefix.size()));
        else
            finish();
    }
    ~ServerRun() { stop(); }

    int port() const { return port_; }
    // Stops a listening server; the exit status of one that ended by itself.
    int stop()
    {
        // Only a listening server gets SIGTERM. A run that never listened, such as a --backup run
        // or a refused start, has already been reaped and just reports its status. A second call
        // returns the recorded status again.
        if (pid_ > 0 && port_ > 0)
            kill(pid_, SIGTERM);
        return finish();
    }
    std::string err() const { return readFile(errPath_); }

    Reply login(const std::string &name, const std::string &password) const
    {
        httplib::Client client("127.0.0.1", port_);
        Json::Value body;
        body["name"] = name;
        body["passWord"] = password;
        Reply r;
        // Posts the way the client does: styled JSON as text/html. With no response, the Reply
        // keeps status 0 and ok() is false.
        auto res = client.Post("/bps/login", body.toStyledString(), "text/html");
        if (!res)
            return r;
        r.status = res->status;
        r.text = res->body;
        // A body that is not JSON leaves json null, so ok() is false.
        Json::Reader().parse(r.text, r.json);
        return r;
    }

private:
    int finish()
    {
        if (pid_ > 0) {
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        // Exit code of a normal exit; -1 when the process ended by a signal.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string errPath_;
    std::string line_;
    pid_t pid_ = -1;
    int port_ = 0;
    int status_ = 0;
};

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // tempFolder gives an empty string on failure; the assertion ends the test before anything
        // uses it.
        dir_ = testing_support::tempFolder("autopool-setup-test");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// Text after the first "password: " up to the end of that line, or empty when no such key appears.
// For example, "password: Abc123\n" gives "Abc123".
std::string printedPassword(const std::string &err)
{
    const std::string key = "password: ";
    auto at = err.find(key);
    if (at == std::string::npos)
        return {};
    return err.substr(at + key.size(), err.find('\n', at) - at - key.size());
}

} // namespace

TEST_F(SetupTest, NewDatabaseHoldsOnlyAnAdministratorWithARandomPasswordShownOnce)
{
    const std::string db = path("fresh.db");
    std::string password;
    {
        ServerRun server(
            {"--listen", "127.0.0.1", "--port", "0", "--feed-port", "0", "--db", db}, path("first.err"));
        ASSERT_GT(server.port(), 0) << server.err();
        password = printedPassword(server.err());
        ASSERT_GE(password.size(), 16u) << server.err();
        // The demo's well-known logins are refused on a new database.
        EXPECT_EQ(server.login("admin", "admin123").json["backState"].asBool(), false);
        EXPECT_EQ(server.login("zhangsan", "zhangsan123").json["backState"].asBool(), false);
        Reply admin = server.login("admin", password);
        ASSERT_TRUE(admin.ok()) << admin.text;
        EXPECT_EQ(admin.json["power"], Json::Value(-1));
        EXPECT_EQ(admin.json["poName"].asString(), "系统管理员");
        EXPECT_EQ(admin.json["flows"].asString(), "");
    }
    // Once the server has ended, the raw database file holds no plain copy of the password.
    EXPECT_EQ(readFile(db).find(password), std::string::npos);

    ServerRun again(
        {"--listen", "127.0.0.1", "--port", "0", "--feed-port", "0", "--db", db}, path("second.err"));
    ASSERT_GT(again.port(), 0);
    // A second start on the same database prints no password and keeps the first one.
    EXPECT_EQ(again.err().find(password), std::string::npos);
    EXPECT_TRUE(again.login("admin", password).ok());

    // Two new databases never share the administrator's password.
    ServerRun other({"--listen", "127.0.0.1", "--port", "0", "--feed-port", "0", "--db", path("other.db")},
        path("other.err"));
    // A third, separate database gets a different password.
    EXPECT_NE(printedPassword(other.err()), password);
}

TEST_F(SetupTest, AdministratorPasswordFromFileIsNeverPrinted)
{
    // The password has an inner space and a trailing newline; the login below shows the newline is
    // dropped and the space kept.
    spit(path("admin-password"), "Chosen-at-install 1\n");
    ServerRun server({"--listen", "127.0.0.1", "--port", "0", "--feed-port", "0", "--db", path("a.db"),
                         "--admin-password-file", path("admin-password")},
        path("a.err"));
    ASSERT_GT(server.port(), 0) << server.err();
    EXPECT_EQ(server.err().find("Chosen-at-install"), std::string::npos);
    EXPECT_TRUE(server.login("admin", "Chosen-at-install 1").ok());

    // A file holding only a newline counts as an empty password; the server exits with status 1
    // and says so.
    spit(path("empty"), "\n");
    ServerRun refused(
        {"--port", "0", "--db", path("b.db"), "--admin-password-file", path("empty")}, path("b.err"));
    EXPECT_EQ(refused.stop(), 1);
    EXPECT_NE(refused.err().find("empty"), std::string::npos);
}

TEST_F(SetupTest, ConfigurationFileGivesOptionsAndLaterOptionsWin)
{
    // A comment line and a trailing comment after a value are both accepted. The file's port 89
    // gives way to the later --port 0 on the command line.
    spit(path("server.conf"),
        "# the service's settings\n"
        "listen = 127.0.0.1\n"
        "port = 89   # overridden below\n"
        "db = " +
            path("conf.db") +
            "\n"
            "seed = " AUTOPOOL_DEMO_SEED "\n"
            "listing_cache_mb = 0\n"
            "verbose = false\n");
    ServerRun server({"--config", path("server.conf"), "--port", "0", "--feed-port", "0"}, path("conf.err"));
    ASSERT_GT(server.port(), 0) << server.err();
    // The demo seed named in the file makes the demo applicant's login work, which shows the seed
    // setting took effect.
    EXPECT_TRUE(server.login(kApplicant, kApplicantPassword).ok());
    EXPECT_TRUE(fs::exists(path("conf.db")));
}

TEST_F(SetupTest, ConfigurationFileMistakesNameTheLine)
{
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"port = 0\ncolour = blue\n", "server.conf:2: unknown setting colour"},
        {"listen 127.0.0.1\n", "server.conf:1: expected key = value"},
        {"verbose = yes\n", "server.conf:1: verbose is true or false"},
        {"port = eighty\n", "usage:"},
        {"listing_cache_mb = -1\n", "usage:"},
    };
    // Each bad file makes the server exit with status 2 before it creates the database. Line
    // errors name file and line, while bad values print the usage text.
    for (const auto &c : cases) {
        spit(path("server.conf"), c.text);
        ServerRun server({"--config", path("server.conf"), "--db", path("never.db")}, path("bad.err"));
        EXPECT_EQ(server.stop(), 2) << c.text;
        EXPECT_NE(server.err().find(c.message), std::string::npos) << server.err();
        EXPECT_FALSE(fs::exists(path("never.db")));
    }
    // A configuration file that cannot be read also exits with status 2.
    ServerRun missing({"--config", path("nowhere.conf")}, path("missing.err"));
    EXPECT_EQ(missing.stop(), 2);
    EXPECT_NE(missing.err().find("cannot read configuration file"), std::string::npos);
}

namespace {
// Runs the harness's live server and a separate --backup run against its database file.
class BackupTest : public ServerTest {
protected:
    int backup(const std::string &db, const std::string &to)
    {
        // A --backup run prints no listening line, so it has already been reaped; stop returns its
        // exit code.
        ServerRun run({"--db", db, "--backup", to}, dir_ + "/backup.err");
        return run.stop();
    }
    // First column of the first row of sql on a read-only connection; -1 when opening, preparing
    // or stepping fails.
    static long long count(const std::string &db, const char *sql)
    {
        sqlite3 *h = nullptr;
        long long n = -1;
        if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                n = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        // Closes the handle even when opening failed, since sqlite3_open_v2 can still return one.
        sqlite3_close(h);
        return n;
    }
};
} // namespace

TEST_F(BackupTest, CopiesARunningServersDatabase)
{
    if (onPostgres())
        GTEST_SKIP() << "PostgreSQL databases are backed up with its own tools";
    Json::Value user = login(kApplicant, kApplicantPassword);
    ASSERT_TRUE(submit(user, "backed up while running").ok());
    const std::string copy = dir_ + "/copy.db";
    ASSERT_EQ(backup(dbPath_, copy), 0);

    const std::string live = dumpDatabase();
    const std::string livePath = dbPath_;
    // dumpDatabase reads dbPath_, so pointing it at the copy for one call compares the copy's
    // every row with the live database; the path is restored after.
    dbPath_ = copy;
    EXPECT_EQ(dumpDatabase(), live);
    dbPath_ = livePath;
    EXPECT_EQ(count(copy, "SELECT count(*) FROM applications WHERE cause = 'backed up while running'"), 1);
    struct stat st { };
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    // The copy is readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The server keeps serving and a second backup replaces the first.
    ASSERT_TRUE(submit(user, "after the first copy").ok());
    ASSERT_EQ(backup(dbPath_, copy), 0);
    EXPECT_EQ(count(copy, "SELECT count(*) FROM applications WHERE cause = 'after the first copy'"), 1);
    // The replacing backup leaves no .partial file behind.
    EXPECT_FALSE(fs::exists(copy + ".partial"));
}

TEST_F(BackupTest, MissingDatabaseIsNeverCreated)
{
    if (onPostgres())
        GTEST_SKIP() << "PostgreSQL databases are backed up with its own tools";
    const std::string missing = dir_ + "/missing.db", copy = dir_ + "/copy.db";
    // Backing up a missing database exits with status 1 and creates neither the database nor any
    // copy.
    EXPECT_EQ(backup(missing, copy), 1);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy + ".partial"));
}

// The options, the settings file's keys, --help, the README's table and the
// packaged settings file all name the same options.
TEST(OptionsTest, EveryOptionIsDocumentedAndEverySettingIsAKey)
{
    std::string help;
    // Captures the whole --help output through a pipe; help stays empty if popen fails.
    if (FILE *p = popen(AUTOPOOL_SERVER_EXE " --help", "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            help.append(buf, n);
        pclose(p);
    }
    const std::string readme = readFile(AUTOPOOL_SERVER_README);
    // The leading newline lets a key on the first line match the "\n" + key searches below.
    const std::string packaged = "\n" + readFile(AUTOPOOL_PACKAGED_CONF);
    const std::string manual = readFile(AUTOPOOL_PACKAGED_MANUAL);
    const std::string dir = tempFolder("autopool-options");
    std::set<std::string> names;
    for (const auto &o : autopool::serverOptions()) {
        const std::string option = std::string("--") + o.name;
        SCOPED_TRACE(option);
        names.insert(option);
        // How --help shows the option, e.g. "--port" followed by its argument name when it takes
        // one.
        const std::string usage = option + (o.takesValue() ? std::string(" ") + o.argument : "");
        // Two spaces before and a space or newline after keep one option from matching inside a
        // longer one.
        EXPECT_TRUE(help.find("  " + usage + " ") != std::string::npos ||
            help.find("  " + usage + "\n") != std::string::npos)
            << "missing from --help";
        EXPECT_NE(readme.find("| `" + option), std::string::npos) << "missing from the README's table";
        std::string roff = option;
        // Manual pages write each '-' as "\-". Stepping by 2 passes the inserted backslash and the
        // dash, so "--db" becomes "\-\-db".
        for (std::size_t at = 0; (at = roff.find('-', at)) != std::string::npos; at += 2)
            roff.insert(at, "\\");
        EXPECT_TRUE(manual.find(".BI " + roff + " \"") != std::string::npos ||
            manual.find(".B " + roff + "\n") != std::string::npos)
            << "missing from the manual page";
        // Settings-file keys use '_' where options use '-'; for example "feed-port" becomes
        // "feed_port".
        std::string key = o.name;
        std::replace(key.begin(), key.end(), '-', '_');
        spit(dir + "/one.conf", key + " = " + (o.takesValue() ? "x" : "true") + "\n");
        // Options marked as settings must parse from a one-line file and appear, possibly
        // commented out, in the packaged file. All others must be refused there with
        // runtime_error.
        if (o.setting) {
            EXPECT_NO_THROW(autopool::readConfigFile(dir + "/one.conf"));
            EXPECT_TRUE(packaged.find("\n" + key + " = ") != std::string::npos ||
                packaged.find("\n#" + key + " = ") != std::string::npos)
                << "missing from the packaged settings file";
        } else {
            EXPECT_THROW(autopool::readConfigFile(dir + "/one.conf"), std::runtime_error);
        }
    }
    // And the other way: the README's table names no option the server lacks.
    for (std::size_t at = readme.find("| `--"); at != std::string::npos; at = readme.find("| `--", at + 1)) {
        const std::size_t begin = at + 3;
        const std::string option = readme.substr(begin, readme.find_first_of(" `", begin) - begin);
        EXPECT_EQ(names.count(option), 1u) << option << " is in the README but not an option";
    }
    fs::remove_all(dir);
}

// The command line takes each option of the table with its values, and
// refuses it without them.
TEST(OptionsTest, TheParserTakesEveryOptionOfTheTable)
{
    // Values that must have a particular form; every other option gets "1" for each value it
    // takes.
    const std::map<std::string, std::vector<std::string>> samples = {{"config", {AUTOPOOL_PACKAGED_CONF}},
        {"copy-db", {"a.db", "b.db"}}, {"time-zone", {"UTC"}},
        {"tile-url", {"https://tiles.example.org/{z}/{x}/{y}.png"}}, {"offline-after", {"60"}},
        {"db-pool-size", {"4"}}, {"db-pool-wait", {"2"}}, {"db-connect-timeout", {"2"}},
        {"request-timeout", {"5"}}, {"session-idle", {"60"}}, {"session-max-age", {"60"}},
        {"max-connections-per-address", {"3"}}, {"max-workers", {"3"}}, {"max-waiting-connections", {"3"}}};
    for (const auto &o : autopool::serverOptions()) {
        const std::string option = std::string("--") + o.name;
        SCOPED_TRACE(option);
        std::vector<std::string> args {option};
        auto sample = samples.find(o.name);
        for (int i = 0; i < o.valueCount(); ++i)
            args.push_back(sample != samples.end() ? sample->second.at(static_cast<std::size_t>(i)) : "1");
        autopool::ServerSettings settings;
        EXPECT_TRUE(autopool::parseOptions(args, settings));
        if (o.takesValue()) {
            // Dropping the last value must make the parse fail for any option that takes values.
            args.pop_back();
            EXPECT_FALSE(autopool::parseOptions(args, settings));
        }
    }
    autopool::ServerSettings settings;
    EXPECT_FALSE(autopool::parseOptions({"--colour", "blue"}, settings));
    EXPECT_FALSE(autopool::parseOptions({"--port", "65536"}, settings));
    // A repeated option keeps its last value, so port ends as 8090.
    EXPECT_TRUE(autopool::parseOptions({"--port", "8089", "--verbose", "--port", "8090"}, settings));
    EXPECT_EQ(settings.port, 8090);
    EXPECT_TRUE(settings.verbose);
    // --help succeeds even with an unknown option after it.
    EXPECT_TRUE(autopool::parseOptions({"--help", "--colour"}, settings));
    EXPECT_TRUE(settings.help);
}
