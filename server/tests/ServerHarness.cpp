/*
 * Runs the server binary as a child process for tests and drives it over HTTP. ServerProcess
 * starts it on a port the server picks itself and reads that port from the first line the server
 * writes to stdout. ServerTest::SetUp builds a temp folder and a fresh database, then the process,
 * then one client; TearDown undoes these in reverse. login keeps each user's session token keyed
 * by mpoid, and post chooses among those tokens from the body before sending. Other helpers read
 * the database file directly for row and dump comparisons, or open raw loopback sockets.
 */
#include "ServerHarness.h"

#include "TestDatabase.h"
#include "storage/Database.h"
#include "storage/Schema.h"

#include <arpa/inet.h>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

ServerProcess::ServerProcess(const std::string &dbPath, const std::vector<std::string> &extraArgs,
    const std::string &logPath, const std::string &host)
{
    // Port 0 for both listeners lets the server choose free ports; callers' extra arguments go
    // after these defaults.
    std::vector<std::string> args = {AUTOPOOL_SERVER_EXE, "--listen", host, "--port", "0", "--db", dbPath,
        "--seed", AUTOPOOL_DEMO_SEED, "--feed-port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char *> argv;
    // argv points into the strings of args, so args must stay alive until execv has copied them.
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    // In the child, stdout goes to the pipe so the parent can read the startup line; stderr goes
    // to the log only if it opens, otherwise it stays inherited.
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (!logPath.empty()) {
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0)
                dup2(log, STDERR_FILENO);
        }
        execv(AUTOPOOL_SERVER_EXE, argv.data());
        // _exit skips the parent's atexit handlers and stdio buffers copied into the child; 127
        // reports that exec failed.
        _exit(127);
    }
    // The parent's write end must be closed, or a child that dies before printing would leave read
    // blocked instead of seeing end of file.
    close(out[1]);
    std::string line;
    char c;
    // Reads one byte at a time so nothing past the first newline is taken; stops at newline, end
    // of file or error.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    const std::string prefix = "listening on " + host + ":";
    if (line.rfind(prefix, 0) != 0)
        throw std::runtime_error("server did not start: " + line);
    port_ = std::stoi(line.substr(prefix.size()));
}

ServerProcess::~ServerProcess()
{
    // pid_ is -1 after stopWithin has already reaped the child, so the process is not signalled
    // twice.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // The blocking wait reaps the child, so no zombie is left behind.
    waitpid(pid_, &status, 0);
}

// Sends SIGTERM and polls every 5 ms until bound; if the child has not exited by then, it is
// killed and reaped. Returns true only for an exit within bound; status gets the raw wait status
// either way.
bool ServerProcess::stopWithin(std::chrono::milliseconds bound, int *status)
{
    if (pid_ <= 0)
        return false;
    kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + bound;
    int st = 0;
    bool ended = false;
    // The waitpid test comes before the deadline test, so a child that has exited is counted even
    // when the deadline has just passed.
    while (!(ended = waitpid(pid_, &st, WNOHANG) == pid_) && std::chrono::steady_clock::now() < until)
        usleep(5000);
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
    }
    if (status)
        *status = st;
    pid_ = -1;
    return ended;
}

void ServerTest::SetUp()
{
    dir_ = tempFolder("autopool-server-test");
    ASSERT_FALSE(dir_.empty());
    dbPath_ = freshDatabase(dir_);
    server_ = std::make_unique<ServerProcess>(dbPath_, serverArgs());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    // Replies slower than 20 seconds count as no reply, which readReply reports as a failure.
    client_->set_read_timeout(20, 0);
}

int freeLoopbackPort()
{
    // Below the kernel's range of ephemeral ports: a port picked from that
    // range can be handed to another process's connection (the suite runs
    // in parallel) before the server binds it. Here only another explicit
    // pick can take it, and picks are spread at random.
    constexpr int kFirst = 20000, kCount = 12000;
    // Both are static, so they last for the whole test process; mixing in the pid makes parallel
    // processes draw different sequences.
    static std::mt19937 pick(std::random_device {}() ^ static_cast<unsigned>(getpid()));
    // given stops this process from handing out a port twice, since the test bind below is closed
    // again at once.
    static std::set<int> given;
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Ports fall in 20000 to 31999.
        const int port = kFirst + static_cast<int>(pick() % kCount);
        if (given.count(port))
            continue;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        // A successful bind only shows the port was free at that moment; 0 is returned after 200
        // misses or if no socket can be made.
        const bool free = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (free) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

void ServerTest::restartServer(const std::vector<std::string> &extraArgs, const std::string &logPath)
{
    // The client is dropped first and the old server is stopped and reaped before the new one
    // starts on the same database file.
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
    // The database is removed only after the server process has been reaped.
    dropDatabase(dbPath_);
    std::filesystem::remove_all(dir_);
}

void ChainServerTest::SetUp()
{
    ServerTest::SetUp();
    // Each login replaces session_, so after SetUp it holds the last user's token, while sessions_
    // holds all four.
    applicant = login(kApplicant, kApplicantPassword);
    chief = login("lisi", "lisi123");
    director = login("wangwu", "wangwu123");
    dispatcher = login("zhaoliu", "zhaoliu123");
}

Reply readReply(const httplib::Result &res, const std::string &what)
{
    Reply r;
    // With no reply a failure is recorded and an empty Reply returned; a body that is not JSON is
    // recorded too, but status and text are still filled.
    if (!res) {
        ADD_FAILURE() << "no reply to " << what;
        return r;
    }
    r.status = res->status;
    r.text = res->body;
    r.setCookie = res->get_header_value("Set-Cookie");
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(r.text.data(), r.text.data() + r.text.size(), &r.json, &errors))
        ADD_FAILURE() << what << " replied with something that is not JSON: " << r.text;
    return r;
}

