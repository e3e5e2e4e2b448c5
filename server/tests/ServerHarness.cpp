#include "ServerHarness.h"

#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

ServerProcess::ServerProcess(const std::string& dbPath, const std::vector<std::string>& extraArgs,
                             const std::string& logPath)
{
    std::vector<std::string> args = {AUTOPOOL_SERVER_EXE, "--listen", "127.0.0.1", "--port", "0", "--db", dbPath,
                                     "--seed", AUTOPOOL_DEMO_SEED, "--feed-port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (!logPath.empty()) {
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0) dup2(log, STDERR_FILENO);
        }
        execv(AUTOPOOL_SERVER_EXE, argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) throw std::runtime_error("server did not start: " + line);
    port_ = std::stoi(line.substr(prefix.size()));
}

ServerProcess::~ServerProcess()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

void ServerTest::SetUp()
{
    char tmpl[] = "/tmp/autopool-server-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    dbPath_ = dir_ + "/autopool.db";
    server_ = std::make_unique<ServerProcess>(dbPath_, serverArgs());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(20, 0);
}

int freeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

void ServerTest::restartServer(const std::vector<std::string>& extraArgs, const std::string& logPath)
{
    client_.reset();
    server_.reset();
    std::vector<std::string> args = serverArgs();
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    server_ = std::make_unique<ServerProcess>(dbPath_, args, logPath);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(20, 0);
}

void ServerTest::TearDown()
{
    client_.reset();
    server_.reset();
    std::filesystem::remove_all(dir_);
}

namespace {
Reply send(httplib::Client& client, const std::string& token, const std::string& action, const std::string& body,
           const std::string& contentType)
{
    Reply r;
    httplib::Headers headers{{"User-Agent", "QTRX"}};
    if (!token.empty()) headers.emplace("Cookie", "APSESSION=" + token);
    auto res = client.Post(("/bps/" + action).c_str(), headers, body, contentType.c_str());
    if (!res) {
        ADD_FAILURE() << "no reply to " << action;
        return r;
    }
    r.status = res->status;
    r.text = res->body;
    r.setCookie = res->get_header_value("Set-Cookie");
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(r.text.data(), r.text.data() + r.text.size(), &r.json, &errors))
        ADD_FAILURE() << action << " replied with something that is not JSON: " << r.text;
    return r;
}

std::string tokenOf(const std::string& setCookie)
{
    const std::string prefix = "APSESSION=";
    if (setCookie.rfind(prefix, 0) != 0) return {};
    return setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
}
} // namespace

Reply ServerTest::postRaw(const std::string& action, const std::string& body, const std::string& contentType)
{
    if (session_.empty() && action != "login") login("admin", "admin123");
    return send(*client_, session_, action, body, contentType);
}

Reply ServerTest::postWithSession(const std::string& token, const std::string& action, const Json::Value& body)
{
    return send(*client_, token, action, body.toStyledString(), "text/html");
}

void ServerTest::actAs(const Json::Value& user) { session_ = sessionOf(user); }

std::string ServerTest::sessionOf(const Json::Value& user) const
{
    auto it = sessions_.find(user["mpoid"].asInt());
    return it == sessions_.end() ? std::string() : it->second;
}

Reply ServerTest::post(const std::string& action, const Json::Value& body)
{
    // The client always speaks as its own user: where the body names the
    // caller, that user's session is used.
    static const std::set<std::string> kCallerIsMpoid = {"empSubmit", "updateEmpploy", "empFindAll", "empStateAll"};
    const char* callerMember = body.isMember("readOverUserId") ? "readOverUserId"
                               : kCallerIsMpoid.count(action)  ? "mpoid"
                                                               : nullptr;
    if (callerMember && body[callerMember].isInt()) {
        auto it = sessions_.find(body[callerMember].asInt());
        if (it != sessions_.end()) session_ = it->second;
    }
    return postRaw(action, body.toStyledString());
}

httplib::Result ServerTest::get(const std::string& pathAndQuery) { return client_->Get(pathAndQuery.c_str()); }

