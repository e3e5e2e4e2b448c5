// The current user's queries, the fill from a login reply, and config.ini.
#include "app/CurrentUser.h"
#include "app/IniFile.h"
#include "app/LoginSettings.h"
#include "net/JsonRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

// Checks CurrentUser's values and queries after a login reply, and LoginSettings' handling of
// config.ini and the password store.
class TestCurrentUser : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void flowQueries_data();
    void flowQueries();
    void fillFromLogin_data();
    void fillFromLogin();
    void serverTextKeptAsTyped();
    void offersWhatTheLoginListed_data();
    void offersWhatTheLoginListed();

    void settingsRoundTrip();
    void settingsKeepOtherContentAndCap();
    void legacyPasswordMovesToStore_data();
    void legacyPasswordMovesToStore();
    void gbkFileFromOlderClient();
};

void TestCurrentUser::defaults()
{
    const CurrentUser u;
    // These are the values before any login; a login reply without power gives 0 instead, as the
    // row at 399 shows.
    QCOMPARE(u.power(), -2);
    QCOMPARE(u.mpoid(), -1);
    QCOMPARE(u.count(), 0);
    QCOMPARE(u.gpsid(), 0);
    QVERIFY(u.name().isEmpty() && u.ServiceUrl().isEmpty() && u.serverIp().isEmpty());
}

void TestCurrentUser::flowQueries_data()
{
    QTest::addColumn<QString>("flows");
    QTest::addColumn<QString>("poName");
    QTest::addColumn<bool>("inFlow");
    QTest::addColumn<bool>("lastInFlow");
    // The flow text is split on '_'; the last step counts as the end of the flow only when it
    // equals the position name exactly.
    QTest::newRow("last step") << "A_B_C"
                               << "C" << true << true;
    QTest::newRow("middle step") << "A_B_C"
                                 << "B" << true << false;
    // IsInFlow is a text search: "B" is found inside "BC", so it counts as in the flow, but it is
    // not the last step.
    QTest::newRow("substring counts") << "A_BC_D"
                                      << "B" << true << false;
    // An empty position is found in any flow text, so it counts as in the flow but never as the
    // last step here.
    QTest::newRow("empty position") << "A_B"
                                    << "" << true << false;
    QTest::newRow("not in flow") << "A_B_C"
                                 << "D" << false << false;
    QTest::newRow("one step") << "调度员"
                              << "调度员" << true << true;
    // An empty flow with an empty position passes both queries.
    QTest::newRow("empty flow") << ""
                                << "" << true << true;
    QTest::newRow("chinese steps") << "科长_处长_调度员"
                                   << "处长" << true << false;
}

void TestCurrentUser::flowQueries()
{
    QFETCH(QString, flows);
    QFETCH(QString, poName);
    QFETCH(bool, inFlow);
    QFETCH(bool, lastInFlow);
    CurrentUser u;
    Json::Value reply(Json::objectValue);
    // The reply carries only poName; the flows are set afterwards with SetFlows, and those are
    // what the queries use.
    reply["poName"] = poName.toStdString();
    u.FillFromLogin(reply);
    u.SetFlows(flows);
    QCOMPARE(u.IsInFlow(), inFlow);
    QCOMPARE(u.IsLastInFlow(), lastInFlow);
}

void TestCurrentUser::fillFromLogin_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("power");
    QTest::addColumn<int>("mpoid");
    QTest::addColumn<int>("gpsid");
    QTest::addColumn<QString>("flows");
    QTest::newRow("all members")
        << QByteArray(R"({"backState":true,"name":"李四","count":3,"power":-1,"mpoid":7,"poName":"科长",)"
                      R"("flows":"科长_调度员","superUser":"li_pw","gpsid":12})")
        << "李四" << -1 << 7 << 12 << "科长_调度员";
    // A reply without power reads as 0, not the default of -2, so it does not give administrator
    // rights.
    QTest::newRow("missing power is 0, not an administrator")
        << QByteArray(R"({"backState":true,"name":"a"})") << "a" << 0 << 0 << 0 << "";
    // Mistyped members fall back: the name given as a number and the power given as a string read
    // as empty and 0, mpoid 2.9 is cut to 2, and gpsid true reads as 1.
    QTest::newRow("wrong types read as 0 and empty")
        << QByteArray(R"({"backState":true,"name":5,"power":"-1","mpoid":2.9,"gpsid":true,"flows":[1]})")
        << "" << 0 << 2 << 1 << "";
}

void TestCurrentUser::fillFromLogin()
{
    QFETCH(QByteArray, reply);
    Json::Value root;
    QVERIFY(net::json::Parse(reply.toStdString(), root));
    CurrentUser u;
    u.FillFromLogin(root);
    QTEST(u.name(), "name");
    QTEST(u.power(), "power");
    QTEST(u.mpoid(), "mpoid");
    QTEST(u.gpsid(), "gpsid");
    QTEST(u.flows(), "flows");
}

void TestCurrentUser::serverTextKeptAsTyped()
{
    CurrentUser u;
    u.SetServer(QStringLiteral(" 10.0.0.5 "));
    QCOMPARE(u.serverIp(), QStringLiteral(" 10.0.0.5 "));
    // The server text goes into the URL as typed, spaces included, at port 89 under /bps/; an
    // action name such as "login" takes the place of the trailing "###".
    QCOMPARE(u.ServiceUrl(), QStringLiteral("http:// 10.0.0.5 :89/bps/###"));
    QCOMPARE(u.actions().url("login"), std::string("http:// 10.0.0.5 :89/bps/login"));
}

