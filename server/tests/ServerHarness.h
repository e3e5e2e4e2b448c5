#pragma once
// Runs the real autopool-server on a loopback port with a fresh demo
// database, and talks to it the way the client does.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <string>
#include <sys/types.h>

namespace testing_support {

struct Reply {
    int status = 0;
    std::string text;
    Json::Value json;
    bool ok() const { return status == 200 && json.isObject() && json["backState"].asBool(); }
    std::string result() const { return json["result"].asString(); }
};

class ServerProcess {
public:
    // Starts the server on 127.0.0.1 with a free port; blocks until it listens.
    explicit ServerProcess(const std::string& dbPath);
    ~ServerProcess();
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Posts a body the way the client writes it (styled JSON, text/html).
    Reply post(const std::string& action, const Json::Value& body);
    Reply postRaw(const std::string& action, const std::string& body,
                  const std::string& contentType = "text/html");
    httplib::Result get(const std::string& pathAndQuery);
    // Signs in and returns the login reply; fails the test if refused.
    Json::Value login(const std::string& name, const std::string& password);
    // Every row of every table, for "nothing changed" checks.
    std::string dumpDatabase();

    // Workflow steps as the forms send them; user is a login reply.
    Reply submit(const Json::Value& user, const std::string& cause, int start = 1741000000,
                 int end = 1741007200);
    Json::Value ownApplications(const Json::Value& user);
    Json::Value waitingFor(const Json::Value& user);
    Reply decide(const Json::Value& approver, int appid, int applicantId, const std::string& decision,
                 const std::string& remark = "");
    Reply dispatch(const Json::Value& dispatcher, int appid, int applicantId, const std::string& plate,
                   const std::string& driver = "陈师傅");

    std::string dir_;
    std::string dbPath_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> client_;
};

// Demo organisation facts the tests rely on.
inline constexpr int kOrg = 1;
inline const char* const kApplicant = "zhangsan";
inline const char* const kApplicantPassword = "zhangsan123";

Json::Value applicationBlock(const std::string& cause, int start, int end);

} // namespace testing_support