Json::Value ServerTest::login(const std::string& name, const std::string& password)
{
    Json::Value body;
    body["name"] = name;
    body["passWord"] = password;
    Reply r = send(*client_, {}, "login", body.toStyledString(), "text/html");
    EXPECT_TRUE(r.ok()) << name << ": " << r.text;
    session_ = tokenOf(r.setCookie);
    EXPECT_FALSE(session_.empty()) << "no session cookie: " << r.setCookie;
    sessions_[r.json["mpoid"].asInt()] = session_;
    return r.json;
}

void ServerTest::execSql(const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

std::string ServerTest::rows(const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(dbPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << dbPath_;
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) ADD_FAILURE() << sql;
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            const unsigned char* v = sqlite3_column_text(s, i);
            out += v ? reinterpret_cast<const char*>(v) : "NULL";
            out += '|';
        }
        out += '\n';
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

std::string ServerTest::dumpDatabase()
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << dbPath_;
        sqlite3_close(db);
        return {};
    }
    std::vector<std::string> tables;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    std::string dump;
    for (const auto& t : tables) {
        // Sign-ins open sessions and use refreshes them; that is not a change of the records.
        if (t == "sessions") continue;
        // Table names come from sqlite_master itself, never from input.
        std::string sql = "SELECT * FROM \"" + t + "\" ORDER BY rowid";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        dump += "[" + t + "]\n";
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const unsigned char* v = sqlite3_column_text(s, i);
                dump += v ? reinterpret_cast<const char*>(v) : "NULL";
                dump += '|';
            }
            dump += '\n';
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return dump;
}

Reply ServerTest::submit(const Json::Value& user, const std::string& cause, int start, int end)
{
    actAs(user);
    Json::Value body = applicationBlock(cause, start, end);
    body["mpoid"] = user["mpoid"];
    body["power"] = user["power"];
    body["appstartMileage"] = "";
    body["gpsid"] = user["gpsid"];
    return post("empSubmit", body);
}

Json::Value ServerTest::ownApplications(const Json::Value& user)
{
    actAs(user);
    Json::Value body;
    body["mpoid"] = user["mpoid"];
    body["gpsid"] = user["gpsid"];
    Reply r = post("empFindAll", body);
    EXPECT_TRUE(r.ok()) << r.text;
    return r.json["emp"];
}

Json::Value ServerTest::waitingFor(const Json::Value& user)
{
    actAs(user);
    Json::Value body;
    body["mpoid"] = user["mpoid"];
    body["poName"] = user["poName"];
    body["power"] = user["power"];
    body["gpsid"] = user["gpsid"];
    Reply r = post("empStateAll", body);
    EXPECT_TRUE(r.ok()) << r.text;
    return r.json["emp"];
}

Reply ServerTest::decide(const Json::Value& approver, int appid, int applicantId, const std::string& decision,
                         const std::string& remark)
{
    actAs(approver);
    Json::Value body = applicationBlock("", 0, 0);
    body["appid"] = appid;
    body["mpoid"] = applicantId;
    body["power"] = approver["power"];
    body["readOverUserId"] = approver["mpoid"];
    body["readOverResult"] = decision;
    body["readOverDesc"] = remark;
    body["gpsid"] = approver["gpsid"];
    body["readOverDate"] = 1741000000;
    return post("empReadOver", body);
}

Reply ServerTest::dispatch(const Json::Value& dispatcher, int appid, int applicantId, const std::string& plate,
                           const std::string& driver)
{
    actAs(dispatcher);
    Json::Value body = applicationBlock("", 0, 0);
    body["appId"] = appid;
    body["mpoid"] = applicantId;
    body["power"] = dispatcher["power"];
    body["disNumber"] = plate;
    body["disDirver"] = driver;
    body["disTel"] = "13900000000";
    body["disDesc"] = "走东门";
    body["gpsid"] = dispatcher["gpsid"];
    body["disDate"] = 1741000100;
    return post("savedispatchinfo", body);
}

Json::Value applicationBlock(const std::string& cause, int start, int end)
{
    Json::Value b;
    b["appUser"] = kApplicant;
    b["appDate"] = "2025-03-01 09:00:00";
    b["appCause"] = cause;
    b["appdisMentName"] = "办公室";
    b["appcarTypeName"] = "轿车";
    b["appdestinationName"] = "火车站";
    b["appstartDate"] = start;
    b["appendDate"] = end;
    b["appAccomUser"] = "李四";
    b["appotherDesc"] = "";
    return b;
}

} // namespace testing_support