namespace {
Reply send(httplib::Client &client, const std::string &token, const std::string &action,
    const std::string &body, const std::string &contentType, const httplib::Headers &extra = {})
{
    // Headers is a multimap, so extra headers are added to, not replacing, the User-Agent; the
    // cookie is sent only when there is a token.
    httplib::Headers headers {{"User-Agent", "QTRX"}};
    headers.insert(extra.begin(), extra.end());
    if (!token.empty())
        headers.emplace("Cookie", "APSESSION=" + token);
    return readReply(client.Post(("/bps/" + action).c_str(), headers, body, contentType.c_str()), action);
}

std::string tokenOf(const std::string &setCookie)
{
    const std::string prefix = "APSESSION=";
    if (setCookie.rfind(prefix, 0) != 0)
        return {};
    // For "APSESSION=abc; Path=/" this gives "abc"; with no ';' find returns npos, the length
    // stays huge and substr takes the rest.
    return setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
}
} // namespace

Reply ServerTest::postRaw(const std::string &action, const std::string &body, const std::string &contentType)
{
    // The first call without a session logs in as admin, except for login itself.
    if (session_.empty() && action != "login")
        login("admin", "admin123");
    return send(*client_, session_, action, body, contentType);
}

Reply ServerTest::postWithSession(
    const std::string &token, const std::string &action, const Json::Value &body)
{
    return send(*client_, token, action, body.toStyledString(), "text/html");
}

void ServerTest::actAs(const Json::Value &user)
{
    session_ = sessionOf(user);
}

std::string ServerTest::sessionOf(const Json::Value &user) const
{
    // An unknown user gives an empty token, so after actAs the next postRaw logs in as admin.
    auto it = sessions_.find(user["mpoid"].asInt());
    return it == sessions_.end() ? std::string() : it->second;
}

Reply ServerTest::post(const std::string &action, const Json::Value &body)
{
    // The client always speaks as its own user: where the body names the
    // caller, that user's session is used.
    static const std::set<std::string> kCallerIsMpoid = {
        "empSubmit", "updateEmpploy", "empFindAll", "empStateAll"};
    // readOverUserId wins over mpoid, and mpoid counts only for the listed actions. If the member
    // is not an int or its user never logged in, session_ is left as it was.
    const char *callerMember = body.isMember("readOverUserId") ? "readOverUserId"
        : kCallerIsMpoid.count(action)                         ? "mpoid"
                                                               : nullptr;
    if (callerMember && body[callerMember].isInt()) {
        auto it = sessions_.find(body[callerMember].asInt());
        if (it != sessions_.end())
            session_ = it->second;
    }
    return postRaw(action, body.toStyledString());
}

httplib::Result ServerTest::get(const std::string &pathAndQuery)
{
    return client_->Get(pathAndQuery.c_str());
}

Json::Value ServerTest::login(const std::string &name, const std::string &password)
{
    Json::Value body;
    body["name"] = name;
    body["passWord"] = password;
    Reply r = send(*client_, {}, "login", body.toStyledString(), "text/html");
    // EXPECT rather than ASSERT, so a failed login still stores whatever token it got under the
    // mpoid from the reply.
    EXPECT_TRUE(r.ok()) << name << ": " << r.text;
    session_ = tokenOf(r.setCookie);
    EXPECT_FALSE(session_.empty()) << "no session cookie: " << r.setCookie;
    sessions_[r.json["mpoid"].asInt()] = session_;
    return r.json;
}

void ServerTest::execSql(const std::string &sql)
{
    try {
        // Opens its own connection to the database file for each call, outside the server.
        autopool::Db::open(dbPath_)->execScript(sql.c_str());
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what() << "\n" << sql;
    }
}

namespace {
// Cells as text, NULL as "NULL", reals in their shortest form: the same
// whichever engine holds them.
std::string cellText(const autopool::Stmt &s, int col)
{
    autopool::Cell c = s.cell(col);
    if (std::holds_alternative<autopool::Null>(c))
        return "NULL";
    if (auto *i = std::get_if<std::int64_t>(&c))
        return std::to_string(*i);
    // to_chars without a precision writes the shortest form that reads back exactly, e.g. 0.1 as
    // "0.1".
    if (auto *d = std::get_if<double>(&c)) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, end);
    }
    return std::get<std::string>(c);
}
} // namespace

