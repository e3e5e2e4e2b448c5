#include "ServerHarness.h"

#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

ServerProcess::ServerProcess(const std::string& dbPath)
{
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(AUTOPOOL_SERVER_EXE, AUTOPOOL_SERVER_EXE, "--listen", "127.0.0.1", "--port", "0", "--db",
              dbPath.c_str(), "--seed", AUTOPOOL_DEMO_SEED, static_cast<char*>(nullptr));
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
    server_ = std::make_unique<ServerProcess>(dbPath_);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(20, 0);
}

void ServerTest::TearDown()
{
    client_.reset();
    server_.reset();
    std::filesystem::remove_all(dir_);
}

Reply ServerTest::postRaw(const std::string& action, const std::string& body, const std::string& contentType)
{
    Reply r;
    httplib::Headers headers{{"User-Agent", "QTRX"}};
    auto res = client_->Post(("/bps/" + action).c_str(), headers, body, contentType.c_str());
    if (!res) {
        ADD_FAILURE() << "no reply to " << action;
        return r;
    }
    r.status = res->status;
    r.text = res->body;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(r.text.data(), r.text.data() + r.text.size(), &r.json, &errors))
        ADD_FAILURE() << action << " replied with something that is not JSON: " << r.text;
    return r;
}

Reply ServerTest::post(const std::string& action, const Json::Value& body)
{
    return postRaw(action, body.toStyledString());
}

httplib::Result ServerTest::get(const std::string& pathAndQuery) { return client_->Get(pathAndQuery.c_str()); }

Json::Value ServerTest::login(const std::string& name, const std::string& password)
{
    Json::Value body;
    body["name"] = name;
    body["passWord"] = password;
    Reply r = post("login", body);
    EXPECT_TRUE(r.ok()) << name << ": " << r.text;
    return r.json;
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
    Json::Value body = applicationBlock(cause, start, end);
    body["mpoid"] = user["mpoid"];
    body["power"] = user["power"];
    body["appstartMileage"] = "";
    body["gpsid"] = user["gpsid"];
    return post("empSubmit", body);
}

Json::Value ServerTest::ownApplications(const Json::Value& user)
{
    Json::Value body;
    body["mpoid"] = user["mpoid"];
    body["gpsid"] = user["gpsid"];
    Reply r = post("empFindAll", body);
    EXPECT_TRUE(r.ok()) << r.text;
    return r.json["emp"];
}

Json::Value ServerTest::waitingFor(const Json::Value& user)
{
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