void TestCurrentUser::settingsRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    MemoryPasswordStore store;
    LoginSettings settings(store, path);
    QVERIFY(settings.read().user.isEmpty());

    // The user name keeps its spaces; the password goes to the store, not the file.
    settings.write(QStringLiteral(" 张 三 "), QStringLiteral("p w"), QStringLiteral("127.0.0.1"));
    const QByteArray file = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Exact bytes: one UserInfo section with CRLF line ends and no Pwd key.
    QCOMPARE(file, QByteArray("[UserInfo]\r\nUser= 张 三 \r\nServers=127.0.0.1\r\n"));
    QVERIFY(!file.contains("p w"));

    const auto v = settings.read();
    QCOMPARE(v.user, QStringLiteral(" 张 三 "));
    QCOMPARE(v.server, QStringLiteral("127.0.0.1"));
    QString pwd;
    // The password is fetched from the store by user and server and handed to the callback.
    settings.loadPassword(v.user, v.server, [&](const QString &p) { pwd = p; });
    QCOMPARE(pwd, QStringLiteral("p w"));
}

void TestCurrentUser::settingsKeepOtherContentAndCap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The file already has a comment, another section with its own User key, and LF line ends;
        // the write must leave all of these alone.
        f.write("; comment\n[Other]\nUser=keep\n[UserInfo]\nServers=old\n");
    }
    MemoryPasswordStore store;
    LoginSettings settings(store, path);
    const QString longUser(300, QLatin1Char('u'));
    // The 300-character user name is cut to 259 characters when it is written.
    settings.write(longUser, QStringLiteral("x"), QStringLiteral("new"));
    IniFile ini(path);
    QCOMPARE(ini.value(QStringLiteral("Other"), QStringLiteral("User")), QStringLiteral("keep"));
    QCOMPARE(ini.value(QStringLiteral("UserInfo"), QStringLiteral("Servers")), QStringLiteral("new"));
    QCOMPARE(ini.value(QStringLiteral("UserInfo"), QStringLiteral("User")).size(), 259);
}

void TestCurrentUser::legacyPasswordMovesToStore_data()
{
    QTest::addColumn<bool>("storeRefuses");
    QTest::newRow("store keeps it") << false;
    QTest::newRow("store refuses") << true;
}

void TestCurrentUser::legacyPasswordMovesToStore()
{
    QFETCH(bool, storeRefuses);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // A file in the older layout, with the password stored as plain text under Pwd.
        f.write("[UserInfo]\r\nUser=wang\r\nPwd=secret 1\r\nServers=srv\r\n");
    }
    MemoryPasswordStore store;
    store.setRefuses(storeRefuses);
    LoginSettings settings(store, path);
    const auto v = settings.read();
    // read hands the old password out so the caller can log in with it.
    QCOMPARE(v.legacyPassword, QStringLiteral("secret 1"));
    // Reading alone changes nothing; the login that worked moves it.
    QVERIFY(store.items().empty());
    // Only a successful login's write moves the password into the store.
    settings.write(v.user, QStringLiteral("secret 2"), v.server);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray after = f.readAll();
    // If the store refuses, the file is left byte for byte as it was, so the old Pwd is not lost;
    // otherwise the store holds the new password under the account key and the Pwd line is
    // removed.
    if (storeRefuses) {
        QVERIFY(store.items().empty());
        QCOMPARE(after, QByteArray("[UserInfo]\r\nUser=wang\r\nPwd=secret 1\r\nServers=srv\r\n"));
    } else {
        QCOMPARE(store.items().at(LoginSettings::accountKey(QStringLiteral("wang"), QStringLiteral("srv"))),
            QStringLiteral("secret 2"));
        QCOMPARE(after, QByteArray("[UserInfo]\r\nUser=wang\r\nServers=srv\r\n"));
    }
}

void TestCurrentUser::gbkFileFromOlderClient()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("[UserInfo]\r\nUser=\xD5\xC5\xC8\xFD\r\n"); // 张三 in GBK
    }
    MemoryPasswordStore store;
    // The older client's encoding is read correctly, as is the UTF-8 written at 443.
    QCOMPARE(LoginSettings(store, path).read().user, QStringLiteral("张三"));
}

void TestCurrentUser::offersWhatTheLoginListed_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("offered"); // "updateUser"
    // Without an actions member nothing is offered.
    QTest::newRow("older server: no list") << QByteArray(R"({"backState":true,"name":"a"})") << false;
    QTest::newRow("listed") << QByteArray(R"({"name":"a","actions":["login","updateUser"]})") << true;
    // Names must match exactly; "updateUsers" does not offer "updateUser".
    QTest::newRow("not listed") << QByteArray(R"({"name":"a","actions":["login","updateUsers"]})") << false;
    QTest::newRow("list of the wrong type") << QByteArray(R"({"name":"a","actions":"updateUser"})") << false;
    QTest::newRow("names of the wrong type")
        << QByteArray(R"({"name":"a","actions":[1,null,{"a":1}]})") << false;
}

void TestCurrentUser::offersWhatTheLoginListed()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, offered);
    Json::Value root;
    QVERIFY(net::json::Parse(reply.toStdString(), root));
    CurrentUser u;
    // A later login replaces what an earlier one listed.
    Json::Value earlier(Json::objectValue);
    earlier["actions"].append("updateUser");
    u.FillFromLogin(earlier);
    u.FillFromLogin(root);
    QCOMPARE(u.offers("updateUser"), offered);
    // An empty name is never offered.
    QVERIFY(!u.offers(""));
}

QTEST_GUILESS_MAIN(TestCurrentUser)
#include "tst_currentuser.moc"