// Each row becomes its cells, each followed by '|', then a newline: (1, NULL, "x") gives
// "1|NULL|x|\n". On error, whatever was collected so far is returned.
std::string ServerTest::rows(const std::string &sql)
{
    std::string out;
    try {
        auto db = autopool::Db::open(dbPath_);
        auto s = db->statement(sql);
        while (s.next()) {
            for (int i = 0; i < s.columnCount(); ++i)
                out += cellText(s, i) + '|';
            out += '\n';
        }
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what() << "\n" << sql;
    }
    return out;
}

std::string ServerTest::dumpDatabase()
{
    std::string dump;
    try {
        auto db = autopool::Db::open(dbPath_);
        // Tables come in tablesInOrder's order; a table missing from the file is skipped rather
        // than failing.
        for (const auto &t : autopool::tablesInOrder()) {
            // Sign-ins open sessions and count failures, and use refreshes
            // sessions; none of that is a change of the records.
            if (t == "sessions" || t == "login_failures" || !db->hasTable(t))
                continue;
            // Table names are our own, never input.
            auto s = db->statement("SELECT * FROM " + t + " ORDER BY 1, 2");
            dump += "[" + t + "]\n";
            while (s.next()) {
                for (int i = 0; i < s.columnCount(); ++i)
                    dump += cellText(s, i) + '|';
                dump += '\n';
            }
        }
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
    }
    return dump;
}

Reply ServerTest::submit(const Json::Value &user, const std::string &cause, int start, int end)
{
    actAs(user);
    Json::Value body = applicationBlock(cause, start, end);
    body["mpoid"] = user["mpoid"];
    body["power"] = user["power"];
    // The mileage is sent as an empty string, not a number.
    body["appstartMileage"] = "";
    body["gpsid"] = user["gpsid"];
    return post("empSubmit", body);
}

Json::Value ServerTest::ownApplications(const Json::Value &user)
{
    actAs(user);
    Json::Value body;
    body["mpoid"] = user["mpoid"];
    body["gpsid"] = user["gpsid"];
    Reply r = post("empFindAll", body);
    EXPECT_TRUE(r.ok()) << r.text;
    // Returns the "emp" member of the reply, which is null when the reply lacks it.
    return r.json["emp"];
}

Json::Value ServerTest::waitingFor(const Json::Value &user)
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

Reply ServerTest::decide(const Json::Value &approver, int appid, int applicantId, const std::string &decision,
    const std::string &remark)
{
    actAs(approver);
    // The body carries the approver as readOverUserId, so post keeps the approver's session even
    // though mpoid names the applicant.
    Json::Value body = decisionBody(approver, appid, applicantId, decision, remark);
    return post("empReadOver", body);
}

Reply ServerTest::dispatch(const Json::Value &dispatcher, int appid, int applicantId,
    const std::string &plate, const std::string &driver)
{
    actAs(dispatcher);
    // The body has no readOverUserId and this action is not in post's set, so the session chosen
    // by actAs stays.
    Json::Value body = dispatchBody(dispatcher, appid, applicantId, plate, driver);
    return post("savedispatchinfo", body);
}

Json::Value decisionBody(const Json::Value &approver, int appid, int applicantId, const std::string &decision,
    const std::string &remark)
{
    // Starts from an application block with an empty cause and zero times, then adds the decision
    // fields.
    Json::Value body = applicationBlock("", 0, 0);
    body["appid"] = appid;
    body["mpoid"] = applicantId;
    body["power"] = approver["power"];
    body["readOverUserId"] = approver["mpoid"];
    body["readOverResult"] = decision;
    body["readOverDesc"] = remark;
    body["gpsid"] = approver["gpsid"];
    body["readOverDate"] = 1741000000;
    return body;
}

Json::Value dispatchBody(const Json::Value &dispatcher, int appid, int applicantId, const std::string &plate,
    const std::string &driver)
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
    return body;
}

// Uses a new client with a 60 second timeout and an explicit token, leaving the fixture's client
// and sessions untouched.
Reply sendAction(const std::string &host, int port, const std::string &token, const std::string &action,
    const Json::Value &body, const httplib::Headers &extra)
{
    httplib::Client client(host, port);
    client.set_read_timeout(60, 0);
    return send(client, token, action, body.toStyledString(), "text/html", extra);
}

Json::Value applicationBlock(const std::string &cause, int start, int end)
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

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends when the peer closes, recv fails, or 5 seconds pass with no data; the limit is per wait,
// not for the whole read.
std::string readUntilClosed(int fd)
{
    std::string text;
    char buf[4096];
    pollfd p {fd, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace testing_support
